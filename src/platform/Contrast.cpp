#include "platform/Contrast.h"

#include <cmath>

namespace {
double Linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& c) {
    return 0.2126 * Linear(c.redF()) + 0.7152 * Linear(c.greenF()) + 0.0722 * Linear(c.blueF());
}

QColor Mixed(const QColor& from, const QColor& to, double t) {
    auto mix = [t](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * t)); };
    return QColor(mix(from.red(), to.red()), mix(from.green(), to.green()), mix(from.blue(), to.blue()));
}
}  // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    return la > lb ? (la + 0.05) / (lb + 0.05) : (lb + 0.05) / (la + 0.05);
}

QColor ReadableOn(const QColor& color, const QColor& base, double minimum) {
    if (ContrastRatio(color, base) >= minimum) return color;
    // Away from the base's side: towards white on a dark base, black on a light one. The end of
    // that road contrasts at least 4.5:1 with any base, so the walk always arrives.
    const QColor target =
        ContrastRatio(Qt::white, base) >= ContrastRatio(Qt::black, base) ? QColor(Qt::white) : QColor(Qt::black);
    for (int step = 1; step <= 20; ++step) {
        const QColor c = Mixed(color, target, step / 20.0);
        if (ContrastRatio(c, base) >= minimum) return c;
    }
    return target;
}
