#include "app/TovraMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCollator>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGridLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProxyStyle>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <charconv>
#include <filesystem>

#include "app/Icons.h"
#include "app/RowTexts.h"
#include "archive/CommandLine.h"
#include "platform/Desktop.h"
#include "platform/Prompts.h"
#include "settings/TovraOpti.h"
#include "viewer/TovraDisp.h"

TMain* Main = nullptr;
int TMain::SortToggle = 0;
std::function<bool()> TMain::TrayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };

namespace {
constexpr const char* kTitle = "トヴラ２";
constexpr const char* kUiFace = "ＭＳ Ｐゴシック";  // proportional gothic of the window, list and bar
constexpr const char* kListFace = "ＭＳ ゴシック";  // fixed-pitch gothic of the lists
constexpr int kTrayIconId = 1;

QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string S(const QString& s) { return s.toStdString(); }

// The Windows faces the settings name are drawn, where they are not installed, by the
// metric-compatible IPA faces, else by any Japanese gothic at hand.
void InstallFontStandIns() {
    static bool done = false;
    if (done) return;
    done = true;
    QFont::insertSubstitutions(QString::fromUtf8(kListFace),
                               {"IPAGothic", "IPAexGothic", "Noto Sans Mono CJK JP", "VL Gothic", "TakaoGothic"});
    QFont::insertSubstitutions(QString::fromUtf8(kUiFace),
                               {"IPAPGothic", "IPAexGothic", "Noto Sans CJK JP", "VL PGothic", "TakaoPGothic"});
}

QFont FormFont(const char* face, int pixels, bool bold) {
    QFont f(QString::fromUtf8(face));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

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
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), w->toolTip(), w, QRect(), kHintHidePause);
        return true;
    }
};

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

// 0x00BBGGRR; a system colour (high byte set) draws in the palette's own text colour.
QColor ColorOf(std::int32_t bgr, const QColor& system) {
    const auto v = static_cast<std::uint32_t>(bgr);
    if (v >> 24) return system;
    return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF));
}

QFont FontOf(const TOptFont& font, const QFont& base) {
    QFont f = base;
    f.setFamily(Q(FieldText(font.Name)));
    if (font.Size > 0) f.setPointSize(font.Size);
    f.setBold(font.Style & fsBold);
    f.setItalic(font.Style & fsItalic);
    f.setUnderline(font.Style & fsUnderline);
    f.setStrikeOut(font.Style & fsStrikeOut);
    return f;
}

bool IsLzhName(const std::string& name) { return TArcDll::KindOfName(name) == akLzh; }

std::vector<ListColumn> LvfColumns() {
    return {{"名前", Qt::AlignLeft, 104},   {"拡張子", Qt::AlignHCenter, 56},      {"個数", Qt::AlignRight, 46},
            {"ｻｲｽﾞ", Qt::AlignRight, 94},   {"日付   時間", Qt::AlignRight, 142}, {"元ﾌｫﾙﾀﾞ", Qt::AlignLeft, 158}};
}

std::vector<ListColumn> LvlColumns() {
    return {{"名前", Qt::AlignLeft, 104},      {"拡張子", Qt::AlignHCenter, 56},  {"ﾌｧｲﾙｻｲｽﾞ", Qt::AlignRight, 94},
            {"圧縮ｻｲｽﾞ", Qt::AlignRight, 94}, {"圧縮率", Qt::AlignRight, 56},    {"日付　 時間", Qt::AlignRight, 142},
            {"属性", Qt::AlignHCenter, 54}};
}

// The number a subitem of a row holds.
std::int64_t SubNumber(const ListRow& row, int subitem) { return ParseInt(row.Text(subitem + 1)); }
}  // namespace

TMain::TMain(std::string programFolder, std::vector<std::string> libraryFolders, Prompts& prompts, Desktop& desktop,
             std::vector<std::string> argv, bool standardSearch, QWidget* parent)
    : QMainWindow(parent),
      libraryFolders_(std::move(libraryFolders)),
      standardSearch_(standardSearch),
      programFolder_(std::move(programFolder)),
      argv_(std::move(argv)),
      prompts_(prompts),
      desktop_(desktop) {
    Main = this;
    BuildForm();
    ExeDir.clear();
    FormCreate();
}

TMain::~TMain() {
    RemoveTrayIcon();
    if (Main == this) Main = nullptr;
}

