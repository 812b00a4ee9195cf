// The exports of UnLha32.so. The format itself is in the module (LzhFormat.cpp), where the
// tests and the benchmarks reach it without the library.
#include "Exports.h"
#include "LzhFormat.h"

ARCHIVER_DEFINE_EXPORTS(Unlha, lzh::kFormat)
