#include <QCheckBox>
#include <QColorDialog>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStandardPaths>
#include <QTranslator>
#include <QVBoxLayout>

#include "platform/FolderBrowser.h"
#include "platform/Prompts.h"

namespace {
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QColor ColorOf(std::int32_t bgr) {
    const auto v = static_cast<std::uint32_t>(bgr);
    return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF));
}
std::int32_t BgrOf(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }

// Qt's font dialog has no colour; this one adds a colour button under it.
class FontAndColorDialog : public QDialog {
public:
    FontAndColorDialog(QWidget* owner, const QFont& font, const QColor& color) : QDialog(owner), color_(color) {
        setWindowTitle(QStringLiteral("フォント"));
        fonts_ = new QFontDialog(font, this);
        fonts_->setOptions(QFontDialog::NoButtons);
        fonts_->setWindowFlags(Qt::Widget);
        auto* colorRow = new QHBoxLayout;
        swatch_ = new QLabel;
        swatch_->setFixedSize(48, 20);
        swatch_->setFrameShape(QFrame::Box);
        auto* pick = new QPushButton(QStringLiteral("色..."));
        colorRow->addWidget(new QLabel(QStringLiteral("色:")));
        colorRow->addWidget(swatch_);
        colorRow->addWidget(pick);
        colorRow->addStretch();
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(fonts_);
        layout->addLayout(colorRow);
        layout->addWidget(buttons);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        connect(pick, &QPushButton::clicked, this, [this] {
            QColor c = QColorDialog::getColor(color_, this);
            if (c.isValid()) {
                color_ = c;
                ShowColor();
            }
        });
        ShowColor();
    }
    QFont Font() const { return fonts_->currentFont(); }
    QColor Color() const { return color_; }

private:
    void ShowColor() { swatch_->setStyleSheet(QStringLiteral("background:%1").arg(color_.name())); }
    QFontDialog* fonts_;
    QLabel* swatch_;
    QColor color_;
};
}  // namespace

bool InstallJapaneseQtTexts() {
    static QTranslator* installed = nullptr;
    if (installed) return true;
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    installed = translator;
    return true;
}

void PrepareMessageBox(QMessageBox& box, const std::string& text, const std::string& caption, MsgIcon icon,
                       MsgButtons buttons) {
    box.setText(Q(text));
    box.setWindowTitle(Q(caption));
    box.setIcon(icon == MsgIcon::Information ? QMessageBox::Information
                : icon == MsgIcon::Warning   ? QMessageBox::Warning
                : icon == MsgIcon::Question  ? QMessageBox::Question
                : icon == MsgIcon::Error     ? QMessageBox::Critical
                                             : QMessageBox::NoIcon);
    switch (buttons) {
        case MsgButtons::Ok:
            box.setStandardButtons(QMessageBox::Ok);
            break;
        case MsgButtons::OkCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case MsgButtons::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
        case MsgButtons::YesNoDefaultNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setDefaultButton(QMessageBox::No);
            break;
    }
}

MsgResult QtPrompts::Message(QWidget* owner, const std::string& text, const std::string& caption, MsgIcon icon,
                             MsgButtons buttons) {
    QMessageBox box(owner);
    PrepareMessageBox(box, text, caption, icon, buttons);
    switch (box.exec()) {
        case QMessageBox::Yes:
            return MsgResult::Yes;
        case QMessageBox::No:
            return MsgResult::No;
        case QMessageBox::Ok:
            return MsgResult::Ok;
        default:
            return buttons == MsgButtons::YesNo || buttons == MsgButtons::YesNoDefaultNo ? MsgResult::No
                                                                                         : MsgResult::Cancel;
    }
}

bool QtPrompts::InformWithAction(QWidget* owner, const std::string& text, const std::string& caption, MsgIcon icon,
                                 const std::string& action) {
    QMessageBox box(owner);
    QPushButton* pressed = PrepareActionBox(box, text, caption, icon, action);
    box.exec();
    return box.clickedButton() == pressed;
}

QPushButton* PrepareActionBox(QMessageBox& box, const std::string& text, const std::string& caption, MsgIcon icon,
                              const std::string& action) {
    PrepareMessageBox(box, text, caption, icon, MsgButtons::Ok);
    QPushButton* button = box.addButton(Q(action), QMessageBox::ActionRole);
    // Enter, Escape and the title bar's close only acknowledge: opening a folder is asked for by
    // name. (A box with two buttons of no cancelling role would not close otherwise.)
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    return button;
}

std::string QtPrompts::BrowseFolder(QWidget* owner, const std::string& title, const std::string& initial) {
    // Paths stay bytes from the folders on disk to the settings: every folder can be chosen, and
    // is stored as it is named.
    FolderBrowser browser(owner, Q(title), initial);
    return browser.exec() == QDialog::Accepted ? browser.Chosen() : std::string();
}

std::vector<std::string> QtPrompts::OpenFiles(QWidget* owner, const std::string& title, const std::string& folder,
                                              const std::string& filter) {
    std::vector<std::string> out;
    for (const QString& f : QFileDialog::getOpenFileNames(owner, Q(title), Q(folder), Q(filter)))
        out.push_back(QFile::encodeName(f).toStdString());
    return out;
}

namespace {
std::uint8_t StyleOf(const QFont& f) {
    return static_cast<std::uint8_t>((f.bold() ? 1 : 0) | (f.italic() ? 2 : 0) | (f.underline() ? 4 : 0) |
                                     (f.strikeOut() ? 8 : 0));
}
}  // namespace

