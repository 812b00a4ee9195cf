#pragma once
// The folder browser: a tree of the file system's folders from "/", read with the system's own
// directory calls, so that a folder whose name is not UTF-8 is listed and can be chosen like any
// other (Qt's file dialog leaves such names out). Every folder keeps its name's bytes; what is
// shown is only its picture: the name decoded with Qt's file-name encoding, or, where that cannot
// read it, as CP932 (the usual origin of such names), else byte by byte. A path typed into the
// line below the tree is taken as typed, encoded with Qt's file-name encoding, never tidied.
#include <QByteArray>
#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

class FolderBrowser : public QDialog {
    Q_OBJECT
public:
    // Opens on `initial` (bytes; empty: the home folder), or on the nearest folder above it that exists.
    FolderBrowser(QWidget* owner, const QString& title, const std::string& initial);

    // The chosen folder as the file system spells it, without a trailing "/" (except "/" itself),
    // after the dialog was accepted.
    std::string Chosen() const { return chosen_; }
    // The folder selected in the tree (bytes).
    std::string Selected() const;
    // Selects `folder` (bytes) in the tree, opening the folders above it; false when it is none.
    bool Select(const std::string& folder);
    // The tree item of `folder`, when it is listed.
    QTreeWidgetItem* ItemOf(const std::string& folder) const;

    QTreeWidget* Tree = nullptr;
    QLineEdit* PathEdit = nullptr;
    QLabel* Problem = nullptr;

    // What a folder name looks like in the tree.
    static QString PictureOf(const std::string& name);

    void accept() override;

private:
    void Fill(QTreeWidgetItem* item);
    void ShowSelection();
    QTreeWidgetItem* Child(QTreeWidgetItem* parent, const std::string& name, bool add);

    std::string chosen_;
    // The picture of the selection shown in PathEdit; a text that differs from it was typed.
    QString shownPath_;
};
