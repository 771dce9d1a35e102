// Fuzz target: the CHD header, map and metadata parsers and the hunk decoders. The input is a
// whole CHD image held in memory; its CD track metadata is fetched and its hunks read (bounded).
#include <cstdint>
#include <vector>

#include "cdrom/chd_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ChdFile* f = nullptr;
    if (chd_open_memory(data, size, &f) != CHDERR_NONE) return 0;
    const ChdHeader* h = chd_get_header(f);
    char meta[256];
    for (uint32_t i = 0; i < 4; ++i) {
        if (chd_get_metadata(f, CHD_CDROM_TRACK_METADATA2_TAG, i, meta, 255, nullptr, nullptr, nullptr) != CHDERR_NONE)
            chd_get_metadata(f, CHD_CDROM_TRACK_METADATA_TAG, i, meta, 255, nullptr, nullptr, nullptr);
    }
    std::vector<uint8_t> hunk(h->hunk_bytes);
    for (uint32_t i = 0; i < h->total_hunks && i < 32; ++i) chd_read(f, i, hunk.data());
    chd_close(f);
    return 0;
}