void TMain::BuildForm() {
    InstallFontStandIns();
    Q_INIT_RESOURCE(Tovra2);
    setWindowTitle(QString::fromUtf8(kCaption));
    setWindowIcon(AppIcon());
    setProperty("HelpContext", 1);
    setFont(FormFont(kUiFace, 12, false));
    move(195, 107);
    resize(628, 296);

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    Panel1 = new QWidget(central);
    Panel1->setObjectName("Panel1");
    Panel1->setFixedHeight(21);
    column->addWidget(Panel1);

    CB = new QComboBox(Panel1);
    CB->setObjectName("CB");
    CB->setGeometry(0, 0, 249, 21);
    CB->setEditable(false);
    CB->setMaxVisibleItems(12);
    CB->setFont(FormFont(kUiFace, 13, true));
    CB->setProperty("HelpContext", 8);
    CB->addItem(QString::fromUtf8(kArchiveListItem));

    struct ButtonDesign {
        QToolButton** button;
        const char* name;
        int left, width, tag;
        const char* hint;
        bool enabled;
        const char* icon;
        bool disabledLook;
    };
    const ButtonDesign buttons[] = {
        {&SpeedButton1, "SpeedButton1", 252, 69, 0, "", false, "extract", true},
        {&SpeedButton2, "SpeedButton2", 320, 57, 1, "選択リストクリア", false, "clear", true},
        {&SpeedButton3, "SpeedButton3", 376, 57, 2, "エクスプローラー", true, "explorer", false},
        {&SpeedButton4, "SpeedButton4", 432, 57, 3, "オプション", true, "options", true},
        {&SpeedButton5, "SpeedButton5", 488, 57, 4, "ヘルプ", true, "help", true},
        {&SpeedButton6, "SpeedButton6", 544, 57, 5, "終了", true, "exit", true},
    };
    for (const ButtonDesign& d : buttons) {
        auto* b = new QToolButton(Panel1);
        b->setObjectName(d.name);
        b->setGeometry(d.left, 0, d.width, 21);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setProperty("Tag", d.tag);
        b->setToolTip(QString::fromUtf8(d.hint));
        b->setEnabled(d.enabled);
        const QString base = QStringLiteral(":/icons/%1").arg(QString::fromLatin1(d.icon));
        b->setIcon(SvgIcon(base + ".svg", d.disabledLook ? base + "_disabled.svg" : QString()));
        b->setIconSize(QSize(16, 16));
        connect(b, &QToolButton::clicked, this, [this, b] { SpeedButtonClick(b); });
        *d.button = b;
    }

    auto* area = new QWidget(central);
    auto* grid = new QGridLayout(area);
    grid->setContentsMargins(0, 0, 0, 0);
    LVL = new ListView(LvlColumns(), 1, 9, area);
    LVL->setObjectName("LVL");
    LVF = new ListView(LvfColumns(), 0, 8, area);
    LVF->setObjectName("LVF");
    // Both fill the same place; LVF lies on top, so hiding it reveals LVL.
    grid->addWidget(LVL, 0, 0);
    grid->addWidget(LVF, 0, 0);
    LVF->raise();
    LVL->header()->setSectionsClickable(true);
    LVF->SetListFont(FormFont(kListFace, 13, true), QColor(0x00, 0x00, 0x80));
    LVL->SetListFont(FormFont(kListFace, 13, true), QColor(0x00, 0x80, 0x00));
    column->addWidget(area, 1);
    setCentralWidget(central);

    SB = statusBar();
    SB->setObjectName("SB");
    SB->setFont(FormFont(kUiFace, 12, true));
    const int widths[5] = {70, 190, 186, 96, 50};
    const char* texts[5] = {"1234/1234", "ﾌｧｲﾙ 1234567890/1234567890", "圧縮 1234567890/1234567890",
                            "率 123.0/123.0", ""};
    for (int i = 0; i < 5; ++i) {
        auto* panel = new QLabel(QString::fromUtf8(texts[i]), SB);
        panel->setFixedWidth(widths[i]);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setTextFormat(Qt::PlainText);
        // Blanks in the formats line the numbers up; they are shown as they are.
        panel->setWordWrap(false);
        SB->addWidget(panel);
        SBPanels[static_cast<std::size_t>(i)] = panel;
    }

    PM = new QMenu(this);
    PM->setProperty("Tag", 0);
    const char* items[4] = {"出す／隠す", "ｵﾌﾟｼｮﾝ", "常駐解除", "終了"};
    QAction** actions[4] = {&PM_1, &PM_2, &PM_3, &PM_4};
    for (int i = 0; i < 4; ++i) {
        QAction* a = PM->addAction(QString::fromUtf8(items[i]));
        a->setProperty("Tag", i + 1);
        connect(a, &QAction::triggered, this, [this, a] { PMPopup(a); });
        *actions[i] = a;
    }
    connect(PM, &QMenu::aboutToShow, this, [this] { PMPopup(PM); });

    connect(CB, &QComboBox::activated, this, [this](int) { CBChange(); });
    for (ListView* lv : {LVF, LVL}) {
        connect(lv, &ListView::MouseUp, this, &TMain::LVMouseUp);
        connect(lv, &ListView::KeyUp, this, &TMain::LVKeyUp);
        connect(lv, &ListView::DblClick, this, &TMain::LVDblClick);
    }
    // Only the contents list sorts; the archive list's headers do nothing.
    connect(LVL, &ListView::ColumnClick, this, &TMain::LVColumnClick);
}

