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

// UTF-16 without a byte-order mark, as text with Latin letters, digits or line breaks has it. A
// whole text has an even length; one cut by the print buffer may end on half a pair.
bool Utf16Without(const std::string& bytes, bool cut) {
    if (bytes.size() < 2 || (bytes.size() % 2 && !cut)) return false;
    return arc::Utf16Unmarked(bytes) != arc::Utf16Order::None;
}

// Big-endian when the mark says so, or when there is no mark and the zero bytes lead each pair;
// little-endian otherwise, as Windows writes it.
bool Utf16BigEndian(const std::string& bytes) { return arc::Utf16OrderOf(bytes) == arc::Utf16Order::Big; }

QString FromUtf16(const std::string& bytes) {
    const bool big = Utf16BigEndian(bytes);
    const std::size_t skip = arc::Utf16Mark(bytes) != arc::Utf16Order::None ? 2 : 0;
    QStringDecoder decode(big ? QStringDecoder::Utf16BE : QStringDecoder::Utf16LE, QStringConverter::Flag::Stateless);
    return decode(QByteArrayView(bytes.data() + skip, static_cast<qsizetype>(bytes.size() - skip)));
}

// The memo. Unwrapped, its lines do not depend on its width, yet a plain text edit lays every
// line out again at each change of width: for a line of 640,000 characters a fifth of a second
// at every step of a resize. Unwrapped, this one only fits its scroll bars to the new size.
class MemoEdit : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    void resizeEvent(QResizeEvent* event) override {
        if (lineWrapMode() != NoWrap) {
            QPlainTextEdit::resizeEvent(event);
            return;
        }
        QAbstractScrollArea::resizeEvent(event);
        QAbstractTextDocumentLayout* layout = document()->documentLayout();
        emit layout->documentSizeChanged(layout->documentSize());
    }
};

// A status bar text that gives way: where the bar is too narrow for it, it is drawn shortened
// with "…" (the whole text in its tooltip) rather than widening the window. text() stays whole.
class ElidedLabel : public QLabel {
public:
    ElidedLabel(Qt::TextElideMode mode, QWidget* parent) : QLabel(parent), mode_(mode) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    QSize minimumSizeHint() const override {
        return QSize(fontMetrics().horizontalAdvance(u'…') * 4, sizeHint().height());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QRect r = contentsRect();
        p.setPen(palette().color(foregroundRole()));
        p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text(), mode_, r.width()));
    }

private:
    Qt::TextElideMode mode_;
};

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

std::size_t WholeCharacters(const std::string& bytes, TextEncoding encoding) {
    const std::size_t n = bytes.size();
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    switch (encoding) {
        case TextEncoding::Utf8: {
            // The last lead byte among the last four: its sequence must fit.
            for (std::size_t back = 1; back <= 4 && back <= n; ++back) {
                const unsigned char c = b(n - back);
                if ((c & 0xC0) == 0x80) continue;  // a continuation byte
                const std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
                return need > back && c >= 0xC2 && c <= 0xF4 ? n - back : n;
            }
            return n;
        }
        case TextEncoding::Utf16: {
            std::size_t whole = n & ~std::size_t(1);
            if (whole < 2) return whole;
            // A high surrogate waits for its low half.
            const unsigned unit = Utf16BigEndian(bytes) ? b(whole - 2) : b(whole - 1);
            if (unit >= 0xD8 && unit <= 0xDB) whole -= 2;
            return whole;
        }
        case TextEncoding::EucJp: {
            // 0x8F starts three bytes (JIS X 0212), 0x8E and 0xA1..0xFE two; the rest one.
            std::size_t i = 0;
            while (i < n) {
                const unsigned char c = b(i);
                const std::size_t len = c == 0x8F ? 3 : (c == 0x8E || (c >= 0xA1 && c <= 0xFE)) ? 2 : 1;
                if (i + len > n) return i;
                i += len;
            }
            return n;
        }
        case TextEncoding::Jis: {
            // Escapes switch between one-byte and two-byte sets; neither an escape nor a pair is
            // left half.
            bool twoBytes = false;
            std::size_t i = 0;
            while (i < n) {
                const unsigned char c = b(i);
                if (c == 0x1B) {
                    std::size_t len = 3;
                    if (i + 1 < n && b(i + 1) == '$' && i + 2 < n && b(i + 2) == '(') len = 4;
                    if (i + len > n) return i;
                    twoBytes = b(i + 1) == '$';
                    i += len;
                } else if (twoBytes && c > 0x20 && c < 0x7F) {
                    if (i + 2 > n) return i;
                    i += 2;
                } else {
                    ++i;
                }
            }
            return n;
        }
        case TextEncoding::ShiftJis:
        case TextEncoding::Auto: {
            // Trail bytes overlap lead bytes and ASCII: only a walk from the start tells them apart.
            std::size_t i = 0;
            while (i < n) {
                if (!arc::IsCp932Lead(b(i))) {
                    ++i;
                    continue;
                }
                if (i + 2 > n) return i;
                i += 2;
            }
            return n;
        }
    }
    return n;
}

