/*
 * Turns a reason key and its values into the Japanese sentence a library puts in its output text.
 * The sentences sit in one constant table whose row index is the key's number, and a compile-time
 * check holds the table to that order so that a lookup needs no search. Reason picks the row and
 * replaces its numbered placeholders; WithDetail appends a technical note. SystemError joins the
 * two for an errno value: it maps the number to a key, takes that key's words and adds the
 * system's own message. Its result is often passed on as a fill of a larger reason. Nothing here
 * changes shared state, since the table is constant and each result is a new string.
 */
#include "Reasons.h"

#include <cerrno>
#include <cstring>

namespace arc {

namespace {

using W = Why;

// Every key with its words, in the order of the keys (checked below). A reason names the member
// before it ("name: reason") where it has one; the words here never repeat the name.
constexpr ReasonRow kReasons[] = {
    {W::MoreFailures, "（ほかに {1} 件の失敗）"},
    {W::Written, "書き出し済み：{1}"},
    {W::MoreWritten, "（ほかに {1} 件を書き出し済み）"},
    {W::Skipped, "上書きしませんでした：{1}"},
    {W::MoreSkipped, "（ほかに {1} 件を上書きしませんでした）"},
    {W::CancelledWritten, "中止しました（{2} 件のうち {1} 件を書き出し済み）"},
    {W::CancelledTested, "中止しました（{2} 件のうち {1} 件を検査済み）"},

    {W::NoCommandLine, "命令がありません"},
    {W::EmptyCommandLine, "命令が空です"},
    {W::QuoteNotClosed, "引用符（\"）が閉じていません"},
    {W::UnknownCommand, "知らない命令です：{1}"},
    {W::UnknownSwitch, "知らないスイッチです：{1}"},
    {W::PasswordOnlyFor, "パスワードのスイッチ -p は、表示・解凍・検査の命令にだけ使えます"},
    {W::PasswordNotTaken, "知らないスイッチ -p です（このライブラリはパスワードを受け取りません）"},
    {W::PasswordTwice, "パスワードのスイッチ -p が二つ以上あります"},
    {W::PasswordEmpty, "パスワードのスイッチ -p にパスワードがありません"},
    {W::PrintArguments, "表示の命令には、書庫とファイルを一つずつ指定します"},
    {W::ExtractArguments, "解凍の命令には、書庫と解凍先フォルダを指定します"},
    {W::TestArguments, "検査の命令には、書庫を指定します"},
    {W::DeleteArguments, "削除の命令には、書庫と一つ以上のファイルを指定します"},
    {W::NoSuchMember, "{1}: 書庫の中にありません"},
    {W::NoSuchMembers, "指定したファイルが書庫の中にありません"},

    {W::Cancelled, "中止しました"},
    {W::OutOfMemory, "メモリが足りません"},
    {W::InternalError, "内部エラーです"},
    {W::NeedsPassword, "暗号化されています（パスワードが必要です）"},
    {W::WrongPassword, "パスワードが違います"},
    {W::WrongPasswordOrDamaged, "パスワードが違うか、データが壊れています"},
    {W::NotAnArchive, "書庫ではありません"},
    {W::NotAFile, "ファイルではありません"},
    {W::InVolume, "（分割ファイル {1} の中）"},

    {W::CannotOpenArchive, "書庫 {1} を開けません：{2}"},
    {W::CannotOpenArchiveBecause, "書庫を開けません：{1}"},
    {W::NotRegularFile, "{1} は通常のファイルではありません"},
    {W::ArchiveNotRegularFile, "書庫が通常のファイルではありません"},
    {W::ReadError, "書庫を読めません"},
    {W::ArchiveChanged, "読んでいる間に書庫が変わりました"},
    {W::ArchiveChangedAt, "読んでいる間に書庫が変わりました（位置 {1} のヘッダー）"},
    {W::HeaderTooShort, "ヘッダーが短すぎます"},

    {W::PackedDataDamaged, "圧縮データが壊れています"},
    {W::CompressedEndsEarly, "圧縮データが途中で終わっています"},
    {W::DataEndsBefore, "圧縮データが途中で終わっています（元のサイズ {1} バイトに届きません）"},
    {W::DataEndsAt, "データが途中で終わっています（{2} バイトのうち {1} バイト）"},
    {W::DataLonger, "データが記録されたサイズより長くなっています"},
    {W::DataShorter, "データが記録されたサイズより短くなっています（圧縮データが壊れています）"},
    {W::DataPastEnd, "データが書庫の終わりを越えています"},
    {W::CrcMismatch, "CRC が一致しません（データが壊れています）"},
    {W::CrcMismatchValues, "CRC が一致しません（{1}、正しくは {2}）"},
    {W::StoredSizesDiffer, "無圧縮なのに、圧縮後のサイズと元のサイズが違います"},
    {W::MethodUnsupported, "圧縮方式「{1}」には対応していません"},
    {W::MethodUnknown, "知らない圧縮方式 {1} です"},
    {W::MethodUnsupportedPlain, "この圧縮方式には対応していません"},
    {W::NeedsTooMuchMemory, "展開に必要なメモリが上限を超えています"},
    {W::OutputRefused, "出力先がデータを受け取りませんでした"},
    {W::CannotWriteOutput, "出力を書き込めません"},

    {W::WriteFailed, "書き込めません：{1}"},
    {W::MoreThanSize, "ファイルのサイズより多くのデータがあります"},
    {W::EmptyName, "名前が空です"},
    {W::AbsolutePath, "絶対パスです"},
    {W::DotDotInPath, "パスに「..」があります"},
    {W::DrivePrefix, "パスにドライブ名があります"},
    {W::NulInPath, "パスに NUL 文字があります"},
    {W::UnsafeName, "危険な名前のため書き出しません：{1}"},
    {W::SpecialNotWritten, "{1}のため書き出しません（書き出すのはファイル・フォルダ・リンクだけです）"},
    {W::CharacterDevice, "キャラクターデバイス"},
    {W::BlockDevice, "ブロックデバイス"},
    {W::Fifo, "FIFO（名前付きパイプ）"},
    {W::Socket, "ソケット"},
    {W::SpecialFile, "特殊ファイル"},
    {W::NoDestination, "解凍先フォルダが指定されていません"},
    {W::DestinationNotAbsolute, "解凍先フォルダが絶対パスではありません：{1}"},
    {W::CannotCreateDestination, "解凍先フォルダ {1} を作れません：{2}"},
    {W::CannotOpenDestination, "解凍先フォルダ {1} を開けません：{2}"},
    {W::CannotOpenDestinationAgain, "解凍先フォルダを開けません：{1}"},
    {W::NameTooLong,
     "名前が長すぎます（パスの中に {1} バイトの名前があります。このファイルシステムでは {2} バイトまでです）"},
    {W::PathTooLong,
     "パスが長すぎます（解凍先フォルダを含めて {1} バイト、{2} 階層あります。システムでは {3} バイトまでです）"},
    {W::CannotCreateFolder, "フォルダ {1} を作れません：{2}"},
    {W::NotAFolder, "{1} はシンボリックリンクか、フォルダではありません"},
    {W::CannotOpenFolder, "フォルダ {1} を開けません：{2}"},
    {W::WouldReplaceArchive, "読んでいる書庫を置き換えることになるため、書き出しません"},
    {W::WouldReplaceVolume, "読んでいる書庫の分割ファイル {1} を置き換えることになるため、書き出しません"},
    {W::LinkWithoutTarget, "リンク先のないシンボリックリンクです"},
    {W::LinkLeaves, "シンボリックリンクのリンク先「{1}」が解凍先の外にあるため、作りません"},
    {W::CannotCreateTemporary, "一時ファイルを作れません：{1}"},
    {W::CannotPlaceFile, "書き終えたファイルを本来の名前にできません：{1}"},
    {W::CannotCreateLink, "シンボリックリンクを作れません：{1}"},
    {W::CannotPlaceLink, "シンボリックリンクを本来の名前にできません：{1}"},

    {W::SysNoSpace, "空き容量が足りません"},
    {W::SysNoPermission, "権限がありません"},
    {W::SysReadOnly, "読み込み専用の場所です"},
    {W::SysQuota, "ディスク使用量の上限を超えました"},
    {W::SysNotFound, "ファイルかフォルダがありません"},
    {W::SysNameTooLong, "名前が長すぎます"},
    {W::SysIo, "入出力エラーです"},
    {W::SysExists, "同じ名前のものが既にあります"},
    {W::SysNotFolder, "フォルダではありません"},
    {W::SysIsFolder, "フォルダです"},
    {W::SysTooManyOpen, "開いているファイルが多すぎます"},
    {W::SysLoop, "シンボリックリンクをたどれません"},
    {W::SysTooBig, "ファイルが大きすぎます"},
    {W::SysBusy, "使用中です"},
    {W::SysOther, "システムのエラーです"},

    {W::LzhEmptyFile, "空のファイルです（LZH 書庫ではありません）"},
    {W::LzhNotArchive, "LZH 書庫ではありません"},
    {W::LzhNotArchiveFirst, "LZH 書庫ではありません（最初のヘッダー：{1}）"},
    {W::LzhHeaderAt, "{1} 番目のヘッダー（位置 {2}）：{3}"},
    {W::LzhTooManyExtHeaders, "拡張ヘッダーが多すぎます"},
    {W::LzhExtHeaderLength, "拡張ヘッダーの長さが範囲外です"},
    {W::LzhHeaderCrc, "ヘッダーの CRC が一致しません"},
    {W::LzhHeaderCut, "ヘッダーの途中でファイルが終わっています"},
    {W::LzhHeaderShortForName, "ヘッダーが名前を収めるには短すぎます"},
    {W::LzhHeaderChecksum, "ヘッダーのチェックサムが一致しません"},
    {W::LzhExtHeaderCut, "拡張ヘッダーの途中でファイルが終わっています"},
    {W::LzhExtHeadersTooLarge, "拡張ヘッダーが大きすぎます"},
    {W::LzhExtHeadersLargerThanEntry, "拡張ヘッダーがファイルより大きくなっています"},
    {W::LzhExtHeadersPastHeader, "拡張ヘッダーがヘッダーの外へはみ出しています"},
    {W::LzhLevel3WordSize, "レベル 3 のヘッダーなのに、ワードサイズが 4 ではありません"},
    {W::LzhHeaderSize, "ヘッダーのサイズが範囲外です"},
    {W::LzhNoMethod, "ヘッダーが始まるはずの位置に圧縮方式がありません"},
    {W::LzhUnknownLevel, "知らないヘッダーレベル {1} です"},
    {W::LzhWriteProtected, "書庫が書き込み禁止です：{1}"},
    {W::LzhDamagedNotRewritten, "書庫が壊れているため、書き直しませんでした：{1}"},
    {W::LzhCancelledUnchanged, "中止しました（書庫は変わっていません）"},
    {W::LzhNewUnreadable, "新しい書庫を読み直せません"},
    {W::LzhNewUnreadableBecause, "新しい書庫を読み直せません：{1}"},
    {W::LzhNewDiffers, "新しい書庫を読み直すと、{1} が違っています"},
    {W::LzhCannotWriteNew, "新しい書庫を書き込めません：{1}"},
    {W::LzhCannotNameNew, "新しい書庫に名前を付けられません：{1}"},
    {W::LzhCannotPlaceNew, "新しい書庫を本来の名前にできません：{1}"},
    {W::LzhCannotOpenFolder, "書庫のフォルダを開けません：{1}"},
    {W::LzhCannotCreateTemporary, "書庫の隣に一時ファイルを作れません：{1}"},
    {W::LzhCannotSyncNew, "新しい書庫をディスクへ書き切れません：{1}"},
    {W::LzhCannotSetPermissions, "新しい書庫の権限を設定できません：{1}"},

    {W::ZipNotArchive, "ZIP 書庫ではありません（中央ディレクトリの終わりのレコードがありません）"},
    {W::ZipDirectoryEncrypted, "中央ディレクトリが暗号化されています"},
    {W::ZipPartWithDirectoryMissing, "分割書庫のうち、ディレクトリを収めた {1} が見つかりません"},
    {W::ZipSplitWithoutDirectory, "分割書庫のディレクトリが、どの部分にも見つかりません"},
    {W::ZipEndRecordWrong,
     "中央ディレクトリの終わりのレコードが間違っています（{1} 項目・{2} バイトとありますが、ディレクトリには "
     "{3} 項目・{4} バイトあります）。項目はディレクトリそのものから読みました"},
    {W::ZipDirectoryCount, "中央ディレクトリが壊れています（項目数が大きすぎます）"},
    {W::ZipDirectoryUnreadable, "中央ディレクトリを読めません"},
    {W::ZipDirectoryHeaderPastEnd, "中央ディレクトリが壊れています（ヘッダーが終わりを越えています）"},
    {W::ZipDirectoryPartlyReadable, "中央ディレクトリが壊れています（{2} 項目のうち読めるのは {1} 項目）"},
    {W::ZipDirectoryZip64, "中央ディレクトリが壊れています（ZIP64 のフィールドがないか、短すぎます）"},
    {W::ZipDataShared, "データをほかの項目と共有しています（重なった項目）"},
    {W::ZipDataIntoDirectory, "データが中央ディレクトリに食い込んでいます"},
    {W::ZipDataOverlaps, "データがほかの項目と重なっています（重なった項目）"},
    {W::ZipLocalHeaderMissing, "ローカルヘッダーがありません"},
    {W::ZipLocalHeaderMethod, "ローカルヘッダーが中央ディレクトリと合いません（圧縮方式か暗号化）"},
    {W::ZipLocalHeaderTruncated, "ローカルヘッダーが途中で終わっています"},
    {W::ZipLocalHeaderSizes, "ローカルヘッダーが中央ディレクトリと合いません（サイズか CRC）"},
    {W::ZipStrongEncryption, "PKWARE の強い暗号化（Strong Encryption）は、このライブラリでは復号できません"},
    {W::ZipNeedsPasswordAes, "暗号化（AES）されています（パスワードが必要です）"},
    {W::ZipNeedsPasswordZipCrypto, "暗号化（ZipCrypto）されています（パスワードが必要です）"},
    {W::ZipDiskOutside, "ディスク番号が分割書庫の範囲外です"},
    {W::ZipPartMissing, "このファイルを収めた分割書庫の {1} が見つかりません"},
    {W::ZipEncryptedShort, "暗号化されたデータが、12 バイトのヘッダーより短くなっています"},
    {W::ZipEncryptedShortAes, "暗号化されたデータが、AES のヘッダーと認証コードより短くなっています"},
    {W::ZipAesStrength, "知らない AES の鍵の強さ {1} です"},
    {W::ZipAesKey, "AES の鍵を作れませんでした"},
    {W::ZipAesSetup, "AES の復号を準備できませんでした"},
    {W::ZipAesFailed, "AES の復号に失敗しました"},
    {W::ZipAuthentication, "認証コードが一致しません（データが壊れています）"},

    {W::CabNotCabinet, "キャビネットではありません（MSCF の署名がありません）"},
    {W::CabHeadersCut, "キャビネットのヘッダーが途中で終わっています"},
    {W::CabHeadersDamaged, "キャビネットのヘッダーが壊れています"},
    {W::CabHeadersMemory, "キャビネットのヘッダーに必要なメモリが多すぎます"},
    {W::CabHeadersUnreadable, "libmspack がこのキャビネットのヘッダーを読めません"},
    {W::CabLibraryUnusable, "libmspack を使えません"},
    {W::CabNotListed, "libmspack の一覧にこのファイルがありません"},
    {W::CabOverlaps, "同じフォルダの「{1}」とデータが重なっています（重なったファイル）"},
    {W::CabContinuedInside,
     "別のキャビネットへ続くファイルですが、ほかのファイルの中で見つかったキャビネットはつなぎません"},
    {W::CabBeyondFolder, "ファイルが、フォルダに収まる範囲の外にあります"},
    {W::CabBeyondFolderData, "ファイルが、フォルダのデータの終わりより先にあります"},
    {W::CabDecodeOverAndOver, "このファイルまで読むには、フォルダを何度も繰り返し展開することになります"},
    {W::CabDataEnded, "データが {2} バイトのうち {1} バイトで終わっています"},
    {W::CabNextNotNamed, "次のキャビネットへ続くファイルですが、このキャビネットは次を挙げていません"},
    {W::CabPreviousNotNamed, "前のキャビネットから続くファイルですが、このキャビネットは前を挙げていません"},
    {W::CabCannotReopen, "キャビネットを開き直せません"},
    {W::CabDamagedOrCut, "圧縮データが壊れているか、途中で終わっています"},
    {W::CabDecodeFailed, "展開に失敗しました（libmspack のエラー {1}）"},
    {W::CabMsZipSignature, "MSZIP のデータブロックが署名で始まっていません"},
    {W::CabMsZipMore, "MSZIP のデータブロックに、記録されたサイズより多くのデータがあります"},
    {W::CabMsZipLess, "MSZIP のデータブロックのデータが、記録されたサイズより少なくなっています"},
    {W::CabMsZipCut, "MSZIP のデータブロックが途中で終わっています"},
    {W::CabFolderEnds, "フォルダのデータが、ファイルより先に終わっています"},
    {W::CabBlockPackedTooLarge, "データブロックの圧縮サイズが、キャビネットで許される大きさを超えています"},
    {W::CabBlockStatedTooLarge, "データブロックの記録されたサイズが、キャビネットで許される大きさを超えています"},
    {W::CabBlockChecksum, "データブロックのチェックサムが一致しません"},
    {W::CabBlockGoesOn, "データブロックが別のキャビネットへ続いていますが、そのフォルダは続いていません"},
    {W::CabNoUsableName, "前か次のキャビネットに、使える名前がありません"},
    {W::CabPartMissing, "このセットのキャビネット「{1}」が見つかりません"},
    {W::CabSetIncomplete, "{1}（セットが揃っていません）"},
    {W::CabTooManyParts, "キャビネットのセットが {1} 個を超えています"},
    {W::CabPartTwice, "キャビネットのセットに、同じキャビネットが二度挙がっています"},
    {W::CabPartUnreadable, "このセットのキャビネット {1} を読めません"},
    {W::CabPartUnreadableBecause, "このセットのキャビネット {1} を読めません：{2}"},
    {W::CabNotContinuingSet, "キャビネット {1} はセットの続きではありません"},
    {W::CabTooManyFiles, "キャビネットのセットに、{1} 個を超えるファイルがあります"},
    {W::CabNotContinuingInto, "キャビネット {1} は、このキャビネットへ続いていません"},
    {W::CabNotContinuingThis, "キャビネット {1} は、このキャビネットの続きではありません"},

    {W::ArjNotArchive, "ARJ 書庫ではありません（メインヘッダーがありません）"},
    {W::ArjAtOffset, "（位置 {1}）"},
    {W::ArjEndsInHeader, "ヘッダーの途中で書庫が終わっています"},
    {W::ArjNoHeader, "ヘッダーがあるはずの位置にありません"},
    {W::ArjHeaderTooLong, "ヘッダーが 2600 バイトより長くなっています"},
    {W::ArjHeaderCheck, "ヘッダーのチェック値が違います"},
    {W::ArjEndsInExtHeader, "拡張ヘッダーの途中で書庫が終わっています"},
    {W::ArjExtHeaderCheck, "拡張ヘッダーのチェック値が違います"},
    {W::ArjFieldBlock, "ヘッダーのフィールドの長さが正しくありません"},
    {W::ArjNameUnterminated, "格納名が終わっていません"},
    {W::ArjTooManyMembers, "ファイルが {1} 個を超えています"},
    {W::ArjSecondMainHeader, "二つ目のメインヘッダーがあります"},
    {W::ArjMemberPastEnd, "ファイルのデータが書庫の終わりを越えています"},
    {W::ArjBeginsEarlier, "前の分割ファイルから始まるファイルですが、その分割ファイルはこのセットにありません"},
    {W::ArjVolumeUnreadable, "分割ファイル {1} へ続いていますが、読めません"},
    {W::ArjContinuationBeyondDamage, "続きが、壊れたヘッダーより先にあります"},
    {W::ArjTooManyVolumes, "分割ファイルが {1} 個を超えています"},
    {W::ArjVolumeMissing, "分割ファイル {1} がありません（セットが揃っていません）"},
    {W::ArjContinuesInMissing, "分割ファイル {1} へ続いていますが、見つかりません"},
    {W::ArjNoNextVolume, "次の分割ファイルへ続いていますが、セットにありません"},
    {W::ArjVolumeWithoutContinuation, "分割ファイル {1} に続きがありません"},
    {W::ArjGarbled, "暗号化（ガーブル）されています（パスワードが必要です）"},
    {W::ArjEncryptionVersion, "ARJ の暗号化バージョン {1} は、このライブラリでは復号できません"},
    {W::LaNotArchive, "{1} 書庫ではありません"},
    {W::LaEncrypted, "暗号化されています。{1} の暗号化には、このライブラリは対応していません"},
    {W::LaHeadersEncrypted, "ヘッダーが暗号化されています。{1} の暗号化には、このライブラリは対応していません"},
    {W::LaHeadersEncryptedAfter,
     "{1} より後のヘッダーが暗号化されています。{2} の暗号化には、このライブラリは対応していません"},
    {W::LaDamagedHeaders, "ヘッダーが壊れています"},
    {W::LaDamagedHeadersAfter, "{1} より後のヘッダーが壊れています"},
    {W::LaEndsBeforeEntry, "このファイルより前で書庫が終わっています"},
    {W::LaCompressedCut, "圧縮データが最初のブロックより前で終わっています"},
    {W::LaDamagedData, "データが壊れています"},
    {W::LaUnsupported, "このライブラリでは展開できない形式です"},
    {W::LaBlocksOutOfOrder, "データの並びが正しくありません"},
    {W::LaHardLinkOutside, "{1} へのハードリンクですが、その先は解凍先の外なので書き出しませんでした"},
    {W::LaHardLinkNoTarget, "{1} へのハードリンクですが、書庫のそれより前にそのファイルがないので書き出しませんでした"},
    {W::SevenZipNeedsMemory, "{1}に {2} MiB が必要ですが、このライブラリの上限は {3} MiB です"},
    {W::SevenZipCounts, "7z のヘッダーが壊れています（ヘッダーの大きさを超える数の{1}が記録されています）"},
    {W::RarSizeTooLarge, "RAR のヘッダーが壊れています（{1}が{2}を超えています）"},
};

// Runs at compile time and compares each row's key with the row's own index. If the row for
// Skipped (key 3) were left out, index 3 would hold MoreSkipped (key 4), and 4 != 3 gives false. A
// duplicated row or two swapped rows fail in the same way, at the first index that is off.
constexpr bool InKeyOrder() {
    std::size_t i = 0;
    for (const ReasonRow& row : kReasons)
        if (static_cast<std::size_t>(row.why) != i++) return false;
    // The loop alone would accept a table that lacks its last rows, because the rows that remain
    // still match. Count stands last in the enum and no key is given a number by hand, so its
    // value is the number of keys, and the table must have exactly that many rows.
    return i == static_cast<std::size_t>(Why::Count);
}
// A mismatch stops the build, so Reason may index the table without checking the row it finds. A
// new key therefore needs its row at the same place in the table as in the enum, not just
// somewhere in it.
static_assert(InKeyOrder(), "kReasons is looked up by key: one row per key, in key order");

}  // namespace

// Copies the key's text byte by byte and puts a fill wherever a placeholder stands. The digit
// picks the fill, not the place in the sentence, so a sentence may use its values in any order:
// CancelledWritten with the fills 3 and 10 names {2} first and gives "中止しました（10 件のうち 3 件を書き出し済み）".
// Callers must pass values in the order of the digits, not in the order they are read.
std::string Reason(Why why, std::initializer_list<Fill> fill) {
    const std::size_t key = static_cast<std::size_t>(why);
    // An enum class can hold a number that names no key, through a cast, and Count itself is one
    // past the last row. Both get the internal error's words instead of a read outside the table.
    // That text has no placeholder, so it is returned as it is and the fills are dropped.
    if (key >= static_cast<std::size_t>(Why::Count)) return kReasons[static_cast<std::size_t>(Why::InternalError)].text;
    // A view of the string literal in the table, which lives as long as the program, so nothing is
    // copied here.
    const std::string_view text = kReasons[key].text;
    std::string out;
    // The 32 extra bytes are room for the fills, to spare most short reasons a second allocation.
    // Longer fills still work; the string just grows.
    out.reserve(text.size() + 32);
    // Going by bytes does not break the Japanese text: in UTF-8 each byte of a character outside
    // ASCII is 0x80 or higher, so none can be taken for a brace or a digit. Fills go straight to
    // the output and are not scanned, so an archive member named "{1}" appears as it is and is not
    // expanded again.
    for (std::size_t i = 0; i < text.size(); ++i) {
        // "{n}" with one digit: the table has no more than three fills a reason.
        if (text[i] == '{' && i + 2 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9' && text[i + 2] == '}') {
            // Placeholders count from 1 and the fills from 0: for "{2}", '2' - '1' is 1, the
            // second fill.
            const std::size_t n = static_cast<std::size_t>(text[i + 1] - '1');
            // A placeholder without a fill vanishes from the sentence; neither its braces nor an
            // error is left. A fill that no placeholder names is ignored.
            if (n < fill.size()) out += fill.begin()[n].text;
            // Two steps here and one from the loop's own increment pass the three characters of
            // "{n}".
            i += 2;
            continue;
        }
        // A brace that does not open a one-digit placeholder also ends up here and is kept as
        // ordinary text.
        out += text[i];
    }
    return out;
}

