#include "app/ContextMenus.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>

#include "app/ListView.h"
#include "app/NamesCodePageMenu.h"
#include "app/TovraMain.h"
#include "archive/ArcKinds.h"

namespace {
// An entry of `menu` named `text`; `command` is the toolbar's, whose icon it shows and whose key it
// names beside it (the entry itself takes no key: the toolbar's does).
QAction* Item(QMenu* menu, const char* text, const QAction* command = nullptr) {
    QString label = QString::fromUtf8(text);
    if (command && !command->shortcut().isEmpty())
        label += QLatin1Char('\t') + command->shortcut().toString(QKeySequence::NativeText);
    QAction* item = menu->addAction(label);
    if (command) item->setIcon(command->icon());
    return item;
}
}  // namespace

ContextMenus::ContextMenus(TMain& window) : QObject(&window), w_(window) {
    ContentsMenu = new QMenu(&w_);
    ContentsMenu->setObjectName("ContentsMenu");
    ExtractItem = Item(ContentsMenu, "解凍", w_.ExtractAction);
    ExtractToItem = Item(ContentsMenu, "解凍先を指定して解凍");
    ViewItem = Item(ContentsMenu, "表示");
    OpenWithItem = Item(ContentsMenu, "既定のアプリで開く");
    TestItem = Item(ContentsMenu, "テスト", w_.TestAction);
    ContentsMenu->addSeparator();
    DeleteItem = Item(ContentsMenu, "削除", w_.RemoveAction);

    ArchiveMenu = new QMenu(&w_);
    ArchiveMenu->setObjectName("ArchiveMenu");
    ArchiveExtractItem = Item(ArchiveMenu, "解凍", w_.ExtractAction);
    ArchiveExtractToItem = Item(ArchiveMenu, "解凍先を指定して解凍");
    ArchiveTestItem = Item(ArchiveMenu, "テスト", w_.TestAction);
    ArchiveMenu->addSeparator();
    UnlistItem = Item(ArchiveMenu, "一覧から外す", w_.RemoveAction);
    InfoItem = Item(ArchiveMenu, "書庫の情報");
    // A choice applies to every selected archive.
    NamesMenu = NamesCodePageMenu(ArchiveMenu, 0, [this](int index) {
        for (int row : w_.LVF->SelectedRows()) w_.ChooseNamesCodePage(row, index);
    });
    ArchiveMenu->insertMenu(InfoItem, NamesMenu);

    for (QAction* a : {ExtractItem, ArchiveExtractItem}) connect(a, &QAction::triggered, &w_, &TMain::RunExtraction);
    for (QAction* a : {ExtractToItem, ArchiveExtractToItem})
        connect(a, &QAction::triggered, &w_, &TMain::ExtractToChosenFolder);
    for (QAction* a : {TestItem, ArchiveTestItem}) connect(a, &QAction::triggered, &w_, &TMain::RunTest);
    connect(ViewItem, &QAction::triggered, &w_, [this] { w_.LVDblClick(w_.LVL); });
    connect(OpenWithItem, &QAction::triggered, &w_, &TMain::OpenWithDefaultApp);
    // The toolbar's remove command does what the view asks: members go from the archive shown,
    // archives from the list. Each entry acts only in its own view.
    connect(DeleteItem, &QAction::triggered, &w_, [this] {
        if (w_.CB->currentIndex() != 0) w_.RemoveSelected();
    });
    connect(UnlistItem, &QAction::triggered, &w_, [this] {
        if (w_.CB->currentIndex() == 0) w_.RemoveSelected();
    });
    connect(InfoItem, &QAction::triggered, &w_, [this] {
        if (const int row = InfoRow(); row >= 0) w_.ShowArchiveInfo(row);
    });

    for (ListView* list : {w_.LVF, w_.LVL}) {
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(list, &QWidget::customContextMenuRequested, this,
                [this, list](const QPoint& pos) { Popup(list, list->viewport()->mapToGlobal(pos)); });
        list->installEventFilter(this);
    }
}

int ContextMenus::InfoRow() const {
    const int current = w_.LVF->currentIndex().row();
    if (current >= 0 && w_.LVF->IsSelected(current)) return current;
    const std::vector<int> rows = w_.LVF->SelectedRows();
    return rows.empty() ? -1 : rows.front();
}

QMenu* ContextMenus::Prepare(ListView* list) {
    w_.LVMouseUp(list);
    const bool selected = list->SelCount() > 0 && !w_.WorkRunning();
    if (list == w_.LVF) {
        for (QAction* a : {ArchiveExtractItem, ArchiveExtractToItem, ArchiveTestItem, UnlistItem, InfoItem})
            a->setEnabled(selected);
        NamesMenu->setEnabled(selected);
        const int row = InfoRow();
        const int current = row >= 0 ? w_.LVF->Row(row).NamesCodePage() : 0;
        for (QAction* a : NamesMenu->actions())
            if (a->isCheckable()) a->setChecked(a->data().toInt() == current);
        return ArchiveMenu;
    }
    const int shown = w_.CB->currentIndex() - 1;
    const ArcKindRow* kind = shown >= 0 && shown < w_.LVF->RowCount() ? KindRow(w_.LVF->Row(shown).Kind()) : nullptr;
    for (QAction* a : {ExtractItem, ExtractToItem, OpenWithItem, TestItem}) a->setEnabled(selected);
    // The viewer shows what the library prints; a kind without the command has nothing to show.
    ViewItem->setEnabled(selected && kind && kind->Prints());
    DeleteItem->setEnabled(selected && kind && kind->Deletes());
    return ContentsMenu;
}

void ContextMenus::Popup(ListView* list, const QPoint& globalPos) {
    if (list->isHidden()) return;
    Prepare(list)->popup(globalPos);
}

QPoint ContextMenus::KeyboardPosition(const ListView* list) {
    QModelIndex at = list->currentIndex();
    if (!at.isValid() || !list->IsSelected(at.row())) {
        const std::vector<int> rows = list->SelectedRows();
        if (!rows.empty()) at = list->Model()->index(rows.front(), 0);
    }
    QRect r = at.isValid() ? list->visualRect(at) : QRect();
    // A row scrolled out of sight opens the menu at the top instead of off the list.
    if (!r.isValid() || !list->viewport()->rect().intersects(r)) r = QRect(0, 0, 1, 1);
    return list->viewport()->mapToGlobal(QPoint(r.left() + r.height(), r.bottom()));
}

bool ContextMenus::eventFilter(QObject* watched, QEvent* event) {
    auto* list = qobject_cast<ListView*>(watched);
    if (!list) return false;
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() == Qt::Key_Menu && mods == Qt::NoModifier) ||
            (key->key() == Qt::Key_F10 && mods == Qt::ShiftModifier)) {
            Popup(list, KeyboardPosition(list));
            return true;
        }
    }
    // The menu key's own context-menu event, which some platforms send besides the key: the key
    // has opened the menu already.
    if (event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard)
        return true;
    return false;
}
