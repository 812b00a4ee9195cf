#include "app/Appearance.h"

#include <QApplication>
#include <QHelpEvent>
#include <QProxyStyle>
#include <QToolButton>
#include <QToolTip>
#include <QWidget>

#include "settings/TovraOpti.h"

namespace {
// Tooltips come up 50 ms after the mouse rests on a control.
class HintStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_ToolTip_WakeUpDelay) return kHintPause;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// ... and stay up for 10 s, however short their text.
class HintHidePause : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ToolTip) return false;
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w || w->toolTip().isEmpty()) return false;
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), HintShown(w), w, QRect(), kHintHidePause);
        return true;
    }
};
}  // namespace

void ApplyHintSettings() {
    QPalette p = QToolTip::palette();
    p.setColor(QPalette::ToolTipBase, QColor(0x00, 0xFF, 0x00));
    p.setColor(QPalette::ToolTipText, Qt::black);
    QToolTip::setPalette(p);
    if (!dynamic_cast<HintStyle*>(QApplication::style())) QApplication::setStyle(new HintStyle);
    static HintHidePause* filter = nullptr;
    if (!filter) {
        filter = new HintHidePause(qApp);
        qApp->installEventFilter(filter);
    }
}

QString HintShown(const QWidget* w) {
    const auto* button = qobject_cast<const QToolButton*>(w);
    const QAction* action = button ? button->defaultAction() : nullptr;
    if (!action || action->shortcut().isEmpty()) return w->toolTip();
    return w->toolTip() + QStringLiteral("（%1）").arg(action->shortcut().toString(QKeySequence::NativeText));
}

QColor ListColorOf(std::int32_t bgr, const QColor& system) {
    return static_cast<std::uint32_t>(bgr) >> 24 ? system : ColorOfBgr(bgr);
}

QFont ListFontOf(const TOptFont& font, const QFont& base) {
    QFont f = base;
    const std::string name = FieldText(font.Name);
    f.setFamily(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    if (font.Size > 0) f.setPointSize(font.Size);
    f.setBold(font.Style & fsBold);
    f.setItalic(font.Style & fsItalic);
    f.setUnderline(font.Style & fsUnderline);
    f.setStrikeOut(font.Style & fsStrikeOut);
    return f;
}