// --- Lifecycle ------------------------------------------------------------------------------

void TMain::FormCreate() {
    setAcceptDrops(true);
    DlgUtl = std::make_unique<TDlgUtl>(prompts_);
    ArcDll = std::make_unique<TArcDll>(libraryFolders_, standardSearch_);
    ArcDll->SetOwnerWindow(this);
    ExeDir = programFolder_;
    if (!ExeDir.empty() && ExeDir.back() != '/') ExeDir += '/';
    LoadOptions(OptData, ExeDir);
    // Without a notification area there would be no way back to a hidden window: the program
    // then runs as if Resident were off.
    if (IsOn(OptData.Resident) && TrayAvailable()) {
        AddTrayIcon();
        if (IsOn(OptData.HideAtStart)) ShowMainForm = false;
    }
    LVF->Clear();
    LVL->Clear();
    ApplyHintSettings();
}

void TMain::FormShow() {
    // The archive named last on the command line, when it is an LZH archive.
    if (argv_.size() > 1 && IsLzhName(argv_.back())) {
        std::error_code ec;
        std::filesystem::path p = std::filesystem::absolute(argv_.back(), ec);
        if (!ec && AddArchive(p.lexically_normal().string()) == 1) SpeedButton1->setEnabled(true);
    }
    if (IsOn(OptData.KeepPos)) move(OptData.Left, OptData.Top);
    if (IsOn(OptData.KeepSize)) resize(OptData.Width, OptData.Height);
    if (IsOn(OptData.KeepCols)) {
        for (int i = 0; i < LVF->ColumnCount(); ++i) LVF->SetColumnWidth(i, OptData.LVFCols[i]);
        for (int i = 0; i < LVL->ColumnCount(); ++i) LVL->SetColumnWidth(i, OptData.LVLCols[i]);
    }
    ApplyListFonts(OptData);
    {
        const QSignalBlocker quiet(CB);  // a choice made by the program, not the user's
        CB->setCurrentIndex(0);
    }
    UpdateStatus();
    UpdateModeHints();
}

void TMain::FormClose() {
    if (closed_) return;
    closed_ = true;
    if (TrayIcon.Wnd) RemoveTrayIcon();
    // What this run took "for this time only" stays in OptData; only the file's own record,
    // read afresh, gets the geometry.
    TOptData stored{};
    if (LoadOptions(stored, ExeDir) && (IsOn(stored.KeepPos) || IsOn(stored.KeepSize) || IsOn(stored.KeepCols))) {
        stored.Top = y();
        stored.Left = x();
        stored.Width = width();
        stored.Height = height();
        for (int i = 0; i < LVF->ColumnCount() && i < 8; ++i) stored.LVFCols[i] = LVF->ColumnWidth(i);
        for (int i = 0; i < LVL->ColumnCount() && i < 8; ++i) stored.LVLCols[i] = LVL->ColumnWidth(i);
        SaveOptions(stored, ExeDir);
    }
    ArcDll.reset();
    DlgUtl.reset();
    emit Closed();
}

void TMain::ApplyListFonts(const TOptData& settings) {
    const QColor system = palette().color(QPalette::Text);
    LVF->SetListFont(FontOf(settings.LVFFont, LVF->font()), ColorOf(settings.LVFFont.Color, system));
    LVL->SetListFont(FontOf(settings.LVLFont, LVL->font()), ColorOf(settings.LVLFont.Color, system));
}

