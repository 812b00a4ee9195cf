// The nine exports of UnLha32.so. The format lives in the module (LzhFormat.cpp): the tests and
// the delete rewrite reach it there.
#include "Exports.h"
#include "LzhFormat.h"

ARCHIVER_DEFINE_EXPORTS(Unlha, lzh::kFormat)
