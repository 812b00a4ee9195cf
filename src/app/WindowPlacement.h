#pragma once
// Where the main window goes. The settings keep the outer frame's position and size (title bar
// and borders included), so that a stored position means the same on every desktop; Qt places
// and sizes the client area. These functions translate between the two and keep a restored
// window reachable.
#include <QMargins>
#include <QRect>
#include <vector>

// The client area that gives the frame `frame` under a window manager drawing `margins`.
QRect ClientRectFor(const QRect& frame, const QMargins& margins);
// The frame around the client area `client`.
QRect FrameRectFor(const QRect& client, const QMargins& margins);

// `frame` moved onto the nearest of `screens` (their available areas) when no screen shows any
// of its title strip, the part the user grabs to move it; otherwise `frame` as it is. A frame
// larger than the screen it lands on keeps its size and shows its top-left corner.
QRect PulledOntoScreens(const QRect& frame, const std::vector<QRect>& screens);
