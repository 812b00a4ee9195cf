/*
 * Maps an errno value to a Japanese phrase that callers can put into their own message. Numbers
 * without a phrase fall back to the system's own description.
 */
#include "platform/SystemError.h"

#include <cerrno>
#include <cstring>

std::string SystemReason(int err) {
    switch (err) {
        case EROFS:
            return "読み取り専用のファイルシステムです";
        case ENOSPC:
        case EDQUOT:
            return "ディスクの空きがありません";
        case ENOTDIR:
            return "フォルダではないものがパスの途中にあります";
        case ENOEXEC:
            return "実行できる形式のファイルではありません";
        case ENOMEM:
            return "メモリが足りません";
        case ELOOP:
            return "シンボリックリンクが多すぎます";
        case EIO:
            return "入出力エラーが起きました";
        case ENAMETOOLONG:
            return "パスが長すぎます";
        default:
            // strerror() may reuse its buffer on a later call; building a string copies the text
            // out.
            return std::string("システムエラー（") + std::strerror(err) + "）";
    }
}