// Takes the text by value, so a temporary such as Reason's result is moved in, extended in place
// and moved out again.
std::string WithDetail(std::string text, std::string_view detail) {
    // Without this, an empty detail would leave an empty pair of parentheses after the sentence.
    if (detail.empty()) return text;
    text += "（";
    text += detail;
    text += "）";
    return text;
}

// Takes the number as an argument, so a caller must read errno before another call can change it.
// With ENOSPC, the result under the C locale on Linux is "空き容量が足りません（No space left on device）".
std::string SystemError(int err) {
    Why why;
    switch (err) {
        case ENOSPC:
            why = Why::SysNoSpace;
            break;
        case EACCES:
        // EACCES comes from permission bits, EPERM from an operation the system denies for other
        // causes; the user reads the same words, and the appended message still tells them apart.
        case EPERM:
            why = Why::SysNoPermission;
            break;
        case EROFS:
            why = Why::SysReadOnly;
            break;
        // Kept apart from ENOSPC: the disk may have room left while this user's share of it is
        // used up.
        case EDQUOT:
            why = Why::SysQuota;
            break;
        case ENOENT:
            why = Why::SysNotFound;
            break;
        case ENAMETOOLONG:
            why = Why::SysNameTooLong;
            break;
        case EIO:
            why = Why::SysIo;
            break;
        case EEXIST:
        // POSIX lets a system report either value when a folder that still has contents is in the
        // way.
        case ENOTEMPTY:
            why = Why::SysExists;
            break;
        case ENOTDIR:
            why = Why::SysNotFolder;
            break;
        // Arises, for one, when ExtractLink renames its finished link onto a name that a folder
        // already holds.
        case EISDIR:
            why = Why::SysIsFolder;
            break;
        case EMFILE:
        // EMFILE is the limit of this process, ENFILE that of the whole system.
        case ENFILE:
            why = Why::SysTooManyOpen;
            break;
        case ENOMEM:
            // The one case that borrows a general key instead of a Sys one, so running out of
            // memory reads the same whether a system call or a library reports it.
            why = Why::OutOfMemory;
            break;
        // Extractor::OpenStep handles ELOOP and ENOTDIR itself, as a refused path, before it would
        // come here for words.
        case ELOOP:
            why = Why::SysLoop;
            break;
        case EFBIG:
            why = Why::SysTooBig;
            break;
        case EBUSY:
        case ETXTBSY:
            why = Why::SysBusy;
            break;
        default:
            // Unlisted numbers share one vague sentence, so the system's message added below is
            // what identifies them. This branch also ensures that the key is set on every path.
            why = Why::SysOther;
            break;
    }
    // strerror may reuse its buffer on a later call; WithDetail copies the message into the string
    // at once, so no pointer to it is kept.
    return WithDetail(Reason(why), std::strerror(err));
}

// Gives code outside this source file access to the table, which has internal linkage. The rows
// are static and constant: the caller must not free them, and the pointer stays valid while the
// program runs.
const ReasonRow* ReasonTable(std::size_t& count) {
    // The size is taken here, where the array type is still known; the returned pointer no longer
    // carries it. By the check above it equals Why::Count.
    count = sizeof kReasons / sizeof kReasons[0];
    return kReasons;
}

}  // namespace arc
