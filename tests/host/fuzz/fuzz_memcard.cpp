// Fuzz target: a memory-card file as the product finds it beside the executable. The input is
// the whole file (any length); it is summarised for the launcher, loaded into slot 1 and read
// sector by sector, and now and then written and saved. A sector written must read back as
// written, whatever the file held.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/host/fuzz/fuzz_scratch.h"
#include "host/cards/memcard.h"

namespace {

const std::filesystem::path& folder() { return fuzz_scratch_dir("card"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 2 * MEMCARD_SIZE) return 0;
    const std::string card = (folder() / "card1.mcd").string();
    {
        std::ofstream out(card, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    MemcardSummary sum;
    memcard_summary_path(card.c_str(), &sum);
    if (sum.used_blocks > sum.total_blocks || sum.total_blocks != 15) std::abort();

    const MemcardSlotSetting slots[2] = {{card.c_str(), 1}, {nullptr, 0}};
    memcard_init_slots(folder().c_str(), slots);
    uint8_t sector[MEMCARD_SECTOR];
    for (int s = 0; s < MEMCARD_SECTORS; ++s) memcard_read_sector(0, s, sector);
    memcard_read_sector(0, -1, sector);
    memcard_read_sector(0, MEMCARD_SECTORS, sector);
    // Saving syncs the file to disc: one input in eight keeps it honest without a disk-bound run.
    static unsigned calls = 0;
    if (memcard_is_present(0) && calls++ % 8 == 0) {
        uint8_t mine[MEMCARD_SECTOR], back[MEMCARD_SECTOR];
        for (int i = 0; i < MEMCARD_SECTOR; ++i) mine[i] = static_cast<uint8_t>(i * 3 + size);
        if (memcard_write_sector(0, 5, mine) != 0 || memcard_read_sector(0, 5, back) != 0 ||
            std::memcmp(mine, back, sizeof mine) != 0)
            std::abort();
        memcard_flush(0);
    }
    memcard_reset();
    return 0;
}
