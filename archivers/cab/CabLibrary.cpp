// The nine Cab exports. CAB archives are only ever extracted: the library has no print or
// delete command.
#include "CabReader.h"
#include "Exports.h"

namespace cab {

const arc::Format& CabFormat() {
    static const arc::Format format{
        "CAB",          // kind
        &CreateReader,  // create
        nullptr,        // printWord
        "-x",           // extractWord
        nullptr,        // deleteWord
        nullptr,        // remove
        &CheckCabinet,  // check
        false,          // decrypts
    };
    return format;
}

}  // namespace cab

ARCHIVER_DEFINE_EXPORTS(Cab, ::cab::CabFormat())
