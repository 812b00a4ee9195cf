/*
 * Builds an exclusive, checkable menu from kNameCodePages, in which each entry carries its table
 * index as data for the callback.
 */
#include "app/NamesCodePageMenu.h"

#include <QActionGroup>
#include <QMenu>

#include "archive/NameCodePages.h"

QMenu* NamesCodePageMenu(QWidget* parent, int current, std::function<void(int)> choose) {
    auto* menu = new QMenu(QStringLiteral("ファイル名の文字コード"), parent);
    auto* group = new QActionGroup(menu);
    group->setExclusive(true);
    for (std::size_t i = 0; i < kNameCodePages.size(); ++i) {
        // 自動 | Shift_JIS, UTF-8, EUC-JP | GBK, Big5, EUC-KR | the single-byte pages.
        if (i == 1 || i == 4 || i == 7) menu->addSeparator();
        const std::string_view label = kNameCodePages[i].Label;
        QAction* item = menu->addAction(QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())));
        item->setCheckable(true);
        // An index that matches no entry leaves the whole menu unchecked.
        item->setChecked(static_cast<int>(i) == current);
        item->setData(static_cast<int>(i));
        group->addAction(item);
    }
    // Picking the entry already checked still reports its index, while setChecked above reports
    // nothing. An empty function is allowed.
    QObject::connect(group, &QActionGroup::triggered, menu, [choose = std::move(choose)](QAction* item) {
        if (choose) choose(item->data().toInt());
    });
    return menu;
}
