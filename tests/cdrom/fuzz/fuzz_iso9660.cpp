// Fuzz target: ISO 9660 parsing of the disc image reader. The input is the volume from sector
// 16 on (16 zero sectors are put in front), opened as a 2048-byte image; the root and each
// directory in it are listed and every entry is looked up and read (bounded).
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cdrom/iso_reader.h"

namespace {

std::filesystem::path image_path() {
    static const std::filesystem::path p = [] {
        std::string t = std::filesystem::temp_directory_path().string() + "/psx-fuzz-iso-XXXXXX";
        if (!mkdtemp(t.data())) abort();
        return std::filesystem::path(t) / "in.iso";
    }();
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    {
        std::ofstream out(image_path(), std::ios::binary | std::ios::trunc);
        const std::vector<char> lead(16 * 2048, 0);
        out.write(lead.data(), static_cast<std::streamsize>(lead.size()));
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    PS1::ISOReader r;
    if (!r.Open(image_path().string())) return 0;
    (void)r.ImageProblem();
    std::vector<uint8_t> buf(1 << 16);
    const auto root = r.ListFiles("");
    int budget = 32;
    for (const auto& e : root) {
        if (--budget < 0) break;
        if (e.is_directory) {
            for (const auto& f : r.ListFiles(e.name)) {
                if (--budget < 0) break;
                r.ReadFile(e.name + "/" + f.name, buf.data(), buf.size());
            }
        } else {
            r.ReadFile(e.name, buf.data(), buf.size());
        }
        PS1::ISOFileEntry found;
        r.FindFile(e.name, &found);
        r.GetFileSize(e.name);
    }
    r.ReadFile("SYSTEM.CNF", buf.data(), 4096);
    return 0;
}
