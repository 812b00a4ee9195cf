#include "viewer/TovraDisp.h"

#include <iconv.h>
#include <uchardet.h>

#include <QAbstractTextDocumentLayout>
#include <QActionGroup>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QScreen>
#include <QStatusBar>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "archive/TArcDll.h"
#include "platform/Contrast.h"
#include "platform/Prompts.h"
#include "settings/TovraOpti.h"

TDisp* Disp = nullptr;

namespace {
constexpr const char* kUiFace = "ＭＳ Ｐゴシック";
constexpr const char* kFixedFace = "ＭＳ ゴシック";

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The iconv names of the encodings read through iconv: Microsoft's variants, which old Japanese
// text from Windows uses (①, ㈱ ...); ISO-2022-JP-3 also reads half-width kana (ESC ( I).
constexpr const char* kCp932 = "CP932";
constexpr const char* kEucJp = "EUC-JP-MS";
constexpr const char* kJis = "ISO-2022-JP-3";

QString FromIconv(const std::string& bytes, const char* encoding) {
    iconv_t cd = iconv_open("UTF-8", encoding);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    std::string out;
    out.reserve(bytes.size() * 3 / 2 + 16);
    char buffer[4096];
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char* o = buffer;
        std::size_t oLeft = sizeof buffer;
        const std::size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buffer, static_cast<std::size_t>(o - buffer));
        if (r != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) continue;
        // A byte that starts no character (or a character cut off at the end): shown as the
        // replacement character, and reading goes on with the next byte.
        out += "\xEF\xBF\xBD";
        ++in;
        --inLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return QString::fromUtf8(out.data(), static_cast<qsizetype>(out.size()));
}

// Whether all of `bytes` reads as `encoding`, nothing left over.
bool ReadsCleanly(const std::string& bytes, const char* encoding) {
    iconv_t cd = iconv_open("UTF-8", encoding);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    char buffer[4096];
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    bool clean = true;
    while (inLeft > 0) {
        char* o = buffer;
        std::size_t oLeft = sizeof buffer;
        if (iconv(cd, &in, &inLeft, &o, &oLeft) != static_cast<std::size_t>(-1)) break;
        if (errno != E2BIG) {
            clean = false;
            break;
        }
    }
    iconv_close(cd);
    return clean;
}

// UTF-16 without a byte-order mark, as text with Latin letters, digits or line breaks has it:
// many zero bytes on one side of each pair and hardly any on the other. 0: no, 1: little-endian,
// 2: big-endian.
int Utf16Without(const std::string& bytes) {
    if (bytes.size() < 2 || bytes.size() % 2) return 0;
    std::size_t even = 0, odd = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] == '\0') ++(i % 2 ? odd : even);
    const std::size_t pairs = bytes.size() / 2;
    if (odd * 4 >= pairs && even * 20 < pairs) return 1;
    if (even * 4 >= pairs && odd * 20 < pairs) return 2;
    return 0;
}

QString FromUtf16(const std::string& bytes) {
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    QStringDecoder::Encoding order = Utf16Without(bytes) == 2 ? QStringDecoder::Utf16BE : QStringDecoder::Utf16LE;
    std::size_t skip = 0;
    if (bytes.size() >= 2 && b(0) == 0xFF && b(1) == 0xFE) {
        order = QStringDecoder::Utf16LE;
        skip = 2;
    } else if (bytes.size() >= 2 && b(0) == 0xFE && b(1) == 0xFF) {
        order = QStringDecoder::Utf16BE;
        skip = 2;
    }
    QStringDecoder decode(order, QStringConverter::Flag::Stateless);
    return decode(QByteArrayView(bytes.data() + skip, static_cast<qsizetype>(bytes.size() - skip)));
}

enum class ButtonGlyph { Font, Print, Close };

// The buttons' pictures, drawn in the buttons' own colours.
QIcon Glyph(ButtonGlyph glyph, const QColor& color) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 2);
    p.setPen(pen);
    switch (glyph) {
        case ButtonGlyph::Font: {  // a letter
            QFont f(QStringLiteral("serif"));
            f.setPixelSize(15);
            f.setBold(true);
            p.setFont(f);
            p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("A"));
            break;
        }
        case ButtonGlyph::Print: {  // a printer with a sheet
            p.setPen(QPen(color, 1.2));
            p.setBrush(Qt::white);
            p.drawRect(QRectF(4.5, 1.5, 7, 5));
            p.setBrush(color);
            p.drawRoundedRect(QRectF(1.5, 6.5, 13, 6), 1.5, 1.5);
            p.setBrush(Qt::white);
            p.drawRect(QRectF(4.5, 10.5, 7, 4));
            break;
        }
        case ButtonGlyph::Close:  // a cross
            p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
            p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
            break;
    }
    p.end();
    return QIcon(pm);
}
}  // namespace