void TMain::CloseOrHide() {
    if (TrayIcon.Wnd)
        hide();
    else
        close();
}

void TMain::AddTrayIcon() {
    TrayIcon.Wnd = reinterpret_cast<std::uintptr_t>(this);
    TrayIcon.Id = kTrayIconId;
    TrayIcon.Tip = kTitle;
    TrayIcon.Icon = new QSystemTrayIcon(windowIcon(), this);
    TrayIcon.Icon->setToolTip(QString::fromUtf8(kTitle));
    TrayIcon.Icon->setContextMenu(PM);
    connect(TrayIcon.Icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick) TrayDoubleClick();
    });
    TrayIcon.Icon->show();
}

void TMain::RemoveTrayIcon() {
    if (!TrayIcon.Icon) return;
    TrayIcon.Icon->hide();
    TrayIcon.Icon->setContextMenu(nullptr);
    delete TrayIcon.Icon;
    TrayIcon.Icon = nullptr;
}

void TMain::TrayDoubleClick() {
    if (isVisible()) {
        hide();
    } else {
        show();
        raise();
        activateWindow();
    }
}

void TMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Every showing by the program (the first one, and each return from the tray) runs FormShow;
    // the desktop restoring a minimised window does not.
    if (!event->spontaneous()) FormShow();
}

void TMain::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
}

// --- Archive list --------------------------------------------------------------------------

std::uint8_t TMain::AddArchive(const std::string& path) {
    const std::int32_t kind = TArcDll::KindOfName(path);
    if (kind == akNone) return 0;
    if (!ArcDll || !ArcDll->FLoaded[static_cast<std::size_t>(kind)]) return 0;
    ArcDll->SelectKind(path);
    // A folder is never an archive, whatever a library would make of it.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return 0;
    if (!ArcDll->CheckArchive(path)) return 0;
    // Paths compare as the file system does: exactly.
    for (const ListRow& row : LVF->Rows())
        if (row.Text(6) == path) return 0;

    const TFileUtl& fu = FileUtl();
    CB->addItem(Q(fu.NameOf(path)));
    const int count = ArcDll->GetFileCount(path);
    const TCalendarTime t = fu.FileTime(path);
    LVF->AddRow(ListRow(fu.BaseNameOf(path), std::vector<std::string>{fu.ExtOf(path), FormatInt(count < 1 ? 0 : count),
                                                                      FormatInt(fu.FileSize(path)),
                                                                      FormatDateTime(t.Year, t.Month, t.Day, t.Hour, t.Minute),
                                                                      fu.FolderOf(path), path}));
    return 1;
}

// --- Contents list -------------------------------------------------------------------------

void TMain::ListContents(const std::string& path) {
    if (ListingBusy) return;
    ListingBusy = true;
    struct Release {
        bool& flag;
        ~Release() { flag = false; }
    } release{ListingBusy};

    LVL->Clear();
    if (!ArcDll) return;
    ArcDll->SelectKind(path);
    const HARC h = ArcDll->OpenArchive(path);
    if (h == 0) return;
    std::vector<ListRow> rows;
    // The archive list counted the entries when the archive was added: room for that many rows
    // at once, rather than growing 100,000 of them by doubling. Only a hint; a bounded one.
    for (const ListRow& listed : LVF->Rows()) {
        if (listed.Text(6) != path) continue;
        const std::int64_t count = ParseInt(listed.Text(2));
        if (count > 0) rows.reserve(static_cast<std::size_t>(std::min<std::int64_t>(count, 1 << 20)));
        break;
    }
    TEntryRow e;
    for (int r = ArcDll->FindFirst(h, e); r == 0; r = ArcDll->FindNext(h, e)) {
        const std::string org = FormatInt(e.OrgSize, 10), comp = FormatInt(e.CompSize, 10);
        const std::string ratio = FormatFixed1(e.Ratio);
        const std::string date = FormatDateTime(e.Year, e.Month, e.Day, e.Hour, e.Minute);
        rows.emplace_back(e.Name, std::initializer_list<std::string_view>{e.Ext, org, comp, ratio, date, e.Attr,
                                                                          e.FullName});
    }
    LVL->AppendRows(std::move(rows));
    ArcDll->CloseArchive(h);
}

// --- Status bar ----------------------------------------------------------------------------

void TMain::SetPanel(int i, const std::string& text) { SBPanels[static_cast<std::size_t>(i)]->setText(Q(text)); }

