#pragma once
// The settings record: 940 bytes, the whole content of "Tovra2.Dat" (SettingsPlace.h says where). Files
// written by earlier installations must keep loading, so the layout is fixed to the byte.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

static_assert(std::endian::native == std::endian::little, "the settings record is stored little-endian as is");

enum DestMode : std::int32_t { dmEachTime = 0, dmOnce = 1, dmCurrent = 2, dmFixed = 3 };

enum FontStyleBits : std::uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

struct TOptFont {
    char Name[204];
    std::int32_t Color;  // 0x00BBGGRR
    std::int32_t Size;   // points
    std::uint8_t Style;  // FontStyleBits
    std::uint8_t Reserved[3];
};

struct TOptData {
    std::int32_t FolMode;
    std::uint8_t MakeDir;
    char FixedDir[403];
    std::uint8_t KeepPos;
    std::uint8_t Reserved1[3];
    std::int32_t Top;
    std::int32_t Left;
    std::uint8_t KeepSize;
    std::uint8_t Reserved2[3];
    std::int32_t Width;
    std::int32_t Height;
    std::uint8_t KeepCols;
    std::uint8_t Reserved3[3];
    std::int32_t LVFCols[8];
    std::int32_t LVLCols[8];
    std::uint8_t Resident;
    std::uint8_t HideAtStart;
    std::uint8_t Reserved4[2];
    std::uint8_t DelAfter;
    std::uint8_t ExitAfter;
    std::uint8_t ShowAfter;
    std::uint8_t Reserved5;
    TOptFont LVFFont;
    TOptFont LVLFont;
};

static_assert(sizeof(TOptFont) == 216);
static_assert(offsetof(TOptFont, Color) == 204 && offsetof(TOptFont, Size) == 208 && offsetof(TOptFont, Style) == 212);
static_assert(sizeof(TOptData) == 940);
static_assert(offsetof(TOptData, MakeDir) == 4 && offsetof(TOptData, FixedDir) == 5);
static_assert(offsetof(TOptData, KeepPos) == 408 && offsetof(TOptData, Top) == 412 && offsetof(TOptData, Left) == 416);
static_assert(offsetof(TOptData, KeepSize) == 420 && offsetof(TOptData, Width) == 424 &&
              offsetof(TOptData, Height) == 428);
static_assert(offsetof(TOptData, KeepCols) == 432 && offsetof(TOptData, LVFCols) == 436 &&
              offsetof(TOptData, LVLCols) == 468);
static_assert(offsetof(TOptData, Resident) == 500 && offsetof(TOptData, HideAtStart) == 501);
static_assert(offsetof(TOptData, DelAfter) == 504 && offsetof(TOptData, ExitAfter) == 505 &&
              offsetof(TOptData, ShowAfter) == 506);
static_assert(offsetof(TOptData, LVFFont) == 508 && offsetof(TOptData, LVLFont) == 724);

constexpr std::int32_t clNavy = 0x00800000;
constexpr std::int32_t clGreen = 0x00008000;
// The fixed-pitch gothic face both lists use by default: full-width ＭＳ, a half-width blank, ゴシック.
inline constexpr const char* kDefaultListFont = "ＭＳ ゴシック";
inline constexpr const char* kSettingsFileName = "Tovra2.Dat";

// A flag counts as on only when its byte is exactly 1.
inline bool IsOn(std::uint8_t flag) { return flag == 1; }

// A stored text, read up to its NUL or to the end of its field when a file has none.
std::string FieldText(const char* field, std::size_t size);
void SetFieldText(char* field, std::size_t size, const std::string& text);
template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
    return FieldText(field, N);
}
template <std::size_t N>
void SetFieldText(char (&field)[N], const std::string& text) {
    SetFieldText(field, N, text);
}

TOptData DefaultOptions();

// The settings file of a program in `exeDir`: beside it, or in the user's configuration folder
// when the program is installed, or its folder is not writable and holds none (see
// SettingsPlace.h). Empty when there is no place for it.
std::string SettingsFilePath(const std::string& exeDir);

// Fills `record` from the settings file when it is a regular file holding exactly one record;
// otherwise with the defaults. True when the record came from the file.
bool LoadOptions(TOptData& record, const std::string& exeDir);

// Replaces the settings file with `record`. The new file is written beside the old one and
// renamed over it only when complete, so a crash or a full disk never leaves a cut-short file.
// A read-only settings file is left alone and the save fails. A symbolic link is saved through to
// the file it names; the old file's owner and group are kept where the system allows. True when
// the file was written; otherwise `reason` (when given) says why, in Japanese.
bool SaveOptions(const TOptData& record, const std::string& exeDir, std::string* reason = nullptr);

// Why a save failed when the settings file carries the read-only mark.
inline constexpr const char* kReadOnlyReason = "設定ファイルが読み取り専用です";
// Whether the user is to be told now that the settings file of `exeDir` is read-only. He made it
// so on purpose: he hears of it once a run at most, and never again for the same file (the same
// device, inode and modification time), which is remembered in StateFolder()'s "notices", not in
// the record. Asking counts as telling: the first answer true is the only one.
bool ReadOnlyNoticeDue(const std::string& exeDir);

// What the user is told when a save failed: where the file was to go, and why not.
inline constexpr const char* kSaveFailedCaption = "【保存エラー】";
std::string SaveFailedText(const std::string& exeDir, const std::string& reason);

// As SaveOptions for the file at `path`, with a hook run after the new file is complete and before
// it replaces the old one; the hook returning false abandons the save (tests inject failures
// through it).
bool SaveOptionsTo(const TOptData& record, const std::string& path, const std::function<bool()>& beforeRename,
                   std::string* reason = nullptr);
