// The nine exports of UnLha32.so.
#include "Exports.h"

#include "LzhFormat.h"

ARCHIVER_DEFINE_EXPORTS(Unlha, lzh::kFormat)
