// The exports of Cab32.so. CAB archives are only ever extracted or tested: the library has no
// print or delete command.
#include "CabReader.h"
#include "Exports.h"

namespace cab {
namespace {

const arc::Format kFormat{
    .kind = "CAB",
    .create = &CreateReader,
    .extractWord = "-x",
    .testWord = "-t",
    .check = &CheckCabinet,
};

}  // namespace
}  // namespace cab

ARCHIVER_DEFINE_EXPORTS(Cab, cab::kFormat)
