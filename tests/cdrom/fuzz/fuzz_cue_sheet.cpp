// Fuzz target: the cue sheet parser and the reader's sector map built from it. Each input is a
// cue sheet placed beside two small BIN files; the sheet is parsed, opened and every mapped
// sector (up to a bound) is read.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "cdrom/cue_sheet.h"
#include "cdrom/iso_reader.h"

namespace {

const std::filesystem::path& work_dir() {
    static const std::filesystem::path dir = [] {
        std::string t = std::filesystem::temp_directory_path().string() + "/psx-fuzz-cue-XXXXXX";
        if (!mkdtemp(t.data())) abort();
        std::ofstream(std::filesystem::path(t) / "a.bin", std::ios::binary) << std::string(2352 * 6, '\x01');
        std::ofstream(std::filesystem::path(t) / "b.iso", std::ios::binary) << std::string(2048 * 5, '\x02');
        return std::filesystem::path(t);
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto cue = work_dir() / "in.cue";
    {
        std::ofstream out(cue, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const AmbertideV4::CueSheet sheet = AmbertideV4::parse_cue_sheet(cue);
    (void)sheet.usable();
    (void)sheet.data_file_index();
    // A sheet with a fault never mounts, and a refused open always says why.
    PS1::ISOReader r;
    const bool opened = r.Open(cue.string());
    if (opened != r.OpenError().empty()) abort();
    if (opened && !sheet.problem.empty()) abort();
    if (opened) {
        (void)r.ImageProblem();
        uint8_t buf[2352];
        const uint32_t n = r.GetSectorCount();
        for (uint32_t lba = 0; lba < n && lba < 64; ++lba) {
            r.ReadSector(lba, buf);
            r.ReadRawSector(lba, buf);
        }
        for (int t = 0; t <= r.TrackCount() + 1; ++t) (void)r.TrackStartLBA(t);
    }
    bool raw = false;
    PS1::ISOReader::FirstFileIsRaw(cue.string(), &raw);
    return 0;
}
