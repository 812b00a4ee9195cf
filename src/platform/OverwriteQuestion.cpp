/*
 * Turns seconds since 1970 into local date and time text, empty when localtime_r cannot convert
 * them.
 */
#include "platform/OverwriteQuestion.h"

#include <ctime>

std::string OverwriteTimeText(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    struct tm local {};
    if (!::localtime_r(&t, &local)) return std::string();
    char text[32];
    std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
    return text;
}