std::string TMain::PanelText(int i) const { return S(SBPanels[static_cast<std::size_t>(i)]->text()); }

void TMain::UpdateStatus() {
    auto counts = [](int selected, int total) { return FormatInt(selected, 4) + "/" + FormatInt(total, 4); };
    if (CB->currentIndex() != 0) {
        const std::vector<char> mask = LVL->SelectionMask();
        std::int64_t orgAll = 0, compAll = 0, orgSel = 0, compSel = 0;
        int selected = 0;
        for (std::size_t r = 0; r < mask.size(); ++r) {
            const ListRow& row = LVL->Rows()[r];
            const std::int64_t org = SubNumber(row, 1), comp = SubNumber(row, 2);
            orgAll += org;
            compAll += comp;
            if (mask[r]) {
                ++selected;
                orgSel += org;
                compSel += comp;
            }
        }
        auto ratio = [](std::int64_t comp, std::int64_t org) {
            return org == 0 ? 0.0 : static_cast<double>(comp) * 100.0 / static_cast<double>(org);
        };
        SetPanel(0, counts(selected, LVL->RowCount()));
        SetPanel(1, "ﾌｧｲﾙ " + FormatInt(orgSel, 9) + "/" + FormatInt(orgAll, 9));
        SetPanel(2, "圧縮 " + FormatInt(compSel, 9) + "/" + FormatInt(compAll, 9));
        SetPanel(3, "率 " + FormatFixed1(ratio(compSel, orgSel), 5) + "/" + FormatFixed1(ratio(compAll, orgAll), 5));
        return;
    }
    const std::vector<char> mask = LVF->SelectionMask();
    std::int64_t all = 0, sel = 0;
    int selected = 0;
    for (std::size_t r = 0; r < mask.size(); ++r) {
        const std::int64_t size = SubNumber(LVF->Rows()[r], 2);
        all += size;
        if (mask[r]) {
            ++selected;
            sel += size;
        }
    }
    SetPanel(0, counts(selected, LVF->RowCount()));
    SetPanel(1, "ｻｲｽﾞ " + FormatInt(sel, 10) + "/" + FormatInt(all, 10));
    for (int i = 2; i < 5; ++i) SetPanel(i, "");
    std::string formats = "対応形式";
    const char* names[4] = {",LZH", ",ZIP", ",CAB", ",ARJ"};
    for (int k = 0; k < 4; ++k)
        if (ArcDll && ArcDll->FLoaded[static_cast<std::size_t>(k)]) formats += names[k];
    SetPanel(2, formats);
}

// --- Button hints --------------------------------------------------------------------------

void TMain::UpdateModeHints() {
    const bool archiveList = CB->currentIndex() == 0;
    const bool makeDir = IsOn(OptData.MakeDir);
    std::string hint;
    switch (OptData.FolMode) {
    case dmEachTime:
        if (archiveList)
            hint = makeDir ? "各ファイル毎に毎回【フォルダを選んで】そこに【フォルダを作成】して解凍"
                           : "各ファイル毎に毎回【フォルダを選んで】解凍";
        else
            hint = makeDir ? "【フォルダを選んで】そこに【フォルダを作成】して解凍" : "【フォルダを選んで】解凍";
        break;
    case dmOnce:
        hint = makeDir ? "最初に１回【フォルダを選んで】そこに【フォルダを作成】して解凍"
                       : "最初に１回【フォルダを選んで】解凍";
        break;
    case dmCurrent:
        hint = makeDir ? "【カレンドフォルダ】に【フォルダを作成】して解凍" : "【カレンドフォルダ】に解凍";
        break;
    case dmFixed:
        hint = "【" + FieldText(OptData.FixedDir) + (makeDir ? "】に【フォルダを作成】して解凍" : "】に解凍");
        break;
    default:
        break;
    }
    SpeedButton1->setToolTip(Q(hint));
    SpeedButton2->setToolTip(QString::fromUtf8(archiveList ? "選択リストのクリア" : "選択ファイルの削除"));
    SpeedButton6->setToolTip(QString::fromUtf8(TrayIcon.Wnd ? "トヴラ２を隠す" : "トヴラ２の終了"));
}

// --- Dropped files -------------------------------------------------------------------------

void TMain::Dispatch(const std::vector<std::string>& droppedPaths) {
    for (const std::string& path : droppedPaths) AddArchive(path);
    UpdateStatus();
}

void TMain::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TMain::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TMain::dropEvent(QDropEvent* event) {
    std::vector<std::string> paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
    event->acceptProposedAction();
    Dispatch(paths);
}

