#include "ElfFile.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace testsupport {

namespace {

template <typename T>
bool At(const std::vector<char>& file, std::uint64_t offset, T& out) {
    if (offset > file.size() || file.size() - offset < sizeof(T)) return false;
    std::memcpy(&out, file.data() + offset, sizeof(T));
    return true;
}

std::string NameAt(const std::vector<char>& file, const Elf64_Shdr& strtab, std::uint32_t index) {
    if (index >= strtab.sh_size || strtab.sh_offset + index >= file.size()) return {};
    const char* p = file.data() + strtab.sh_offset + index;
    return std::string(p, strnlen(p, file.size() - (strtab.sh_offset + index)));
}

void ReadSymbols(const std::vector<char>& file, const Elf64_Ehdr& eh, ElfDynamicView& view) {
    for (unsigned i = 0; i < eh.e_shnum; ++i) {
        Elf64_Shdr sh;
        if (!At(file, eh.e_shoff + std::uint64_t{i} * eh.e_shentsize, sh) || sh.sh_type != SHT_DYNSYM) continue;
        Elf64_Shdr strtab;
        if (!At(file, eh.e_shoff + std::uint64_t{sh.sh_link} * eh.e_shentsize, strtab)) continue;
        const std::uint64_t count = sh.sh_entsize ? sh.sh_size / sh.sh_entsize : 0;
        for (std::uint64_t k = 1; k < count; ++k) {
            Elf64_Sym sym;
            if (!At(file, sh.sh_offset + k * sh.sh_entsize, sym)) break;
            const std::string name = NameAt(file, strtab, sym.st_name);
            const unsigned bind = ELF64_ST_BIND(sym.st_info), type = ELF64_ST_TYPE(sym.st_info);
            if (sym.st_shndx == SHN_UNDEF) {
                view.undefined.insert(name);
            } else if (bind == STB_GLOBAL || bind == STB_WEAK) {
                if (type == STT_FUNC || type == STT_GNU_IFUNC)
                    view.definedFunctions.insert(name);
                else if (type == STT_OBJECT || type == STT_TLS)
                    view.definedObjects.insert(name);
            }
        }
    }
}

void ReadSegments(const std::vector<char>& file, const Elf64_Ehdr& eh, ElfDynamicView& view) {
    for (unsigned i = 0; i < eh.e_phnum; ++i) {
        Elf64_Phdr ph;
        if (!At(file, eh.e_phoff + std::uint64_t{i} * eh.e_phentsize, ph)) continue;
        if (ph.p_type == PT_TLS) view.tlsSize = ph.p_memsz;
        if (ph.p_type != PT_DYNAMIC) continue;
        for (std::uint64_t off = ph.p_offset; off + sizeof(Elf64_Dyn) <= ph.p_offset + ph.p_filesz;
             off += sizeof(Elf64_Dyn)) {
            Elf64_Dyn d;
            if (!At(file, off, d) || d.d_tag == DT_NULL) break;
            if (d.d_tag == DT_FLAGS && (d.d_un.d_val & DF_STATIC_TLS)) view.staticTlsFlag = true;
        }
    }
}

}  // namespace

ElfDynamicView ReadElfDynamic(const std::string& path) {
    ElfDynamicView view;
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Elf64_Ehdr eh;
    if (!At(file, 0, eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) {
        view.error = path + ": not a 64-bit ELF file";
        return view;
    }
    ReadSymbols(file, eh, view);
    ReadSegments(file, eh, view);
    view.ok = true;
    return view;
}

}  // namespace testsupport
