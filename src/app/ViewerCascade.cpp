/*
 * Keeps weak pointers to the viewers in opening order and searches them from the newest back, so
 * the next frame steps off the latest one still visible.
 */
#include "app/ViewerCascade.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

QPoint CascadedPosition(const QRect& last, const QSize& size, const QRect& screen, int step) {
    QPoint p = last.topLeft() + QPoint(step, step);
    // From x 1300, step 28 and width 600 would end at 1928 on a 1920 wide screen starting at 0, so
    // x becomes 0; y is judged separately.
    if (p.x() + size.width() > screen.x() + screen.width() || p.x() < screen.x()) p.setX(screen.x());
    if (p.y() + size.height() > screen.y() + screen.height() || p.y() < screen.y()) p.setY(screen.y());
    return p;
}

std::optional<QPoint> ViewerCascade::PositionFor(const QWidget& viewer) const {
    for (auto it = opened_.rbegin(); it != opened_.rend(); ++it) {
        const QWidget* last = it->data();
        if (!last || !last->isVisible() || last == &viewer) continue;
        const QRect frame = last->frameGeometry();
        // Not yet framed itself, the new one will get the frame the last one has.
        const QSize size = viewer.size() + (frame.size() - last->size());
        const QScreen* screen = last->screen() ? last->screen() : QGuiApplication::primaryScreen();
        // Without a screen, this area leaves no room for the step, so the corners coincide.
        const QRect area = screen ? screen->availableGeometry() : QRect(frame.topLeft(), size);
        return CascadedPosition(frame, size, area, kStep);
    }
    return std::nullopt;
}

void ViewerCascade::Opened(QWidget* viewer) {
    opened_.erase(std::remove_if(opened_.begin(), opened_.end(), [](const QPointer<QWidget>& w) { return !w; }),
                  opened_.end());
    opened_.emplace_back(viewer);
}
