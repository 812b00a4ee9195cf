#pragma once
// Icons drawn from the SVG pictures in the program's resources.
#include <QIcon>
#include <QString>

// An icon from `normal`, with `disabled` as its disabled look when given (otherwise Qt greys
// the normal picture).
QIcon SvgIcon(const QString& normal, const QString& disabled = QString());
// The program's own icon.
QIcon AppIcon();
