#pragma once
// Where a new viewer window goes: a step below and right of the viewer opened last that is still
// open, so that each one stands clear of the one before instead of exactly on top of it, and on
// the screen whatever the step would do.
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <optional>
#include <vector>

class QWidget;

// The top-left of a new frame of `size`, after the frame `last`, on a screen whose available area
// is `screen`: `step` below and right of `last`; back at the screen's left (top) edge where the
// step would take the frame out at the right (bottom).
QPoint CascadedPosition(const QRect& last, const QSize& size, const QRect& screen, int step);

class ViewerCascade {
public:
    static constexpr int kStep = 28;
    // Where the frame of `viewer`, about to show for the first time, goes: none while no viewer is
    // open (it then places itself).
    std::optional<QPoint> PositionFor(const QWidget& viewer) const;
    // `viewer` is the one opened last.
    void Opened(QWidget* viewer);

private:
    std::vector<QPointer<QWidget>> opened_;  // in opening order; closed ones are gone
};
