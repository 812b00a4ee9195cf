#include "app/NotificationIcon.h"

#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

namespace {
constexpr const char* kTitle = "トヴラ２";
}

NotificationIcon::NotificationIcon(QWidget* window) : QObject(window), window_(window) {
    Menu = new QMenu(window);
    Menu->setObjectName("TrayMenu");
    ShowHideItem = Menu->addAction(QString::fromUtf8("出す／隠す"));
    OpenItem = Menu->addAction(QString::fromUtf8("開く"));
    OptionsItem = Menu->addAction(QString::fromUtf8("ｵﾌﾟｼｮﾝ"));
    LeaveTrayItem = Menu->addAction(QString::fromUtf8("常駐解除"));
    ExitItem = Menu->addAction(QString::fromUtf8("終了"));
    connect(Menu, &QMenu::aboutToShow, this, &NotificationIcon::UpdateItems);
    connect(LeaveTrayItem, &QAction::triggered, this, [this] {
        if (active_) Leave();
    });
}

NotificationIcon::~NotificationIcon() { RemoveIcon(); }

void NotificationIcon::Enter() {
    active_ = true;
    icon_ = new QSystemTrayIcon(window_->windowIcon(), this);
    icon_->setToolTip(QString::fromUtf8(kTitle));
    icon_->setContextMenu(Menu);
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick) emit DoubleClicked();
    });
    icon_->show();
}

void NotificationIcon::RemoveIcon() {
    if (!icon_) return;
    icon_->hide();
    icon_->setContextMenu(nullptr);
    delete icon_;
    icon_ = nullptr;
}

void NotificationIcon::Leave() {
    RemoveIcon();
    active_ = false;
}

void NotificationIcon::UpdateItems() {
    ShowHideItem->setText(QString::fromUtf8(window_->isVisible() ? "隠す" : "出す"));
    LeaveTrayItem->setEnabled(window_->isVisible());
}
