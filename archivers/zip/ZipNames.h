#pragma once
// Which encoding a ZIP member name is in, decided from the flag bit, the Unicode path field and
// the bytes themselves; the conversion itself is the shared name code's.
#include <cstdint>
#include <string>
#include <string_view>

#include "Names.h"

namespace zip {

// `unicodePath` is the UTF-8 text of a 0x7075 field whose CRC matched the raw name, or empty;
// `page` the archive's code page for names that are neither.
std::string DecodeName(std::string_view raw, bool utf8Flag, std::string_view unicodePath,
                       arc::CodePage page = arc::CodePage::Cp932);

}  // namespace zip