TextEncoding DetectTextEncoding(const std::string& bytes) {
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return TextEncoding::Utf8;
    if (bytes.size() >= 2 && ((b(0) == 0xFF && b(1) == 0xFE) || (b(0) == 0xFE && b(1) == 0xFF)))
        return TextEncoding::Utf16;
    if (Utf16Without(bytes)) return TextEncoding::Utf16;
    if (IsValidUtf8(bytes)) {
        // ISO-2022-JP is 7-bit text; its escapes into JIS X 0208 or half-width kana tell it.
        for (const char* escape : {"\x1B$B", "\x1B$@", "\x1B(I", "\x1B$(Q", "\x1B$(O"})
            if (bytes.find(escape) != std::string::npos) return TextEncoding::Jis;
        return TextEncoding::Utf8;
    }
    std::string answer;
    if (uchardet_t ud = uchardet_new()) {
        if (uchardet_handle_data(ud, bytes.data(), bytes.size()) == 0) {
            uchardet_data_end(ud);
            if (const char* a = uchardet_get_charset(ud)) answer = a;
        }
        uchardet_delete(ud);
    }
    if (answer.rfind("UTF-16", 0) == 0) return TextEncoding::Utf16;
    // Short kana text in EUC-JP often reads as CP932 too; CP932 is by far the commoner then.
    if (ReadsCleanly(bytes, kCp932)) return TextEncoding::ShiftJis;
    // EUC-JP when uchardet says so, or when nothing else but EUC-JP fits. Its high bytes are
    // 0x8E, 0x8F and 0xA1..0xFE; iconv would take the others as C1 controls.
    const bool eucBytes = std::all_of(bytes.begin(), bytes.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x80 || u == 0x8E || u == 0x8F || (u >= 0xA1 && u <= 0xFE);
    });
    if (answer == "EUC-JP" || (answer != "SHIFT_JIS" && eucBytes && ReadsCleanly(bytes, kEucJp)))
        return TextEncoding::EucJp;
    return TextEncoding::ShiftJis;
}

QString DecodeMemberText(const std::string& bytes, TextEncoding encoding) {
    if (encoding == TextEncoding::Auto) encoding = DetectTextEncoding(bytes);
    switch (encoding) {
        case TextEncoding::Utf8: {
            const std::size_t skip = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
            return QString::fromUtf8(bytes.data() + skip, static_cast<qsizetype>(bytes.size() - skip));
        }
        case TextEncoding::Utf16:
            return FromUtf16(bytes);
        case TextEncoding::EucJp:
            return FromIconv(bytes, kEucJp);
        case TextEncoding::Jis:
            return FromIconv(bytes, kJis);
        default:
            return FromIconv(bytes, kCp932);
    }
}

QString LimitMemoText(const QString& text, qsizetype limit) {
    if (text.size() <= limit) return text;
    qsizetype keep = limit;
    if (keep > 0 && text.at(keep - 1).isHighSurrogate()) --keep;
    return text.left(keep);
}

PrintPlan PaginateLines(int lineCount, int lineHeight, int pageHeight) {
    PrintPlan plan;
    plan.lines.reserve(static_cast<std::size_t>(lineCount > 0 ? lineCount : 0));
    int page = 0, row = 0;
    for (int i = 0; i < lineCount; ++i) {
        plan.lines.push_back({page, row});
        // 64-bit: a huge printer font times a row must not wrap around into "still fits".
        if ((static_cast<long long>(row) + 2) * lineHeight < pageHeight) {
            ++row;
        } else {
            ++page;
            row = 0;
        }
    }
    plan.pages = page + 1;
    return plan;
}

// ---------------------------------------------------------------------------------------------

TDisp::TDisp(const TArcDll::KindLibrary& library, std::string archivePath, std::string memberName, Prompts& prompts,
             QWidget* parent, std::optional<TArcDll::Printed> printed)
    : QWidget(parent, Qt::Window),
      ArchivePath(std::move(archivePath)),
      MemberName(std::move(memberName)),
      library_(library),
      prompts_(prompts),
      printed_(std::move(printed)) {
    setAttribute(Qt::WA_DeleteOnClose);
    BuildForm();
    Disp = this;
}

TDisp::~TDisp() {
    if (Disp == this) Disp = nullptr;
}

