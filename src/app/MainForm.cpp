// The main window's controls as designed: their places, sizes, fonts, texts and help contexts,
// and which handler each one reaches.
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

#include "app/FolderColumn.h"
#include "app/Icons.h"
#include "app/StatusSummary.h"
#include "app/TovraMain.h"
#include "app/WindowPlacement.h"
#include "platform/Contrast.h"
#include "settings/TovraOpti.h"

namespace {
// A status panel: a sunken frame whose text is drawn a half letter in from either side. The
// panels are made wide enough for their texts (FitPanel); should the window still be narrower,
// the text ends in "…" instead of being cut off mid-character or spilling out.
class PanelLabel : public QLabel {
public:
    using QLabel::QLabel;

    int Inset() const { return fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2; }
    // The width that shows `text` whole, frame and insets included.
    int WidthFor(const QString& text) const {
        return fontMetrics().horizontalAdvance(text) + 2 * Inset() + 2 * frameWidth() + 2;
    }
    // No narrower than the designed width, nor than the widest text it is likely to show.
    int baseWidth = 0;

protected:
    void paintEvent(QPaintEvent* event) override {
        QFrame::paintEvent(event);
        QPainter painter(this);
        const int inset = Inset();
        const QRect area = contentsRect().adjusted(inset, 0, -inset, 0);
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
        style()->drawItemText(&painter, area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, palette(),
                              isEnabled(), shown, foregroundRole());
    }
};

constexpr const char* kUiFace = "ＭＳ Ｐゴシック";  // proportional gothic of the window, list and bar
constexpr const char* kListFace = "ＭＳ ゴシック";  // fixed-pitch gothic of the lists

std::vector<ListColumn> ArchiveListColumns() {
    return {{"名前", Qt::AlignLeft, 104}, {"拡張子", Qt::AlignHCenter, 56},     {"個数", Qt::AlignRight, 46},
            {"ｻｲｽﾞ", Qt::AlignRight, 94}, {"日付   時間", Qt::AlignRight, 142}, {"元ﾌｫﾙﾀﾞ", Qt::AlignLeft, 158}};
}

std::vector<ListColumn> ContentsColumns() {
    return {{"名前", Qt::AlignLeft, 104},     {"拡張子", Qt::AlignHCenter, 56}, {"ﾌｧｲﾙｻｲｽﾞ", Qt::AlignRight, 94},
            {"圧縮ｻｲｽﾞ", Qt::AlignRight, 94}, {"圧縮率", Qt::AlignRight, 56},   {"日付　 時間", Qt::AlignRight, 142},
            {"属性", Qt::AlignHCenter, 54},   {"フォルダ", Qt::AlignLeft, 140}};
}
}  // namespace

void TMain::BuildForm() {
    InstallGothicStandIns();
    Q_INIT_RESOURCE(Tovra2);
    setWindowTitle(QString::fromUtf8(kCaption));
    setWindowIcon(AppIcon());
    setProperty("HelpContext", 1);
    setFont(DesignFont(kUiFace, 12, false));
    move(195, 107);
    resize(628, 296);

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    ToolStrip = new QWidget(central);
    ToolStrip->setObjectName("ToolStrip");
    ToolStrip->setFixedHeight(21);
    column->addWidget(ToolStrip);
    BuildToolStrip(ToolStrip);

    auto* area = new QWidget(central);
    BuildLists(area);
    column->addWidget(area, 1);
    setCentralWidget(central);

    BuildStatusBar();
    // The panels fitted to their likely texts may want more than the designed width.
    resize(std::max(width(), minimumSizeHint().width()), height());
    TrayIcon = new NotificationIcon(this);
    ConnectHandlers();
}

