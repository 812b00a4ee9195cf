#include "ZipNames.h"

#include "Names.h"

namespace zip {

std::string DecodeName(std::string_view raw, bool utf8Flag, std::string_view unicodePath, arc::CodePage page) {
    std::string name;
    if (!unicodePath.empty() && arc::IsValidUtf8(unicodePath))
        name = arc::DecodeName(unicodePath, arc::NameEncoding::Utf8);
    else
        name = arc::DecodeName(raw, utf8Flag ? arc::NameEncoding::Utf8 : arc::NameEncoding::Auto, page);
    return name;
}

}  // namespace zip
