// Draws bench/results.json as a PNG bar chart: for every scenario, ours divided by the fastest
// peer measured in the same run (or by the sum of the medians a row names in "versus": the
// machine's limits, our own delete of one member), with the scenario's target as a tick. Qt draws it (offscreen), so
// the chart needs nothing beyond what the program itself is built with.
// Usage: bench_chart results.json chart.png
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Bar {
    QString label;
    double ratio = 0;
    double target = 0;
};

// The target a row carries, else the one of its first words (rows of older runs carry none).
double TargetFor(const QJsonObject& row) {
    if (row.contains("target")) return row["target"].toDouble();
    const QString scenario = row["scenario"].toString();
    if (scenario.startsWith("list ")) return 0.25;
    if (scenario.startsWith("gui ")) return 0.5;
    if (scenario.startsWith("extract big")) return 1.0;
    if (scenario.startsWith("extract ")) return 0.67;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_chart results.json chart.png\n");
        return 2;
    }
    QFile in(argv[1]);
    if (!in.open(QIODevice::ReadOnly)) return 1;
    const QJsonArray results = QJsonDocument::fromJson(in.readAll()).array();

    std::vector<Bar> bars;
    for (const QJsonValue& v : results) {
        const QJsonObject r = v.toObject();
        const QJsonObject med = r["median"].toObject();
        if (!med.contains("ours")) continue;
        double base = 0;
        if (r.contains("versus")) {
            for (const QJsonValue& name : r["versus"].toArray()) {
                const double t = med[name.toString()].toDouble();
                if (t <= 0) {
                    base = 0;
                    break;
                }
                base += t;
            }
        } else {
            for (auto it = med.begin(); it != med.end(); ++it)
                if (!it.key().startsWith("ours") && it.value().toDouble() > 0 &&
                    (base == 0 || it.value().toDouble() < base))
                    base = it.value().toDouble();
        }
        if (base == 0) continue;  // nothing to divide by: no peer ran this scenario
        bars.push_back({r["scenario"].toString(), med["ours"].toDouble() / base, TargetFor(r)});
    }

    const int rowH = 26, left = 280, right = 110, top = 50, width = 950;
    const int height = top + rowH * int(bars.size()) + 50;
    double maxRatio = 1.2;
    for (const Bar& b : bars) maxRatio = std::max({maxRatio, b.ratio, b.target});
    maxRatio = std::min(maxRatio, 4.0);  // a worse ratio runs off the scale, its figure still printed
    const double scale = (width - left - right) / maxRatio;

    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font = p.font();
    font.setPixelSize(13);
    p.setFont(font);
    p.drawText(
        QRect(10, 8, width - 20, 30), Qt::AlignLeft | Qt::AlignVCenter,
        "Tovra2 / fastest peer or the named limit, same run (lower is better; black tick = target; grey = no target)");
    for (int x = 0; x <= int(maxRatio * 4); ++x) {  // grid every 0.25
        const int gx = left + int(x * 0.25 * scale);
        p.setPen(QColor(x % 4 == 0 ? 170 : 225, x % 4 == 0 ? 170 : 225, x % 4 == 0 ? 170 : 225));
        p.drawLine(gx, top - 5, gx, height - 40);
        if (x % 2 == 0) {
            p.setPen(Qt::black);
            p.drawText(QRect(gx - 20, height - 38, 40, 20), Qt::AlignCenter, QString::number(x * 0.25));
        }
    }
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const Bar& b = bars[i];
        const int y = top + int(i) * rowH;
        p.setPen(Qt::black);
        p.drawText(QRect(10, y, left - 20, rowH), Qt::AlignRight | Qt::AlignVCenter, b.label);
        const bool met = b.target > 0 && b.ratio <= b.target;
        const int w = std::max(1, int(std::min(b.ratio, maxRatio) * scale));
        const QColor colour = b.target == 0 ? QColor(150, 150, 150) : met ? QColor(70, 160, 90) : QColor(205, 80, 70);
        p.fillRect(left, y + 4, w, rowH - 8, colour);
        p.drawText(QRect(left + w + 6, y, right + 60, rowH), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::number(b.ratio, 'f', 2));
        if (b.target > 0) {
            const int tx = left + int(b.target * scale);
            p.setPen(QPen(Qt::black, 3));
            p.drawLine(tx, y + 1, tx, y + rowH - 1);
        }
    }
    p.end();
    return image.save(argv[2], "PNG") ? 0 : 1;
}