void TDisp::BuildForm() {
    setWindowTitle(QStringLiteral("【%s】の表示"));
    resize(581, 380);
    setFont(DesignFont(kUiFace, 12, false));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Panel1 = new QWidget(this);
    Panel1->setFixedHeight(21);
    layout->addWidget(Panel1);
    struct Spec {
        QToolButton*& field;
        const char* name;
        int left;
        const char* hint;
        QColor color;
        ButtonGlyph glyph;
        void (TDisp::*action)();
    };
    const Spec buttons[] = {
        {FontButton, "FontButton", 0, "文字の変更", QColor(0x00, 0x00, 0xFF), ButtonGlyph::Font, &TDisp::ChangeFont},
        {PrintButton, "PrintButton", 56, "印刷", QColor(0x00, 0x00, 0xFF), ButtonGlyph::Print, &TDisp::Print},
        {CloseButton, "CloseButton", 112, "閉じる", QColor(0xFF, 0x00, 0x00), ButtonGlyph::Close, &TDisp::CloseView},
    };
    for (const Spec& b : buttons) {
        auto* button = new QToolButton(Panel1);
        button->setObjectName(QString::fromLatin1(b.name));
        b.field = button;
        button->setGeometry(b.left, 0, 57, 21);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);  // the memo keeps the keyboard
        button->setToolTip(QString::fromUtf8(b.hint));
        button->setFont(DesignFont(kFixedFace, 16, true));
        QPalette p = button->palette();
        p.setColor(QPalette::ButtonText, b.color);
        button->setPalette(p);
        button->setIcon(Glyph(b.glyph, b.color));
        button->setIconSize(QSize(16, 16));
        connect(button, &QToolButton::clicked, this, b.action);
    }

    Memo = new QPlainTextEdit(this);
    Memo->setReadOnly(true);
    // Read-only, yet the caret still moves, scrolls and selects for copying.
    Memo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->setFont(DesignFont(kFixedFace, 16, false));
    SetTextColor(Qt::black);
    Memo->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Memo, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = BuildContextMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(Memo->viewport()->mapToGlobal(at));
    });
    layout->addWidget(Memo, 1);

    SB = new QStatusBar(this);
    SBPanel = new QLabel(SB);
    SB->addWidget(SBPanel, 1);
    SBNote = new QLabel(SB);
    SB->addPermanentWidget(SBNote);
    layout->addWidget(SB);

    // The form sees every key before the memo does.
    installEventFilter(this);
    Memo->installEventFilter(this);
    Memo->viewport()->installEventFilter(this);
    setFocusProxy(Memo);
}

void TDisp::setVisible(bool visible) {
    if (visible && !shown_) {
        shown_ = true;
        if (!FormShow()) {
            // Nothing to show: the window goes away without ever appearing.
            close();
            return;
        }
        if (FramePosition) {
            move(*FramePosition);
        } else if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
            QRect r = frameGeometry();
            r.moveCenter(s->availableGeometry().center());
            move(r.topLeft());
        }
    }
    QWidget::setVisible(visible);
}

bool TDisp::FormShow() {
    setWindowTitle(QStringLiteral("【") + Q(MemberName) + QStringLiteral("】の表示"));
    SBPanel->setText(Q(ArchivePath));
    Memo->clear();
    SBNote->clear();
    TArcDll::Printed printed;
    if (printed_) {
        printed = std::move(*printed_);
        printed_.reset();
    } else {
        // Through this archive's own library, whatever kind was selected since.
        printed = library_.PrintMemberResult(ArchivePath, MemberName);
    }
    if (printed.Text.empty()) return false;
    bytes_ = std::move(printed.Text);
    chosen_ = TextEncoding::Auto;
    const bool cut = ShowText();
    // The library hands over at most its buffer's worth, and the memo holds at most its limit.
    constexpr int kBufferFull = 12;
    if (printed.Result == kBufferFull || cut)
        SBNote->setText(QStringLiteral("大きいファイルのため、先頭の %1 バイトだけを表示しています")
                            .arg(QLocale(QLocale::English).toString(static_cast<qlonglong>(bytes_.size()))));
    return true;
}

bool TDisp::ShowText() {
    shownEncoding_ = chosen_ == TextEncoding::Auto ? DetectTextEncoding(bytes_) : chosen_;
    const QString text = DecodeMemberText(bytes_, shownEncoding_);
    Memo->setPlainText(LimitMemoText(text, kMemoLimit));
    return text.size() > kMemoLimit;
}

void TDisp::ReadAs(TextEncoding encoding) {
    chosen_ = encoding;
    ShowText();
}

QMenu* TDisp::BuildContextMenu() {
    QMenu* menu = Memo->createStandardContextMenu();
    menu->addSeparator();
    auto* group = new QActionGroup(menu);
    const std::pair<const char*, TextEncoding> choices[] = {
        {"自動判別", TextEncoding::Auto}, {"Shift_JIS", TextEncoding::ShiftJis}, {"EUC-JP", TextEncoding::EucJp},
        {"JIS", TextEncoding::Jis},       {"UTF-8", TextEncoding::Utf8},         {"UTF-16", TextEncoding::Utf16},
    };
    for (const auto& [label, encoding] : choices) {
        QAction* a = menu->addAction(QString::fromUtf8(label));
        a->setCheckable(true);
        a->setChecked(encoding == chosen_);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, e = encoding] { ReadAs(e); });
    }
    return menu;
}

