#include "settings/TovraOpti.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>

#include "platform/Contrast.h"
#include "platform/Desktop.h"
#include "settings/TDlgUtl.h"

TOpti* Opti = nullptr;

namespace {
constexpr const char* kUiFace = "ＭＳ Ｐゴシック";   // proportional gothic
constexpr const char* kFixedFace = "ＭＳ ゴシック";  // fixed-pitch gothic
constexpr const char* kHelpFileName = "Tovra2.html";
constexpr int kFormHelpContext = 11;

const QColor kBlue(0x00, 0x00, 0xFF);
const QColor kRed(0xFF, 0x00, 0x00);
const QColor kGreen(0x00, 0x80, 0x00);
const QColor kTeal(0x00, 0x80, 0x80);
const QColor kYellow(0xFF, 0xFF, 0x00);

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The designed text colour of a control, kept beside the colour it is drawn in.
constexpr const char* kDesignColor = "DesignColor";
// The least contrast of the dialog's texts with what they are drawn on.
constexpr double kTextContrast = 4.5;

// Draws `w`'s designed colour readably on the dialog's backgrounds as the palette now has them:
// the bright yellow headings on a light window, the green and blue ones on a dark one. Tick marks
// and radio dots are drawn in the palette's own text colour on its base, always the clearest pair.
void ApplyReadableColor(QWidget* w) {
    const QVariant design = w->property(kDesignColor);
    if (!design.isValid()) return;
    const QColor color = design.value<QColor>();
    const QPalette around = w->window()->palette();
    QColor drawn = ReadableOn(color, around.color(qobject_cast<QPushButton*>(w) ? QPalette::Button : QPalette::Window),
                              kTextContrast);
    // The tabs are drawn on the button shade as well as on the window's.
    if (qobject_cast<QTabWidget*>(w)) drawn = ReadableOn(drawn, around.color(QPalette::Button), kTextContrast);
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, drawn);
    p.setColor(QPalette::ButtonText, drawn);
    if (qobject_cast<QLineEdit*>(w))
        p.setColor(QPalette::Text, ReadableOn(color, around.color(QPalette::Base), kTextContrast));
    else if (qobject_cast<QAbstractButton*>(w) && !qobject_cast<QPushButton*>(w))
        p.setColor(QPalette::Text, around.color(QPalette::Text));
    else
        p.setColor(QPalette::Text, drawn);
    w->setPalette(p);
}

// Font and text colour of one control; its children inherit both unless they set their own.
void Style(QWidget* w, const char* face, int pixels, bool bold, const QColor& color) {
    w->setFont(DesignFont(face, pixels, bold));
    w->setProperty(kDesignColor, color);
    ApplyReadableColor(w);
}

template <typename T>
T* Place(QWidget* parent, int left, int top, int width, int height) {
    auto* w = new T(parent);
    w->setGeometry(left, top, width, height);
    return w;
}

// A page of the dialog, with the help context F1 opens on it.
QWidget* Page(QTabWidget* pages, const char* title, int helpContext) {
    auto* page = new QWidget;
    page->setProperty("HelpContext", helpContext);
    pages->addTab(page, QString::fromUtf8(title));
    return page;
}

QCheckBox* Check(QWidget* parent, const char* caption, int top, int width) {
    auto* c = Place<QCheckBox>(parent, 8, top, width, 17);
    c->setText(QString::fromUtf8(caption));
    Style(c, kFixedFace, 16, true, kGreen);
    return c;
}

QPushButton* Button(QWidget* parent, const char* caption, int left, int top, int width, int height) {
    auto* b = Place<QPushButton>(parent, left, top, width, height);
    b->setText(QString::fromUtf8(caption));
    // No button answers Enter or Esc on its own: the form's key handling decides.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

std::uint8_t Flag(const QCheckBox* c) { return c->isChecked() ? 1 : 0; }
}  // namespace