QFont FontToOpen(const FontChoice& font) {
    QFont f(Q(font.Name));
    if (font.Size > 0 && font.Size <= 1000) f.setPointSize(font.Size);
    f.setBold(font.Style & 1);
    f.setItalic(font.Style & 2);
    f.setUnderline(font.Style & 4);
    f.setStrikeOut(font.Style & 8);
    // The dialog lists installed faces only; a stored name it does not know would leave it on
    // some default face instead of the one on screen.
    f.setFamily(QFontInfo(f).family());
    return f;
}

FontChoice ChoiceAfterFontDialog(const FontChoice& before, const QFont& opened, const QFont& chosen,
                                 std::int32_t color) {
    FontChoice after = before;
    if (chosen.family() != opened.family()) after.Name = chosen.family().toStdString();
    if (chosen.pointSize() > 0 && chosen.pointSize() != opened.pointSize()) after.Size = chosen.pointSize();
    if (StyleOf(chosen) != StyleOf(opened)) after.Style = StyleOf(chosen);
    // A system colour (high byte set) is shown as its RGB; left as shown, it stays the system's.
    if ((color & 0xFFFFFF) != (before.Color & 0xFFFFFF)) after.Color = color;
    return after;
}

bool QtPrompts::ChooseFont(QWidget* owner, FontChoice& font) {
    FontAndColorDialog dialog(owner, FontToOpen(font), ColorOf(font.Color));
    // What the dialog shows at first, as it reads the font: a face without a bold style, for one,
    // shows as regular. Only what the user changes from there is a change.
    const QFont opened = dialog.Font();
    if (dialog.exec() != QDialog::Accepted) return false;
    font = ChoiceAfterFontDialog(font, opened, dialog.Font(), BgrOf(dialog.Color()));
    return true;
}

std::string PdfFileProposal(const std::string& docName) {
    // The member's own name: the folders it is stored under are the archive's, not the user's.
    const std::size_t slash = docName.find_last_of('/');
    std::string base = slash == std::string::npos ? docName : docName.substr(slash + 1);
    const std::size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && dot > 0) base.erase(dot);
    if (base.empty()) base = "print";
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
    return QFile::encodeName(QDir(folder).filePath(QFile::decodeName(base.c_str()) + QStringLiteral(".pdf")))
        .toStdString();
}

bool QtPrompts::SetupPrinter(QWidget* owner, QPrinter& printer) {
    QPrintDialog dialog(&printer, owner);
    // Qt would propose the job's name, folders and all, below the current folder or home: a
    // folder that seldom exists. The file entry of printing to a PDF file gets the proposal instead.
    if (printer.outputFileName().isEmpty())
        if (auto* file = dialog.findChild<QLineEdit*>(QStringLiteral("filename")))
            file->setText(QFile::decodeName(PdfFileProposal(printer.docName().toStdString()).c_str()));
    return dialog.exec() == QDialog::Accepted;
}

// --- Password ------------------------------------------------------------------------------

std::unique_ptr<QDialog> MakePasswordDialog(QWidget* owner, const std::string& archiveName, bool wrongBefore) {
    auto dialog = std::make_unique<QDialog>(owner);
    dialog->setWindowTitle(QStringLiteral("パスワード"));
    auto* layout = new QVBoxLayout(dialog.get());
    const QString lead = wrongBefore ? QStringLiteral("パスワードが違います。もう一度入力してください。\n") : QString();
    auto* text = new QLabel(
        lead +
        QStringLiteral("【%1】はパスワードで保護されています。\nパスワードを入力してください。").arg(Q(archiveName)));
    text->setObjectName(QStringLiteral("text"));
    text->setTextFormat(Qt::PlainText);
    layout->addWidget(text);
    auto* entry = new QLineEdit;
    entry->setObjectName(QStringLiteral("password"));
    entry->setEchoMode(QLineEdit::Password);
    entry->setMinimumWidth(280);
    layout->addWidget(entry);
    auto* show = new QCheckBox(QStringLiteral("表示"));
    show->setObjectName(QStringLiteral("show"));
    QObject::connect(show, &QCheckBox::toggled, entry,
                     [entry](bool on) { entry->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password); });
    layout->addWidget(show);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("キャンセル"));
    // Nothing typed, nothing to try: OK waits for a character.
    buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
    QObject::connect(entry, &QLineEdit::textChanged, buttons,
                     [buttons](const QString& t) { buttons->button(QDialogButtonBox::Ok)->setEnabled(!t.isEmpty()); });
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog.get(), &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog.get(), &QDialog::reject);
    layout->addWidget(buttons);
    entry->setFocus();
    return dialog;
}

bool QtPrompts::AskPassword(QWidget* owner, const std::string& archiveName, bool wrongBefore, std::string& password) {
    std::unique_ptr<QDialog> dialog = MakePasswordDialog(owner, archiveName, wrongBefore);
    auto* entry = dialog->findChild<QLineEdit*>(QStringLiteral("password"));
    const bool ok = dialog->exec() == QDialog::Accepted && entry && !entry->text().isEmpty();
    if (ok) password = entry->text().toStdString();
    // The entry's own copy goes with the dialog; cleared first so it is not kept for undo.
    if (entry) entry->clear();
    return ok;
}
