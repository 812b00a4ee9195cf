#include "app/Icons.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace {
QPixmap Render(const QString& file, int size) {
    QSvgRenderer renderer(file);
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    return pixmap;
}
}  // namespace

QIcon SvgIcon(const QString& normal, const QString& disabled) {
    QIcon icon;
    for (int size : {16, 24, 32, 48}) {
        icon.addPixmap(Render(normal, size), QIcon::Normal);
        if (!disabled.isEmpty()) icon.addPixmap(Render(disabled, size), QIcon::Disabled);
    }
    return icon;
}

QIcon AppIcon() {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(Render(QStringLiteral(":/icons/tovra2.svg"), size));
    return icon;
}