void InstallGothicStandIns() {
    static bool done = false;
    if (done) return;
    done = true;
    const QString fixed = QString::fromUtf8(kFixedFace);
    const QString proportional = QString::fromUtf8(kUiFace);
    // The main window may have registered the same stand-ins; one list per face is enough.
    if (QFont::substitutes(fixed).isEmpty())
        QFont::insertSubstitutions(fixed,
                                   {"IPAGothic", "IPAexGothic", "Noto Sans Mono CJK JP", "VL Gothic", "TakaoGothic"});
    if (QFont::substitutes(proportional).isEmpty())
        QFont::insertSubstitutions(proportional,
                                   {"IPAPGothic", "IPAexGothic", "Noto Sans CJK JP", "VL PGothic", "TakaoPGothic"});
}

QFont DesignFont(const char* face, int pixels, bool bold) {
    InstallGothicStandIns();
    QFont f(QString::fromUtf8(face));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

QColor ColorOfBgr(std::int32_t bgr) {
    const auto v = static_cast<std::uint32_t>(bgr);
    return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF));
}

std::int32_t BgrOfColor(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }

QFont FontOfChoice(const FontChoice& choice) {
    InstallGothicStandIns();
    QFont f(Q(choice.Name));
    // A damaged record may hold any size; the sample still draws, the stored value stays.
    f.setPointSize(choice.Size > 0 && choice.Size <= 1000 ? choice.Size : 10);
    f.setBold(choice.Style & fsBold);
    f.setItalic(choice.Style & fsItalic);
    f.setUnderline(choice.Style & fsUnderline);
    f.setStrikeOut(choice.Style & fsStrikeOut);
    return f;
}

FontChoice ChoiceOfFont(const TOptFont& font) {
    FontChoice c;
    c.Name = FieldText(font.Name);
    c.Color = font.Color;
    c.Size = font.Size;
    c.Style = font.Style;
    return c;
}

void StoreChoice(TOptFont& font, const FontChoice& choice) {
    SetFieldText(font.Name, choice.Name);
    font.Color = choice.Color;
    font.Size = choice.Size;
    font.Style = choice.Style;
}

// ---------------------------------------------------------------------------------------------

TFontPanel::TFontPanel(int tag, QWidget* parent) : QFrame(parent), tag_(tag) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(2);  // inner and outer bevel, both sunken
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    label_ = new QLabel(QString::fromUtf8(TOpti::kSampleText), this);
    label_->setAlignment(Qt::AlignCenter);
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    setToolTip(QStringLiteral("ここをクリックすると文字を変更できます"));
    setCursor(Qt::PointingHandCursor);
}

void TFontPanel::SetChoice(const FontChoice& choice) {
    choice_ = choice;
    label_->setFont(FontOfChoice(choice));
    QPalette p = label_->palette();
    p.setColor(QPalette::WindowText, ColorOfBgr(choice.Color));
    label_->setPalette(p);
    label_->setGeometry(contentsRect());
}

QString TFontPanel::Sample() const { return label_->text(); }

void TFontPanel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked(this);
}

// ---------------------------------------------------------------------------------------------

TOpti::TOpti(QWidget* mainWindow, TOptData& optData, std::string exeDir, Prompts& prompts, Desktop& desktop)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint),
      mainWindow_(mainWindow),
      optData_(optData),
      exeDir_(std::move(exeDir)),
      prompts_(prompts),
      desktop_(desktop) {
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(true);
    BuildForm();
    Opti = this;
}

TOpti::~TOpti() {
    if (Opti == this) Opti = nullptr;
}