void TMain::BuildToolStrip(QWidget* strip) {
    CB = new QComboBox(strip);
    CB->setObjectName("CB");
    // Narrower than designed by the Open button, which sits between it and the others.
    CB->setGeometry(0, 0, 192, 21);
    CB->setEditable(false);
    CB->setMaxVisibleItems(12);
    CB->setFont(DesignFont(kUiFace, 13, true));
    CB->setProperty("HelpContext", 8);
    CB->addItem(QString::fromUtf8(kArchiveListItem));

    struct ButtonDesign {
        QAction** action;
        QToolButton** button;
        const char* name;
        int left, width;
        const char* hint;
        bool enabled;
        const char* icon;
        bool disabledLook;
        QKeySequence shortcut;
    };
    const ButtonDesign buttons[] = {
        {&OpenAction, &OpenButton, "Open", 195, 57, "開く", true, "open", false, Qt::CTRL | Qt::Key_O},
        {&ExtractAction, &ExtractButton, "Extract", 252, 69, "", false, "extract", true, Qt::CTRL | Qt::Key_E},
        {&RemoveAction, &RemoveButton, "Remove", 320, 57, "選択リストクリア", false, "clear", true, Qt::Key_Delete},
        {&ExplorerAction, &ExplorerButton, "Explorer", 376, 57, "エクスプローラー", true, "explorer", false,
         Qt::CTRL | Qt::SHIFT | Qt::Key_O},
        {&OptionsAction, &OptionsButton, "Options", 432, 57, "オプション", true, "options", true,
         Qt::CTRL | Qt::Key_Comma},
        {&HelpAction, &HelpButton, "Help", 488, 57, "ヘルプ", true, "help", true, Qt::Key_F1},
        {&ExitAction, &ExitButton, "Exit", 544, 57, "終了", true, "exit", true, Qt::CTRL | Qt::Key_Q},
    };
    for (const ButtonDesign& d : buttons) {
        auto* a = new QAction(this);
        a->setObjectName(QString::fromLatin1(d.name) + "Action");
        a->setToolTip(QString::fromUtf8(d.hint));
        a->setEnabled(d.enabled);
        a->setShortcut(d.shortcut);
        const QString base = QStringLiteral(":/icons/%1").arg(QString::fromLatin1(d.icon));
        a->setIcon(SvgIcon(base + ".svg", d.disabledLook ? base + "_disabled.svg" : QString()));
        auto* b = new QToolButton(strip);
        b->setObjectName(QString::fromLatin1(d.name) + "Button");
        b->setGeometry(d.left, 0, d.width, 21);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setIconSize(QSize(16, 16));
        // The button shows the action's icon, hint and enabled state, and a click triggers it.
        b->setDefaultAction(a);
        *d.action = a;
        *d.button = b;
    }
    // However narrow the window, all six buttons stay on the strip.
    ToolStrip->setMinimumWidth(ExitButton->geometry().right() + 1);
    // F1 is the window's own: it opens the help at the focused control's context (keyPressEvent).
    // The help button's action names the key for its hint but never takes it.
    HelpAction->setShortcutContext(Qt::WidgetShortcut);
}

void TMain::BuildLists(QWidget* area) {
    auto* grid = new QGridLayout(area);
    grid->setContentsMargins(0, 0, 0, 0);
    LVL = new ListView(ContentsColumns(), 1, 9, area);
    LVL->setObjectName("LVL");
    LVF = new ListView(ArchiveListColumns(), 0, 8, area);
    LVF->setObjectName("LVF");
    // Both fill the same place; LVF lies on top, so hiding it reveals LVL.
    grid->addWidget(LVL, 0, 0);
    grid->addWidget(LVF, 0, 0);
    LVF->raise();
    // The list behind the other takes no focus, so Tab goes only to the list on screen.
    LVL->setFocusPolicy(Qt::NoFocus);
    LVL->header()->setSectionsClickable(true);
    // Shown once an archive that holds folders is listed.
    LVL->ShowColumn(kFolderColumn, false);
    LVF->SetListFont(DesignFont(kListFace, 13, true),
                     ReadableOn(QColor(0x00, 0x00, 0x80), LVF->palette().color(QPalette::Base)));
    LVL->SetListFont(DesignFont(kListFace, 13, true),
                     ReadableOn(QColor(0x00, 0x80, 0x00), LVL->palette().color(QPalette::Base)));
}

void TMain::BuildStatusBar() {
    SB = statusBar();
    SB->setObjectName("SB");
    SB->setFont(DesignFont(kUiFace, 12, true));
    const int widths[5] = {70, 190, 186, 96, 50};
    const char* texts[5] = {"1234/1234", "ﾌｧｲﾙ 1234567890/1234567890", "圧縮 1234567890/1234567890", "率 123.0/123.0",
                            ""};
    const std::vector<StatusTexts> likely = LikelyWidestStatusTexts();
    for (int i = 0; i < 5; ++i) {
        auto* panel = new PanelLabel(QString::fromUtf8(texts[i]), SB);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setTextFormat(Qt::PlainText);
        // Blanks in the formats line the numbers up; they are shown as they are.
        panel->setWordWrap(false);
        panel->baseWidth = widths[i];
        for (const std::string& t : likely[static_cast<std::size_t>(i)])
            panel->baseWidth = std::max(panel->baseWidth, panel->WidthFor(QString::fromStdString(t)));
        panel->setFixedWidth(panel->baseWidth);
        SB->addWidget(panel);
        SBPanels[static_cast<std::size_t>(i)] = panel;
    }
    // The status bar's own layout does not hold the window wide: without this a narrow window
    // lays the panels over one another. No size grip: the window's edges resize it, and the
    // panels side by side fill the bar without one.
    SB->setSizeGripEnabled(false);
    SB->setMinimumWidth(SB->sizeHint().width());
}

void TMain::FitPanel(int i) {
    auto* panel = static_cast<PanelLabel*>(SBPanels[static_cast<std::size_t>(i)]);
    // A text beyond the likely ones widens its panel, and the window with it, rather than lose digits.
    const int want = std::max(panel->baseWidth, panel->WidthFor(panel->text()));
    const int before = panel->minimumWidth();
    if (want == before) return;
    panel->setFixedWidth(want);
    // The bar's own size hint follows only once its layout has run again.
    SB->setMinimumWidth(SB->minimumWidth() + want - before);
}