// --- Toolbar, drop-down list, selection, popup menu -----------------------------------------

void TMain::SpeedButtonClick(QToolButton* sender) {
    switch (sender->property("Tag").toInt()) {
    case 0: RunExtraction(); break;
    case 1:
        if (CB->currentIndex() == 0)
            RemoveSelectedArchives();
        else
            DeleteSelectedMembers();
        break;
    case 2: desktop_.OpenFileManager(""); break;
    case 3: {
        // The dialog edits OptData in place and frees itself when it closes.
        auto* dialog = new TOpti(this, OptData, ExeDir, prompts_, desktop_);
        dialog->Execute();
        // Whatever button closed it: fonts and hints follow OptData as it now stands.
        ApplyListFonts(OptData);
        UpdateModeHints();
        break;
    }
    case 4: desktop_.ShowHelp(HelpFile(), kHelpTopic); break;
    case 5: CloseOrHide(); break;
    default: break;
    }
}

void TMain::RemoveSelectedArchives() {
    // Backwards, so the rows still to visit keep their indices and item r + 1 stays row r's.
    const std::vector<char> selected = LVF->SelectionMask();
    for (int r = static_cast<int>(selected.size()) - 1; r >= 0; --r) {
        if (!selected[static_cast<std::size_t>(r)]) continue;
        CB->removeItem(r + 1);
        LVF->DeleteRow(r);
    }
    if (LVF->RowCount() == 0) SpeedButton1->setEnabled(false);
    if (LVF->SelCount() == 0) SpeedButton2->setEnabled(false);
    UpdateStatus();
}

void TMain::DeleteSelectedMembers() {
    if (prompts_.Message(this, kDeleteText, kDeleteCaption, MsgIcon::Question, MsgButtons::YesNo) != MsgResult::Yes)
        return;
    const int k = CB->currentIndex();
    if (k < 1 || k - 1 >= LVF->RowCount() || !ArcDll) return;
    // Stored names, folders included: a name rebuilt from the columns would lose the folder.
    std::vector<std::string> names;
    const std::vector<char> selected = LVL->SelectionMask();
    for (std::size_t r = 0; r < selected.size(); ++r)
        if (selected[r]) names.emplace_back(LVL->Rows()[r].Text(7));
    const std::string archive(LVF->Row(k - 1).Text(6));
    ArcDll->SelectKind(archive);
    // Nothing selected: no command at all, rather than one whose meaning is the library's guess.
    if (!names.empty()) ArcDll->DeleteMembers(archive, MemberList(names));
    ListContents(archive);
    if (LVL->RowCount() == 0) {
        // This archive's own item and row; another of the same file name stays listed.
        CB->removeItem(k);
        LVF->DeleteRow(k - 1);
        // Made current by the program: the view stays on the empty contents list.
        CB->setCurrentIndex(0);
    }
    UpdateStatus();
}

void TMain::CBChange() {
    const int k = CB->currentIndex();
    CB->setProperty("HelpContext", k != 0 ? 9 : 8);
    LVF->setVisible(k == 0);
    if (k != 0) {
        if (k - 1 < LVF->RowCount()) ListContents(std::string(LVF->Row(k - 1).Text(6)));
    } else {
        LVF->ClearSelection();
    }
    SpeedButton1->setEnabled(false);
    SpeedButton2->setEnabled(false);
    UpdateStatus();
    UpdateModeHints();
}

void TMain::LVMouseUp(ListView* sender) {
    // The release that ends a double-click on the archive list arrives after the list was hidden
    // for the contents; it says nothing about what the user can do now.
    if (sender->isHidden()) return;
    SpeedButton1->setEnabled(sender->SelCount() > 0);
    if (CB->currentIndex() == 0 || IsLzhName(S(CB->currentText()))) SpeedButton2->setEnabled(SpeedButton1->isEnabled());
    UpdateStatus();
}

void TMain::LVKeyUp(ListView* sender) { LVMouseUp(sender); }

void TMain::PMPopup(QObject* sender) {
    switch (sender->property("Tag").toInt()) {
    case 0:
        PM_1->setText(QString::fromUtf8(isVisible() ? "隠す" : "出す"));
        PM_3->setEnabled(isVisible());
        break;
    case 1: TrayDoubleClick(); break;
    case 2: SpeedButtonClick(SpeedButton4); break;
    case 3:
        if (TrayIcon.Wnd) {
            RemoveTrayIcon();
            TrayIcon.Wnd = 0;
        }
        break;
    case 4: close(); break;
    default: break;
    }
    UpdateModeHints();
}