void TOpti::BuildForm() {
    setWindowTitle(QString::fromUtf8(kCaption));
    setFixedSize(356, 179);
    setFont(DesignFont(kUiFace, 12, false));
    setProperty("HelpContext", kFormHelpContext);

    PageControl1 = Place<QTabWidget>(this, 4, 4, 349, 145);
    Style(PageControl1, kFixedFace, 15, true, kBlue);
    PageControl1->setProperty("HelpContext", kPageHelpContexts[0]);

    // Extraction folder.
    TabSheet1 = Page(PageControl1, "解凍ﾌｫﾙﾀﾞ", kPageHelpContexts[0]);
    GroupBox4 = Place<QGroupBox>(TabSheet1, 8, 5, 325, 44);
    GroupBox4->setTitle(QStringLiteral("解凍先フォルダ指定"));
    Style(GroupBox4, kFixedFace, 15, true, kYellow);
    struct Radio {
        QRadioButton*& field;
        int left;
        const char* caption;
        const char* hint;
    };
    const Radio radios[] = {
        {FOL_1, 12, "各選択", "ﾌｧｲﾙ毎に毎回ﾌｫﾙﾀﾞ選択する"},
        {FOL_2, 88, "全選択", "最初の１度だけ選択する"},
        {FOL_3, 164, "ｶﾚﾝﾄ", "元ﾌｧｲﾙと同じ場所（ｶﾚﾝﾄﾌｫﾙﾀﾞ）に解凍する"},
        {FOL_4, 240, "固定", "下記の指定したフォルダに解凍する"},
    };
    int tag = 0;
    for (const Radio& r : radios) {
        r.field = Place<QRadioButton>(GroupBox4, r.left, 20, 73, 17);
        r.field->setText(QString::fromUtf8(r.caption));
        r.field->setToolTip(QString::fromUtf8(r.hint));
        r.field->setProperty("Tag", tag++);
        Style(r.field, kFixedFace, 15, true, kGreen);
        connect(r.field, &QRadioButton::clicked, this, [this] { FOLClick(); });
    }
    FOL_1->setChecked(true);
    BitBtn4 = Button(TabSheet1, "フォルダ選択", 8, 60, 109, 25);
    connect(BitBtn4, &QPushButton::clicked, this, [this] { BitBtn4Click(); });
    CB1 = Place<QCheckBox>(TabSheet1, 136, 64, 193, 17);
    CB1->setText(QStringLiteral("ﾌｧｲﾙ名でﾌｫﾙﾀﾞを作成"));
    CB1->setToolTip(QStringLiteral("解凍先フォルダに更に元ファイル名でフォルダを作る"));
    Style(CB1, kFixedFace, 15, true, kTeal);
    Dir = Place<QLineEdit>(TabSheet1, 8, 84, 325, 21);
    Dir->setReadOnly(true);
    Style(Dir, kUiFace, 13, false, Qt::black);

    // Window.
    TabSheet2 = Page(PageControl1, "ｳｨﾝﾄﾞｳ関係", kPageHelpContexts[1]);
    ENV_1 = Check(TabSheet2, "ウィンドウの位置を記憶する", 8, 305);
    ENV_2 = Check(TabSheet2, "ウィンドウのサイズを記憶する", 28, 305);
    ENV_3 = Check(TabSheet2, "リストのカラム幅を記憶する", 48, 305);
    ENV_4 = Check(TabSheet2, "タスクトレイに常駐する", 68, 305);
    ENV_5 = Check(TabSheet2, "起動時にトヴラ２を隠す", 88, 305);

    // Other.
    TabSheet3 = Page(PageControl1, " その他 ", kPageHelpContexts[2]);
    OTH_1 = Check(TabSheet3, "解凍後に元ファイルを削除する", 8, 317);
    OTH_2 = Check(TabSheet3, "解凍後にトヴラ２を終了する", 28, 317);
    OTH_3 = Check(TabSheet3, "解凍後にフォルダの中身を表示する", 48, 317);

    // Fonts.
    TabSheet4 = Page(PageControl1, " ﾌｫﾝﾄ ", kPageHelpContexts[3]);
    Label1 = Place<QLabel>(TabSheet4, 4, 8, 157, 15);
    Label1->setText(QStringLiteral("圧縮ファイルリスト"));
    Label2 = Place<QLabel>(TabSheet4, 172, 8, 157, 15);
    Label2->setText(QStringLiteral("書庫ファイルリスト"));
    for (QLabel* l : {Label1, Label2}) {
        l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        Style(l, kFixedFace, 16, true, kYellow);
    }
    LVFFont = new TFontPanel(0, TabSheet4);
    LVFFont->setGeometry(4, 28, 157, 37);
    LVLFont = new TFontPanel(1, TabSheet4);
    LVLFont->setGeometry(172, 28, 157, 37);
    for (TFontPanel* p : {LVFFont, LVLFont}) {
        p->SetChoice(FontChoice{kFixedFace, 0, 10, fsBold});
        connect(p, &TFontPanel::clicked, this, [this](TFontPanel* sender) { FontPanelClick(sender); });
    }

    BitBtn1 = Button(this, "今回のみ", 98, 152, 83, 25);
    BitBtn2 = Button(this, "以後有効", 184, 152, 83, 25);
    BitBtn3 = Button(this, "中　止", 270, 152, 83, 25);
    Style(BitBtn1, kFixedFace, 16, true, kBlue);
    Style(BitBtn2, kFixedFace, 16, true, kBlue);
    Style(BitBtn3, kFixedFace, 16, true, kRed);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });

    PageControl1->setCurrentIndex(0);
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] { PageControl1Change(); });

    // The form sees every key before the focused control.
    for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
}