void TMain::ConnectHandlers() {
    connect(ExtractAction, &QAction::triggered, this, &TMain::RunExtraction);
    connect(RemoveAction, &QAction::triggered, this, &TMain::RemoveSelected);
    connect(OpenAction, &QAction::triggered, this, &TMain::OpenArchives);
    connect(ExplorerAction, &QAction::triggered, this, &TMain::OpenFileManager);
    connect(OptionsAction, &QAction::triggered, this, &TMain::OpenOptions);
    connect(HelpAction, &QAction::triggered, this, &TMain::OpenHelp);
    connect(ExitAction, &QAction::triggered, this, &TMain::CloseOrHide);

    // Every menu item, and the menu's opening, leaves the button hints up to date.
    connect(TrayIcon->ShowHideItem, &QAction::triggered, this, &TMain::TrayDoubleClick);
    connect(TrayIcon->OpenItem, &QAction::triggered, this, &TMain::OpenArchives);
    connect(TrayIcon->OptionsItem, &QAction::triggered, this, &TMain::OpenOptions);
    connect(TrayIcon->ExitItem, &QAction::triggered, this, &TMain::close);
    for (QAction* item : TrayIcon->Menu->actions()) connect(item, &QAction::triggered, this, &TMain::UpdateModeHints);
    connect(TrayIcon->Menu, &QMenu::aboutToShow, this, &TMain::UpdateModeHints);
    connect(TrayIcon, &NotificationIcon::DoubleClicked, this, &TMain::TrayDoubleClick);

    connect(CB, &QComboBox::activated, this, [this](int) { CBChange(); });
    for (ListView* lv : {LVF, LVL}) {
        connect(lv, &ListView::MouseUp, this, &TMain::LVMouseUp);
        connect(lv, &ListView::KeyUp, this, &TMain::LVKeyUp);
        connect(lv, &ListView::DblClick, this, &TMain::LVDblClick);
    }
    // Only the contents list sorts; the archive list's headers do nothing.
    connect(LVL, &ListView::ColumnClick, this, &TMain::LVColumnClick);
    SetUpDragOut();
}

// --- Placement -------------------------------------------------------------------------------

std::function<QMargins(const QWidget*)> TMain::FrameMarginsOf = [](const QWidget* w) {
    const QWindow* handle = w->windowHandle();
    return handle ? handle->frameMargins() : QMargins();
};

QMargins TMain::FrameMargins() const {
    const QMargins reported = FrameMarginsOf(this);
    // Shown and framed: the frame as it is. Hidden (an unmapped window has no frame), or shown but
    // not framed yet: the frame it had when it was last seen.
    if (isVisible() && !reported.isNull()) {
        knownMargins_ = reported;
        return reported;
    }
    return knownMargins_.isNull() ? reported : knownMargins_;
}

QRect TMain::FrameRect() const {
    // A maximised window keeps the geometry it returns to; that is the one worth remembering.
    const QRect client = isMaximized() || isFullScreen() ? normalGeometry() : geometry();
    return FrameRectFor(client, FrameMargins());
}

namespace {
QRect ClientFor(const QRect& frame, const QMargins& margins, bool sized, const QSize& clientSize) {
    if (sized) return ClientRectFor(frame, margins);
    return QRect(frame.topLeft() + QPoint(margins.left(), margins.top()), clientSize);
}
}  // namespace

void TMain::PlaceFrame(const QRect& frame, bool sized) {
    std::vector<QRect> screens;
    for (const QScreen* s : QGuiApplication::screens()) screens.push_back(s->availableGeometry());
    const QRect onScreen = PulledOntoScreens(frame, screens);
    assumedMargins_ = FrameMargins();
    setGeometry(ClientFor(onScreen, assumedMargins_, sized, size()));
    // Before its first mapping the window manager has not yet framed the window, and the frame
    // may arrive without moving the client area at all: for a short while the frame is looked at
    // again, and the window placed once more when it differs from the one assumed. Only for that
    // while, so that the user's own moves are never undone.
    wantedFrame_ = onScreen;
    wantedSized_ = sized;
    const int placement = ++placement_;
    for (int ms = 25; ms <= 3000; ms *= 2)
        QTimer::singleShot(ms, this, [this, placement] {
            if (placement == placement_) PlaceAgainWhenFramed();
        });
    QTimer::singleShot(3000, this, [this, placement] {
        if (placement == placement_) wantedFrame_ = QRect();
    });
}

void TMain::PlaceAgainWhenFramed() {
    const QMargins margins = FrameMargins();  // noted while the window is framed, for its hiding
    if (wantedFrame_.isNull()) return;
    if (margins == assumedMargins_) return;
    assumedMargins_ = margins;
    setGeometry(ClientFor(wantedFrame_, margins, wantedSized_, size()));
}

void TMain::setVisible(bool visible) {
    if (!visible && isVisible()) FrameMargins();
    QMainWindow::setVisible(visible);
}

void TMain::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    PlaceAgainWhenFramed();
}

void TMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // The desktop switched between light and dark: the list texts are drawn afresh for the new
    // background.
    // The lists get the new palette after the window does: drawn once they have it.
    if (event->type() == QEvent::PaletteChange && LVF && LVL)
        QTimer::singleShot(0, this, [this] { ApplyListFonts(OptData); });
}