// --- Extraction run ------------------------------------------------------------------------

std::string TMain::EachArchiveTitle(const std::string& caption) { return "【" + caption + "】の解凍を行うフォルダ選択"; }

void TMain::RunExtraction() {
    if (!ArcDll || !DlgUtl) return;
    const TFileUtl& fu = FileUtl();
    const std::int32_t mode = OptData.FolMode;
    const bool makeDir = IsOn(OptData.MakeDir);
    const std::string fixedDir = FieldText(OptData.FixedDir);
    auto withSubfolder = [&](std::string dest, const std::string& archive) {
        if (makeDir) dest += fu.BaseNameOf(archive) + '/';
        return dest;
    };
    std::string lastDest;
    const int k = CB->currentIndex();
    if (k == 0) {
        const std::vector<int> rows = LVF->SelectedRows();
        if (rows.empty()) return;
        std::string once;
        if (mode == dmOnce) {
            const std::string initial =
                rows.size() == 1 ? fu.FolderOf(std::string(LVF->Row(rows[0]).Text(6))) : std::string();
            once = DlgUtl->BrowseFolder(this, kDestTitle, initial);
            if (once.empty()) return;
        } else if (mode == dmFixed) {
            once = fixedDir;
        } else if (mode != dmEachTime && mode != dmCurrent) {
            return;  // a mode the record should never hold names no destination
        }
        for (int r : rows) {
            // Copies: the row may be gone once a dialog has run.
            const std::string caption(LVF->Row(r).Caption());
            const std::string archive(LVF->Row(r).Text(6));
            std::string dest;
            if (mode == dmEachTime) {
                dest = DlgUtl->BrowseFolder(this, EachArchiveTitle(caption), fu.FolderOf(archive));
                if (dest.empty()) return;  // earlier archives stay extracted; no follow-up
            } else if (mode == dmCurrent) {
                dest = fu.FolderOf(archive);
            } else {
                dest = once;
            }
            dest = withSubfolder(dest, archive);
            if (!ArcDll) return;  // the window closed while a dialog was up
            ArcDll->SelectKind(archive);
            const int result = ArcDll->ExtractArchive(archive, dest, std::string());
            // Only an archive whose every entry came out may go: a failed extraction must never
            // cost the user the archive.
            if (result == 0 && IsOn(OptData.DelAfter)) {
                std::error_code ec;
                std::filesystem::remove(archive, ec);
            }
            lastDest = dest;
        }
    } else {
        const std::vector<int> rows = LVL->SelectedRows();
        if (rows.empty() || k - 1 >= LVF->RowCount()) return;
        const std::string archive(LVF->Row(k - 1).Text(6));
        std::string dest;
        if (mode == dmEachTime || mode == dmOnce) {
            dest = DlgUtl->BrowseFolder(this, kDestTitle, fu.FolderOf(archive));
            if (dest.empty()) return;
        } else if (mode == dmCurrent) {
            dest = fu.FolderOf(archive);
        } else if (mode == dmFixed) {
            dest = fixedDir;
        } else {
            return;
        }
        dest = withSubfolder(dest, archive);
        // Stored names, folders included, so the member picked is exactly the one selected.
        std::vector<std::string> names;
        for (int r : rows) names.emplace_back(LVL->Row(r).Text(7));
        ArcDll->SelectKind(archive);
        ArcDll->ExtractArchive(archive, dest, MemberList(names));
        lastDest = dest;
    }
    if (IsOn(OptData.ExitAfter)) CloseOrHide();
    // The libraries refuse an empty or relative destination, so nothing went there: showing it
    // would only open the home folder or wherever the program happens to run.
    if (IsOn(OptData.ShowAfter) && !lastDest.empty() && lastDest.front() == '/') desktop_.OpenFileManager(lastDest);
}

// --- Double-click and viewer ---------------------------------------------------------------

bool TMain::IsTextExtension(const std::string& ext) {
    std::string upper = ext;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const char* t : kTextExtensions)
        if (upper == t) return true;
    return false;
}