void TOpti::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // The desktop switched between light and dark: the texts are drawn afresh for the new backgrounds.
    if (event->type() == QEvent::PaletteChange && !recoloring_) {
        recoloring_ = true;
        for (QWidget* w : findChildren<QWidget*>()) ApplyReadableColor(w);
        recoloring_ = false;
    }
}

int TOpti::Execute() { return exec(); }

void TOpti::setVisible(bool visible) {
    if (visible && !shown_) {
        shown_ = true;
        FormShow();
    }
    QDialog::setVisible(visible);
}

void TOpti::FormShow() {
    PageControl1->setCurrentIndex(0);
    TransferData(true);
    if (mainWindow_) move(mainWindow_->pos());
    FOLClick();
}

bool TOpti::TransferData(bool toControls) {
    TOptData& d = optData_;
    if (toControls) {
        switch (d.FolMode) {
            case dmEachTime:
                FOL_1->setChecked(true);
                break;
            case dmOnce:
                FOL_2->setChecked(true);
                break;
            case dmCurrent:
                FOL_3->setChecked(true);
                break;
            default:
                FOL_4->setChecked(true);
                break;
        }
        CB1->setChecked(d.MakeDir != 0);
        SetFixedDir(FieldText(d.FixedDir));
        const std::uint8_t flags[] = {d.KeepPos,     d.KeepSize, d.KeepCols,  d.Resident,
                                      d.HideAtStart, d.DelAfter, d.ExitAfter, d.ShowAfter};
        QCheckBox* boxes[] = {ENV_1, ENV_2, ENV_3, ENV_4, ENV_5, OTH_1, OTH_2, OTH_3};
        for (int i = 0; i < 8; ++i) boxes[i]->setChecked(flags[i] != 0);
        LVFFont->SetChoice(ChoiceOfFont(d.LVFFont));
        LVLFont->SetChoice(ChoiceOfFont(d.LVLFont));
        return true;
    }

    if (FOL_4->isChecked() && fixedDir_.empty()) {
        prompts_.Message(this, kFixedWithoutFolder, kErrorCaption, MsgIcon::Warning, MsgButtons::Ok);
        PageControl1->setCurrentIndex(0);
        BitBtn4Click();
        return false;
    }
    d.FolMode = FOL_1->isChecked()   ? dmEachTime
                : FOL_2->isChecked() ? dmOnce
                : FOL_3->isChecked() ? dmCurrent
                                     : dmFixed;
    d.MakeDir = Flag(CB1);
    // Kept whatever the mode, so a folder chosen once survives while another mode is in use.
    SetFieldText(d.FixedDir, fixedDir_);
    d.KeepPos = Flag(ENV_1);
    d.KeepSize = Flag(ENV_2);
    d.KeepCols = Flag(ENV_3);
    d.Resident = Flag(ENV_4);
    d.HideAtStart = Flag(ENV_5);
    d.DelAfter = Flag(OTH_1);
    d.ExitAfter = Flag(OTH_2);
    d.ShowAfter = Flag(OTH_3);
    StoreChoice(d.LVFFont, LVFFont->Choice());
    StoreChoice(d.LVLFont, LVLFont->Choice());
    return true;
}

