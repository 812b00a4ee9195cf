#pragma once
// The options dialog: edits every setting of the main window's working copy except geometry and
// column widths. It shows the copy when it opens and writes it back only when a confirming button
// succeeds; "以後有効" also stores it in the settings file.
#include <QDialog>
#include <QFrame>
#include <QString>
#include <string>

#include "platform/Prompts.h"
#include "settings/OptData.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class Desktop;

// The Windows gothic faces that settings and designs name are drawn, where they are not installed,
// by the metric-compatible IPA faces (else by any Japanese gothic at hand). The name itself is kept
// and shown as given. Safe to call any number of times.
void InstallGothicStandIns();
// A design font: `face` at `pixels` pixels, bold or not.
QFont DesignFont(const char* face, int pixels, bool bold);
// The stored colour 0x00BBGGRR as a QColor, and back.
QColor ColorOfBgr(std::int32_t bgr);
std::int32_t BgrOfColor(const QColor& color);
// The font a stored choice stands for (size in points; style bits bold, italic, underline,
// strike-out).
QFont FontOfChoice(const FontChoice& choice);
FontChoice ChoiceOfFont(const TOptFont& font);
void StoreChoice(TOptFont& font, const FontChoice& choice);

// One of the two font samples of the " ﾌｫﾝﾄ " page: a white sunken panel that shows its sample
// letters in the font it holds and reports a click.
class TFontPanel : public QFrame {
    Q_OBJECT
public:
    TFontPanel(int tag, QWidget* parent);
    int Tag() const { return tag_; }
    const FontChoice& Choice() const { return choice_; }
    void SetChoice(const FontChoice& choice);
    QString Sample() const;

signals:
    void clicked(TFontPanel* sender);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int tag_;
    FontChoice choice_;
    QLabel* label_;
};

class TOpti : public QDialog {
    Q_OBJECT
public:
    // The modal results the buttons leave.
    static constexpr int mrCancel = 2;
    static constexpr int mrYes = 6;

    static constexpr const char* kCaption = "オプション設定";
    static constexpr const char* kFixedWithoutFolder =
        "解凍先フォルダ指定で「固定」が選択されているので、次のフォルダツリーからフォルダを選択して下さい";
    static constexpr const char* kErrorCaption = "【操作エラー】";
    static constexpr const char* kFolderTooLong =
        "選択したフォルダは名前が長すぎるため記憶できません（402バイトまで）。もっと短い名前のフォルダを選択して下さい";
    static constexpr const char* kBrowseTitle = "解凍先フォルダ選択";
    static constexpr const char* kSampleText = "Aaあぁアｱ亜宇";

    // `optData` is the main window's working copy, edited in place; `exeDir` (with a trailing "/")
    // holds the settings file and the help. The dialog frees itself when it closes.
    TOpti(QWidget* mainWindow, TOptData& optData, std::string exeDir, Prompts& prompts, Desktop& desktop);
    ~TOpti() override;

    // Shows the dialog modally and returns the button's modal result (mrYes or mrCancel). The
    // dialog is gone when this returns.
    int Execute();

    // Controls.
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QGroupBox* GroupBox4 = nullptr;
    QRadioButton* FOL_1 = nullptr;
    QRadioButton* FOL_2 = nullptr;
    QRadioButton* FOL_3 = nullptr;
    QRadioButton* FOL_4 = nullptr;
    QLineEdit* Dir = nullptr;
    QPushButton* BitBtn4 = nullptr;
    QCheckBox* CB1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QCheckBox* ENV_1 = nullptr;
    QCheckBox* ENV_2 = nullptr;
    QCheckBox* ENV_3 = nullptr;
    QCheckBox* ENV_4 = nullptr;
    QCheckBox* ENV_5 = nullptr;
    QWidget* TabSheet3 = nullptr;
    QCheckBox* OTH_1 = nullptr;
    QCheckBox* OTH_2 = nullptr;
    QCheckBox* OTH_3 = nullptr;
    QWidget* TabSheet4 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    TFontPanel* LVFFont = nullptr;
    TFontPanel* LVLFont = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QPushButton* BitBtn3 = nullptr;

    // True: controls from the working copy. False: validate, then the working copy from the
    // controls; false when validation failed (nothing stored).
    bool TransferData(bool toControls);

    void FormShow();
    void PageControl1Change();
    void FOLClick();
    void BitBtn4Click();
    void FontPanelClick(TFontPanel* sender);
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();

    // The help context F1 opens with `target` focused: the page control's (that of the active
    // page) for the page control and every control on it, the dialog's own (11) otherwise.
    int HelpContextOf(const QWidget* target) const;
    int PageControl1HelpContext() const { return pageHelpContext_; }
    // The fixed folder as the settings record keeps it (Dir shows it).
    const std::string& FixedDirText() const { return fixedDir_; }

    static constexpr int kPageHelpContexts[4] = {11, 12, 13, 3};

public slots:
    void reject() override;

protected:
    void setVisible(bool visible) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void BuildForm();
    void SetFixedDir(const std::string& folder);
    bool HandleKey(QWidget* target, QKeyEvent* event);
    void ShowHelpFor(QWidget* target);

    QWidget* mainWindow_;
    TOptData& optData_;
    std::string exeDir_;
    Prompts& prompts_;
    Desktop& desktop_;
    std::string fixedDir_;  // the bytes of Dir, kept as read so a folder name round-trips exactly
    int pageHelpContext_ = 11;
    bool shown_ = false;
    bool recoloring_ = false;
};

// The dialog open now, or null.
extern TOpti* Opti;
