#pragma once
// The right-click menus of the main window's two lists, opened also by the menu key and by
// Shift+F10 (at the current row). Their entries run the window's own commands; each is enabled for
// what is selected when the menu opens. The contents list's menu: 解凍, 解凍先を指定して解凍, 表示,
// 既定のアプリで開く, テスト and 削除; the archive list's: 解凍, 解凍先を指定して解凍, テスト, 一覧から外す,
// ファイル名の文字コード and 書庫の情報.
#include <QObject>
#include <QPoint>

class QAction;
class QMenu;
class ListView;
class TMain;

class ContextMenus : public QObject {
    Q_OBJECT
public:
    explicit ContextMenus(TMain& window);

    QMenu* ContentsMenu = nullptr;
    QAction* ExtractItem = nullptr;
    QAction* ExtractToItem = nullptr;
    QAction* ViewItem = nullptr;
    QAction* OpenWithItem = nullptr;
    QAction* TestItem = nullptr;
    QAction* DeleteItem = nullptr;

    QMenu* ArchiveMenu = nullptr;
    QAction* ArchiveExtractItem = nullptr;
    QAction* ArchiveExtractToItem = nullptr;
    QAction* ArchiveTestItem = nullptr;
    QAction* UnlistItem = nullptr;
    QAction* InfoItem = nullptr;
    // ファイル名の文字コード: the page the selected archives' names are read in, the InfoRow's checked.
    QMenu* NamesMenu = nullptr;

    // The menu of `list`, its entries enabled for the selection as it is now (the toolbar follows
    // the selection first, as after a click). Shown by nothing.
    QMenu* Prepare(ListView* list);
    // Prepare, then the menu opens at `globalPos` without waiting for it.
    void Popup(ListView* list, const QPoint& globalPos);
    // Where the keyboard opens the menu of `list`: below the start of its current row (else its
    // first selected row), else at the list's top left; global coordinates.
    static QPoint KeyboardPosition(const ListView* list);
    // The archive-list row 書庫の情報 shows: the current row when it is selected, else the first
    // selected one; -1 when none is.
    int InfoRow() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TMain& w_;
};
