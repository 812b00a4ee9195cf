#include "app/WindowPlacement.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {
// The height of the strip along the frame's top edge that must show on some screen.
constexpr int kTitleStrip = 16;

// Squared distance from `p` to the nearest point of `r`.
std::int64_t DistanceSquared(const QPoint& p, const QRect& r) {
    const std::int64_t dx = p.x() < r.left() ? r.left() - p.x() : p.x() > r.right() ? p.x() - r.right() : 0;
    const std::int64_t dy = p.y() < r.top() ? r.top() - p.y() : p.y() > r.bottom() ? p.y() - r.bottom() : 0;
    return dx * dx + dy * dy;
}

int Clamped(int start, int length, int areaStart, int areaLength) {
    if (length >= areaLength) return areaStart;
    return std::clamp(start, areaStart, areaStart + areaLength - length);
}
}  // namespace

QRect ClientRectFor(const QRect& frame, const QMargins& margins) { return frame.marginsRemoved(margins); }

QRect FrameRectFor(const QRect& client, const QMargins& margins) { return client.marginsAdded(margins); }

QRect PulledOntoScreens(const QRect& frame, const std::vector<QRect>& screens) {
    if (screens.empty()) return frame;
    const QRect strip(frame.left(), frame.top(), std::max(frame.width(), 1),
                      std::min(std::max(frame.height(), 1), kTitleStrip));
    for (const QRect& s : screens)
        if (s.intersects(strip)) return frame;
    const QRect* nearest = &screens.front();
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    for (const QRect& s : screens) {
        const std::int64_t d = DistanceSquared(strip.center(), s);
        if (d < best) {
            best = d;
            nearest = &s;
        }
    }
    QRect moved = frame;
    moved.moveTo(Clamped(frame.left(), frame.width(), nearest->left(), nearest->width()),
                 Clamped(frame.top(), frame.height(), nearest->top(), nearest->height()));
    return moved;
}
