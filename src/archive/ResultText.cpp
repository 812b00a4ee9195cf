#include "archive/ResultText.h"

#include <algorithm>
#include <array>

#include "archive/ArcKinds.h"
#include "archive/TArcDll.h"
#include "archiver.h"

namespace {
struct LibraryReason {
    int Code;
    const char* Text;
};
// Every result code of archiver.h with what it tells the user, in the order of the codes.
constexpr std::array<LibraryReason, ARCHIVER_RESULT_COUNT> kReasons{{
    {ARCHIVER_OK, ""},
    {ARCHIVER_BAD_COMMAND, "ライブラリへの命令が正しくありません"},
    {ARCHIVER_CANNOT_OPEN, "書庫を開けないか、読めません"},
    {ARCHIVER_BAD_FORMAT, "書庫の形式が違うか、ヘッダーが壊れています"},
    {ARCHIVER_NO_MATCH, "指定したファイルが書庫の中にありません"},
    {ARCHIVER_UNSAFE_PATH,
     "解凍先の外やリンクの先へ書き出す名前か、デバイスなどの特殊ファイルのため、書き出しませんでした"},
    {ARCHIVER_UNSUPPORTED, "この圧縮方式には対応していません"},
    {ARCHIVER_ENCRYPTED, "暗号化されています（パスワードが必要です）"},
    {ARCHIVER_BAD_DATA, "データが壊れています（CRC またはサイズが合いません）"},
    {ARCHIVER_CANNOT_WRITE, "書き込めません（空き容量か書き込み権限を確かめてください）"},
    {ARCHIVER_MISSING_PART, "分割書庫の続きが見つかりません"},
    {ARCHIVER_BAD_DESTINATION, "解凍先フォルダが正しくないか、作れません"},
    {ARCHIVER_BUFFER_TOO_SMALL, "大きすぎて、全部は受け取れませんでした"},
    {ARCHIVER_INTERNAL, "メモリ不足などの内部エラーです"},
    {ARCHIVER_CANCELLED, "中止しました"},
    {ARCHIVER_WRONG_PASSWORD, "パスワードが違います"},
    {ARCHIVER_RECOVERED, "書庫の管理情報が壊れていたため、読み直して解凍しました（壊れた書庫は削除しません）"},
}};

constexpr bool InCodeOrder() {
    for (std::size_t i = 0; i < kReasons.size(); ++i)
        if (kReasons[i].Code != static_cast<int>(i)) return false;
    return true;
}
static_assert(InCodeOrder(), "kReasons is looked up by code");
}  // namespace

std::string ResultReason(int code) {
    if (code >= 0 && static_cast<std::size_t>(code) < kReasons.size())
        return kReasons[static_cast<std::size_t>(code)].Text;
    if (code == TArcDll::kNoLibrary) return "ライブラリか、その命令が見つかりません";
    if (code == TArcDll::kNoCommand) return "この種類の書庫には、その命令がありません";
    return "不明なエラーです（コード " + std::to_string(code) + "）";
}

std::string EmptyPrintReason(std::int32_t kind, int result, const std::string& libraryLine, std::int64_t memberSize) {
    if (result == TArcDll::kNoCommand) {
        const ArcKindRow* row = KindRow(kind);
        return std::string(row ? row->Name : "") +
               " 書庫のファイルは表示できません（ライブラリに表示の命令がありません）";
    }
    if (result != 0) {
        std::string reason = ResultReason(result);
        if (!libraryLine.empty()) reason += "：" + libraryLine;
        return reason;
    }
    if (memberSize > 0) return "先頭のバイトが 0 のバイナリーファイルのため、テキストとして表示できません";
    return "ファイルの中身が空です";
}

std::string OutputLines(std::string_view output, int maxLines) {
    std::string out;
    int shown = 0, more = 0;
    while (!output.empty()) {
        const std::size_t end = std::min(output.find('\n'), output.size());
        std::string_view line = output.substr(0, end);
        output.remove_prefix(std::min(end + 1, output.size()));
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (line.empty()) continue;
        if (shown < maxLines) {
            if (!out.empty()) out += '\n';
            out += line;
            ++shown;
        } else {
            ++more;
        }
    }
    if (more > 0) out += "\n…ほか " + std::to_string(more) + " 行";
    return out;
}
