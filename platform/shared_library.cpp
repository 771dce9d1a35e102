// Native code modules through dlopen, and the export walk that reads the ELF dynamic symbol table
// straight from the file (dlopen offers no listing of a module's exports).
#include "platform/shared_library.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

extern "C" {

// Wraps the dynamic loader in null-tolerant calls and, separately, lists a module's exports
// without loading it or running its code. The listing maps the file, checks the ELF header, finds
// the first dynamic symbol table and follows its link to the string table that holds the names.
// The two halves share no state.
void* psx_library_open(const char* path, char* err, size_t err_size) {
    void* h = path ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (!h && err && err_size) {
        // Without a path dlopen was not called, so dlerror would have nothing to say about this
        // failure.
        const char* why = path ? dlerror() : "no path";
        std::snprintf(err, err_size, "%s", why ? why : "unknown error");
    }
    return h;
}

void* psx_library_symbol(void* handle, const char* name) { return handle && name ? dlsym(handle, name) : nullptr; }

void psx_library_close(void* handle) {
    if (handle) dlclose(handle);
}

}  // extern "C"

namespace {

// Owns a read-only mapping for its scope. After any failure, an empty file included, data stays
// null and size 0, so users test data first.
struct MappedFile {
    const uint8_t* data = nullptr;
    size_t size = 0;
    explicit MappedFile(const std::string& path) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            void* p = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (p != MAP_FAILED) data = static_cast<const uint8_t*>(p), size = size_t(st.st_size);
        }
        // The mapping stays valid after its descriptor is closed.
        close(fd);
    }
    ~MappedFile() {
        if (data) munmap(const_cast<uint8_t*>(data), size);
    }
    // Subtracting instead of adding off + len keeps huge values from wrapping: with size 100, off
    // 90 and len 20 it compares 20 with 10 and refuses.
    bool holds(uint64_t off, uint64_t len) const { return off <= size && len <= size - off; }
};

}  // namespace

bool psx_library_exports(const std::string& path, const char* prefix, std::vector<std::string>* out) {
    out->clear();
    MappedFile f(path);
    if (!f.data || !f.holds(0, sizeof(Elf64_Ehdr))) return false;
    Elf64_Ehdr eh;
    std::memcpy(&eh, f.data, sizeof eh);
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
        eh.e_shentsize != sizeof(Elf64_Shdr) || !f.holds(eh.e_shoff, uint64_t(eh.e_shnum) * sizeof(Elf64_Shdr)))
        return false;
    auto section = [&](unsigned i) {
        Elf64_Shdr sh;
        // Copied out because the file need not place its headers at aligned offsets. Callers must
        // pass i < e_shnum, the range checked above.
        std::memcpy(&sh, f.data + eh.e_shoff + uint64_t(i) * sizeof sh, sizeof sh);
        return sh;
    };
    const size_t plen = std::strlen(prefix);
    for (unsigned i = 0; i < eh.e_shnum; ++i) {
        const Elf64_Shdr sym = section(i);
        if (sym.sh_type != SHT_DYNSYM) continue;
        if (sym.sh_link >= eh.e_shnum || sym.sh_entsize != sizeof(Elf64_Sym) || !f.holds(sym.sh_offset, sym.sh_size)) return false;
        const Elf64_Shdr str = section(sym.sh_link);
        if (!f.holds(str.sh_offset, str.sh_size)) return false;
        const char* strs = reinterpret_cast<const char*>(f.data + str.sh_offset);
        for (uint64_t k = 0; k < sym.sh_size / sizeof(Elf64_Sym); ++k) {
            Elf64_Sym s;
            std::memcpy(&s, f.data + sym.sh_offset + k * sizeof s, sizeof s);
            // Undefined symbols are imports, not exports.
            if (ELF64_ST_TYPE(s.st_info) != STT_FUNC || s.st_shndx == SHN_UNDEF || s.st_name >= str.sh_size) continue;
            const char* name = strs + s.st_name;
            // The search stops at the table's end: at offset 15 of a 20-byte table it reads at
            // most 5 bytes, and a result of 5 means no terminator was found.
            const size_t n = strnlen(name, size_t(str.sh_size - s.st_name));
            if (n == size_t(str.sh_size - s.st_name)) continue;  // unterminated
            if (n >= plen && std::memcmp(name, prefix, plen) == 0) out->emplace_back(name, n);
        }
        // Only the first dynamic symbol table counts. The result is true even when no name
        // matched, with out empty.
        return true;
    }
    return false;
}