void TMain::LVDblClick(ListView* sender) {
    if (sender->SelCount() == 0) return;
    if (CB->currentIndex() == 0) {
        const std::vector<int> rows = LVF->SelectedRows();
        if (rows.empty()) return;
        // Row r is item r + 1: this archive, not the first one that happens to share its name.
        const int item = rows.front() + 1;
        if (item >= CB->count()) return;
        CB->setCurrentIndex(item);
        CBChange();
        return;
    }
    const int k = CB->currentIndex();
    const std::vector<int> rows = LVL->SelectedRows();
    if (rows.empty() || k - 1 >= LVF->RowCount() || !ArcDll) return;
    const ListRow& row = LVL->Row(rows.front());
    // The stored name reaches the member itself, also inside a folder.
    const std::string member(row.Text(7));
    if (!IsTextExtension(std::string(row.Text(1)))) {
        const std::string text = "【" + member + kViewTextTail;
        if (prompts_.Message(this, text, kViewCaption, MsgIcon::Question, MsgButtons::YesNo) != MsgResult::Yes) return;
    }
    // Modeless and on its own; it frees itself when closed, or at once when there is no text.
    auto* viewer = new TDisp(*ArcDll, std::string(LVF->Row(k - 1).Text(6)), member, prompts_, this);
    viewer->show();
}

// --- Column sort ---------------------------------------------------------------------------

namespace {
// The user's collation with letter case counting, as the sort and the comparison share it. Made
// afresh for each use, so it follows the locale in force.
QCollator ListCollator() {
    QCollator c{QLocale()};
    c.setCaseSensitivity(Qt::CaseSensitive);
    c.setNumericMode(false);
    return c;
}

// The ratio column holds "%1.1f" texts without padding; they sort by their numbers.
constexpr int kRatioColumn = 4;

// Read with "." whatever the locale says, as the list writes it; a text without a number is 0.
double RatioOf(std::string_view text) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end && *p == ' ') ++p;
    double value = 0.0;
    if (std::from_chars(p, end, value).ec != std::errc()) return 0.0;
    return value;
}
}  // namespace

int TMain::LVCompare(const ListView* sender, const ListRow& a, const ListRow& b, int data) const {
    const int c = data % 100;
    if (c > 0 && (a.SubItemCount() < c || b.SubItemCount() < c)) return 0;
    const ListRow& first = data < 100 ? a : b;
    const ListRow& second = data < 100 ? b : a;
    if (sender == LVL && c == kRatioColumn) {
        const double x = RatioOf(first.Text(c)), y = RatioOf(second.Text(c));
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    return ListCollator().compare(Q(first.Text(c)), Q(second.Text(c)));
}

void TMain::LVColumnClick(ListView* sender, int column) {
    ListView* lv = sender->Tag() != 0 ? LVL : LVF;
    const int data = column + SortToggle;
    const int c = data % 100;
    const bool descending = data >= 100;
    const std::vector<ListRow>& rows = lv->Rows();
    // Keys made once per row: a sort of 100,000 rows compares far more often than it has rows.
    // A row without the column gets an empty text (every contents row has every column).
    const bool numeric = lv == LVL && c == kRatioColumn;
    std::vector<double> numbers;
    std::vector<QCollatorSortKey> keys;
    const QCollator collator = ListCollator();
    if (numeric) {
        numbers.reserve(rows.size());
        for (const ListRow& row : rows) numbers.push_back(RatioOf(row.Text(c)));
    } else {
        keys.reserve(rows.size());
        for (const ListRow& row : rows) keys.push_back(collator.sortKey(Q(row.Text(c))));
    }
    lv->SortRowIndices([&](int x, int y) {
        if (descending) std::swap(x, y);
        const auto i = static_cast<std::size_t>(x), j = static_cast<std::size_t>(y);
        return numeric ? numbers[i] < numbers[j] : keys[i].compare(keys[j]) < 0;
    });
    SortToggle = SortToggle == 0 ? 100 : 0;
}

// --- Help ----------------------------------------------------------------------------------

int TMain::HelpContextOf(const QWidget* w) {
    for (; w; w = w->parentWidget()) {
        if (auto* lv = qobject_cast<const ListView*>(w)) return lv->HelpContext();
        const QVariant v = w->property("HelpContext");
        if (v.isValid()) return v.toInt();
    }
    return 1;
}

void TMain::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        // The window's own focus child: the one that has the keyboard, or will when the window
        // is next active.
        desktop_.ShowHelp(HelpFile(), HelpContextAnchor(HelpContextOf(focusWidget() ? focusWidget() : this)));
        return;
    }
    QMainWindow::keyPressEvent(event);
}