void TOpti::SetFixedDir(const std::string& folder) {
    fixedDir_ = folder;
    Dir->setText(Q(folder));
    Dir->setCursorPosition(0);
}

void TOpti::PageControl1Change() {
    const int page = PageControl1->currentIndex();
    pageHelpContext_ = page >= 0 && page < 4 ? kPageHelpContexts[page] : kFormHelpContext;
    PageControl1->setProperty("HelpContext", pageHelpContext_);
}

void TOpti::FOLClick() {
    const bool fixed = FOL_4->isChecked();
    BitBtn4->setEnabled(fixed);
    Dir->setEnabled(fixed);
}

void TOpti::BitBtn4Click() {
    const std::string folder = TDlgUtl(prompts_).BrowseFolder(this, kBrowseTitle, fixedDir_);
    if (folder.empty()) return;
    // A folder the record cannot hold whole would be stored cut short, and extraction would then go
    // to some other folder: such a choice is not taken, and the user is told why.
    if (folder.size() >= sizeof(TOptData::FixedDir)) {
        prompts_.Message(this, kFolderTooLong, kErrorCaption, MsgIcon::Warning, MsgButtons::Ok);
        return;
    }
    SetFixedDir(folder);
}

void TOpti::FontPanelClick(TFontPanel* sender) {
    FontChoice choice = sender->Choice();
    if (prompts_.ChooseFont(this, choice)) sender->SetChoice(choice);
}

void TOpti::BitBtn1Click() {
    if (TransferData(false)) done(mrYes);
}

void TOpti::BitBtn2Click() {
    if (!TransferData(false)) return;
    // A failed save still takes the settings for this run, and says why they will not last.
    std::string why;
    if (!SaveOptions(optData_, exeDir_, &why)) {
        // Asked for, the save is always answered; a read-only file told of here is not told
        // again at the closing.
        if (why == kReadOnlyReason) ReadOnlyNoticeDue(exeDir_);
        prompts_.Message(this, SaveFailedText(exeDir_, why), kSaveFailedCaption, MsgIcon::Warning, MsgButtons::Ok);
    }
    done(mrYes);
}

void TOpti::BitBtn3Click() { done(mrCancel); }

void TOpti::reject() { done(mrCancel); }

int TOpti::HelpContextOf(const QWidget* target) const {
    if (target && (target == PageControl1 || PageControl1->isAncestorOf(target))) return pageHelpContext_;
    return kFormHelpContext;
}

void TOpti::ShowHelpFor(QWidget* target) {
    desktop_.ShowHelp(exeDir_ + kHelpFileName, HelpContextAnchor(HelpContextOf(target)));
}

bool TOpti::HandleKey(QWidget* target, QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        done(mrCancel);
        return true;
    }
    if (event->key() == Qt::Key_F1) {
        ShowHelpFor(target);
        return true;
    }
    return false;
}

bool TOpti::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && watched->isWidgetType())
        if (HandleKey(static_cast<QWidget*>(watched), static_cast<QKeyEvent*>(event))) return true;
    return QDialog::eventFilter(watched, event);
}

void TOpti::keyPressEvent(QKeyEvent* event) {
    if (HandleKey(this, event)) return;
    QDialog::keyPressEvent(event);
}
