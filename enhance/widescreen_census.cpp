// Widescreen census records (widescreen_census.h): one per drawing command while switched on.
#include "enhance/widescreen_census.h"

#include <algorithm>

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "core/psx_video_timing.h"
#include "core/memory.h"
#include "core/state_contents.h"
#include "gpu/gpu_hooks.h"
#include "gpu/gpu_ws_hooks.h"

static int ws_census_on = 0;
static CensusRecord* ws_census = nullptr;  // ring of kWsCensusRecords, allocated at the first record
static uint64_t ws_census_seq = 0;

static inline int sx11(uint32_t word) { return ((int32_t)(word << 21)) >> 21; }
static inline int sy11(uint32_t word) { return ((int32_t)((word >> 16) << 21)) >> 21; }

int gpu_ws_census_set(int flag) { return ws_census_on = flag != 0; }
uint64_t gpu_ws_census_seq(void) { return ws_census_seq; }
const CensusRecord* ws_census_record(uint64_t seq) { return ws_census ? &ws_census[seq % kWsCensusRecords] : nullptr; }

void ws_census_observe(const GpuGp0Command* c) {
    const uint8_t op = c->op;
    if (!ws_census_on || op < 0x20 || op > 0x7F) return;
    if (!ws_census) {
        ws_census = (CensusRecord*)calloc(kWsCensusRecords, sizeof(CensusRecord));
        if (!ws_census) {
            ws_census_on = 0;
            return;
        }
    }
    const uint32_t* w = c->words;
    CensusRecord& r = ws_census[ws_census_seq++ % kWsCensusRecords];
    r.frame = (uint32_t)psx_video_timing_frame_count();
    r.addr = c->source_addr;
    r.cam_x = (int16_t)psx_read_half(0x1F800176u);
    r.cam_y = (int16_t)psx_read_half(0x1F800186u);
    r.x = (int16_t)sx11(w[1]);
    r.y = (int16_t)sy11(w[1]);
    r.min_x = r.max_x = r.x;
    if (op < 0x40) {
        const int n = (op & 0x08) ? 4 : 3, stride = 1 + ((op & 0x04) ? 1 : 0) + ((op & 0x10) ? 1 : 0);
        for (int i = 1; i < n; i++) {
            const int16_t x = (int16_t)sx11(w[1 + i * stride]);
            if (x < r.min_x) r.min_x = x;
            if (x > r.max_x) r.max_x = x;
        }
    }
    r.base_x = (int16_t)c->draw_area_left;
    r.opcode = op;
    r.tagged = (uint8_t)(psx_ws_prim_is_tagged() ? 1 : 0);
}

namespace {
std::string s_census_dir = "diagnostics";

// The dump's place inside the folder, or empty when the name would leave it.
std::filesystem::path confined(const char* name) {
    namespace fs = std::filesystem;
    if (!name || !*name) return {};
    const fs::path rel(name);
    if (rel.is_absolute() || rel.has_root_name() || rel.has_root_directory()) return {};
    for (const fs::path& part : rel)
        if (part == "..") return {};
    std::error_code ec;
    fs::create_directories(s_census_dir, ec);
    const fs::path root = fs::weakly_canonical(fs::absolute(s_census_dir, ec), ec);
    if (ec) return {};
    const fs::path target = fs::weakly_canonical(root / rel, ec);
    if (ec) return {};
    // A link inside the folder may still point out of it.
    const auto [r, t] = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
    if (r != root.end() || t == target.end()) return {};
    return target;
}
}  // namespace

// The ring's allocation (made at the first record, 48 MiB) outlives a reset: only the records
// below the count are ever read, so a count of 0 empties it. The folder is a start-up setting.
void ws_census_reset(void) { ws_census_seq = 0; }

const PsxStateRecord* ws_census_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("ws_census", ws_census_seq, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("ws_census.on", ws_census_on, PSX_STATE_SETTINGS),
        PSX_STATE_OBJECT("ws_census.folder", s_census_dir, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

void ws_census_set_dir(const char* dir) { s_census_dir = dir && *dir ? dir : "diagnostics"; }

// The name is judged before anything else: a refused name is refused also while nothing is
// recorded, and then the file holds the header alone.
uint32_t gpu_ws_census_dump(uint32_t first, uint32_t last, const char* name) {
    const std::filesystem::path path = confined(name);
    if (path.empty()) {
        fprintf(stderr, "ambertide: census dump \"%s\" refused: it must name a file inside %s\n", name ? name : "",
                s_census_dir.c_str());
        return 0xFFFFFFFFu;
    }
    FILE* f = fopen(path.c_str(), "w");
    if (!f) return 0xFFFFFFFFu;
    fputs("frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n", f);
    const uint64_t held = ws_census ? ws_census_seq : 0;
    const uint64_t n = held < kWsCensusRecords ? held : uint64_t{kWsCensusRecords};
    uint32_t rows = 0;
    for (uint64_t q = held - n; q < held; q++) {
        const CensusRecord& r = ws_census[q % kWsCensusRecords];
        if (r.frame < first || r.frame > last) continue;
        fprintf(f, "%u,0x%08X,%d,%d,%d,%d,%d,%d,%d,0x%02X,%u\n", r.frame, r.addr, r.cam_x, r.cam_y, r.x, r.y, r.min_x,
                r.max_x, r.base_x, r.opcode, r.tagged);
        rows++;
    }
    const bool ok = fclose(f) == 0;
    return ok ? rows : 0xFFFFFFFFu;
}