void TDisp::closeEvent(QCloseEvent* event) {
    if (Disp == this) Disp = nullptr;
    QWidget::closeEvent(event);
}

void TDisp::CloseView() { close(); }

void TDisp::FormKeyPress(QChar key) {
    const QChar upper = key.toUpper();
    if (upper == QChar(27) || upper == u'E' || upper == u'Q') {
        close();
    } else if (upper == u'F' || upper == u'M') {
        ChangeFont();
    } else if (upper == u'I' || upper == u'P') {
        Print();
    }
}

bool TDisp::KeyPreview(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        FormKeyPress(QChar(27));
        return true;
    }
    // Shortcuts (copy, select all, Ctrl+Home ...) and keys without a character (arrows, pages)
    // go on to the memo; so does Tab, which moves the focus.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) return false;
    const QString text = event->text();
    if (text.isEmpty()) return false;
    FormKeyPress(text.at(0));
    return true;  // no typed character ever reaches the memo
}

bool TDisp::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && KeyPreview(static_cast<QKeyEvent*>(event))) return true;
    return QWidget::eventFilter(watched, event);
}

void TDisp::ChangeFont() {
    const QFont current = PrintFont();
    FontChoice choice;
    choice.Name = current.family().toStdString();
    choice.Size = static_cast<std::int32_t>(std::lround(current.pointSizeF()));
    choice.Style = static_cast<std::uint8_t>((current.bold() ? 1 : 0) | (current.italic() ? 2 : 0) |
                                             (current.underline() ? 4 : 0) | (current.strikeOut() ? 8 : 0));
    choice.Color = BgrOfColor(textColor_);
    if (!prompts_.ChooseFont(this, choice)) return;
    Memo->setFont(FontOfChoice(choice));
    SetTextColor(ColorOfBgr(choice.Color));
}

void TDisp::SetTextColor(const QColor& color) {
    textColor_ = color;
    // On a dark desktop palette a dark text colour is drawn lighter; paper gets the colour itself.
    QPalette p = Memo->palette();
    const QColor shown = ReadableOn(color, p.color(QPalette::Base));
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) p.setColor(g, QPalette::Text, shown);
    Memo->setPalette(p);
}

QFont TDisp::PrintFont() const {
    QFont f = Memo->font();
    if (f.pointSizeF() <= 0) f.setPointSizeF(f.pixelSize() * 72.0 / Memo->logicalDpiY());
    return f;
}

std::vector<QString> TDisp::MemoLines() const {
    std::vector<QString> lines;
    QAbstractTextDocumentLayout* layout = Memo->document()->documentLayout();
    for (QTextBlock block = Memo->document()->begin(); block.isValid(); block = block.next()) {
        layout->blockBoundingRect(block);  // lays the block out if the memo has not yet done so
        const QTextLayout* tl = block.layout();
        const QString text = block.text();
        if (!tl || tl->lineCount() == 0) {
            lines.push_back(text);
            continue;
        }
        for (int i = 0; i < tl->lineCount(); ++i) {
            const QTextLine line = tl->lineAt(i);
            lines.push_back(text.mid(line.textStart(), line.textLength()));
        }
    }
    // A text that ends with a line break has no further line: nothing after it is printed.
    if (!lines.empty() && lines.back().isEmpty()) lines.pop_back();
    return lines;
}

void TDisp::Print() {
    QPrinter printer(QPrinter::HighResolution);  // "printer pixels" are the device's own
    printer.setDocName(Q(MemberName));
    if (!prompts_.SetupPrinter(this, printer)) return;
    PrintText(printer);
}

bool TDisp::PrintText(QPrinter& printer) {
    const QFont font = PrintFont();
    printer.setDocName(Q(MemberName));
    QPainter painter;
    if (!painter.begin(&printer)) return false;  // the platform has told the user why
    painter.setFont(font);
    painter.setPen(textColor_);
    const int h = static_cast<int>(std::lround(font.pointSizeF() * printer.resolution() / 72.0));
    const int pageHeight = printer.pageLayout().paintRectPixels(printer.resolution()).height();
    const int ascent = QFontMetrics(font, &printer).ascent();
    const std::vector<QString> lines = MemoLines();
    const PrintPlan plan = PaginateLines(static_cast<int>(lines.size()), h, pageHeight);
    int page = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        while (page < plan.lines[i].page) {
            printer.newPage();
            ++page;
        }
        painter.drawText(QPoint(kTextX, plan.lines[i].row * h + ascent), lines[i]);
    }
    while (page < plan.pages - 1) {
        printer.newPage();
        ++page;
    }
    return painter.end();
}