TextEncoding DetectTextEncoding(const std::string& whole, bool cut) {
    // A text cut short is judged without its last character, which the cut may have split.
    std::string trimmed;
    auto judged = [&](TextEncoding e) -> const std::string& {
        if (!cut) return whole;
        trimmed = whole.substr(0, WholeCharacters(whole, e));
        return trimmed;
    };
    const std::string& bytes = whole;
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return TextEncoding::Utf8;
    if (arc::Utf16Mark(bytes) != arc::Utf16Order::None) return TextEncoding::Utf16;
    if (Utf16Without(bytes, cut)) return TextEncoding::Utf16;
    if (IsValidUtf8(judged(TextEncoding::Utf8))) {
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
    if (ReadsCleanly(judged(TextEncoding::ShiftJis), kCp932)) return TextEncoding::ShiftJis;
    // EUC-JP when uchardet says so, or when nothing else but EUC-JP fits. Its high bytes are
    // 0x8E, 0x8F and 0xA1..0xFE; iconv would take the others as C1 controls.
    const bool eucBytes = std::all_of(bytes.begin(), bytes.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x80 || u == 0x8E || u == 0x8F || (u >= 0xA1 && u <= 0xFE);
    });
    if (answer == "EUC-JP" || (answer != "SHIFT_JIS" && eucBytes && ReadsCleanly(judged(TextEncoding::EucJp), kEucJp)))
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

QString EncodingName(TextEncoding encoding, const std::string& bytes) {
    switch (encoding) {
        case TextEncoding::Auto:
            return QStringLiteral("自動判別");
        case TextEncoding::ShiftJis:
            return QStringLiteral("Shift_JIS");
        case TextEncoding::EucJp:
            return QStringLiteral("EUC-JP");
        case TextEncoding::Jis:
            return QStringLiteral("JIS");
        case TextEncoding::Utf8:
            return QStringLiteral("UTF-8");
        case TextEncoding::Utf16:
            if (bytes.empty()) return QStringLiteral("UTF-16");
            return Utf16BigEndian(bytes) ? QStringLiteral("UTF-16BE") : QStringLiteral("UTF-16LE");
    }
    return QString();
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
    // Right of the three: the encoding in use, in words, with the arrow of a menu.
    EncodingButton = new QToolButton(Panel1);
    EncodingButton->setObjectName(QStringLiteral("EncodingButton"));
    EncodingButton->setAutoRaise(true);
    EncodingButton->setFocusPolicy(Qt::NoFocus);
    EncodingButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    EncodingButton->setToolTip(QStringLiteral("文字コード（クリックで変更）"));
    EncodingButton->move(176, 0);
    connect(EncodingButton, &QToolButton::clicked, this, &TDisp::ShowEncodingMenu);

    Memo = new MemoEdit(this);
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
    SBPanel = new ElidedLabel(Qt::ElideMiddle, SB);
    SB->addWidget(SBPanel, 1);
    SBNote = new ElidedLabel(Qt::ElideRight, SB);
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
    SBPanel->setToolTip(SBPanel->text());
    Memo->clear();
    SBNote->clear();
    SBNote->setToolTip(QString());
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
    // The library hands over at most its buffer's worth: then the text's last character may be
    // cut in two, and is left out.
    printCut_ = printed.Result == ARCHIVER_BUFFER_TOO_SMALL;
    ShowText();
    return true;
}

namespace {
// The length of the longest line of `text`, counted up to `enough`.
qsizetype LongestLine(const QString& text, qsizetype enough) {
    qsizetype longest = 0, run = 0;
    for (const QChar c : text) {
        if (c == u'\n' || c == u'\r') {
            run = 0;
            continue;
        }
        longest = std::max(longest, ++run);
        if (longest > enough) break;
    }
    return longest;
}
}  // namespace

bool TDisp::ShowText() {
    shownEncoding_ = chosen_ == TextEncoding::Auto ? DetectTextEncoding(bytes_, printCut_) : chosen_;
    shownBytes_ = printCut_ ? WholeCharacters(bytes_, shownEncoding_) : bytes_.size();
    const QString text =
        DecodeMemberText(shownBytes_ == bytes_.size() ? bytes_ : bytes_.substr(0, shownBytes_), shownEncoding_);
    const QString shown = LimitMemoText(text, kMemoLimit);
    memoCut_ = text.size() > kMemoLimit;
    longLines_ = LongestLine(shown, kWrapLimit) > kWrapLimit;
    // Set before the text, so that a long line is never laid out wrapped.
    Memo->setLineWrapMode(longLines_ ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
    Memo->setPlainText(shown);
    EncodingButton->setText(EncodingName(shownEncoding_, bytes_) + QStringLiteral(" ▼"));
    EncodingButton->adjustSize();
    EncodingButton->resize(EncodingButton->width(), 21);
    UpdateNote();
    return memoCut_;
}

void TDisp::UpdateNote() {
    QStringList parts;
    if (printCut_ || memoCut_) {
        QString note = QStringLiteral("大きいファイルのため、先頭の %1 バイトだけを表示しています")
                           .arg(QLocale(QLocale::English).toString(static_cast<qulonglong>(shownBytes_)));
        // The encoding is on its button.
        if (printCut_) note += QStringLiteral("（文字の切れ目まで）");
        parts << note;
    }
    if (longLines_)
        parts << QStringLiteral("%1 文字を超える行があるため折り返していません")
                     .arg(QLocale(QLocale::English).toString(kWrapLimit));
    SBNote->setText(parts.join(QStringLiteral("。")));
    SBNote->setToolTip(SBNote->text());
}

void TDisp::ReadAs(TextEncoding encoding) {
    chosen_ = encoding;
    ShowText();
}

QMenu* TDisp::BuildContextMenu() {
    QMenu* menu = Memo->createStandardContextMenu();
    menu->addSeparator();
    AddEncodingChoices(menu);
    return menu;
}

QMenu* TDisp::BuildEncodingMenu() {
    auto* menu = new QMenu(this);
    AddEncodingChoices(menu);
    return menu;
}

void TDisp::ShowEncodingMenu() {
    if (encodingMenu_) return;  // already open
    QMenu* menu = BuildEncodingMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    encodingMenu_ = menu;
    menu->popup(EncodingButton->mapToGlobal(QPoint(0, EncodingButton->height())));
}

void TDisp::AddEncodingChoices(QMenu* menu) {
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
