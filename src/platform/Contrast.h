#pragma once
// Stored text colours drawn readably on whatever background the desktop's palette gives: the navy
// and green list texts and the black viewer text were chosen for a white background and vanish on
// a dark one. The stored colour is kept; only the colour drawn is adjusted.
#include <QColor>

// The contrast ratio of two colours as WCAG 2 defines it, from 1 (same luminance) to 21.
double ContrastRatio(const QColor& a, const QColor& b);

// The least contrast a text colour keeps with its background.
inline constexpr double kMinimumContrast = 3.0;

// `color` when it contrasts at least `minimum` with `base`; otherwise `color` mixed, in small steps,
// towards white on a dark base or black on a light one, until it does.
QColor ReadableOn(const QColor& color, const QColor& base, double minimum = kMinimumContrast);
