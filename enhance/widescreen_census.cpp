// Widescreen census records (widescreen_census.h): one per drawing command while switched on.
#include "enhance/widescreen_census.h"

#include <stdlib.h>

#include "core/psx_video_timing.h"
#include "core/memory.h"
#include "gpu/gpu_hooks.h"
#include "gpu/gpu_ws_hooks.h"

int ws_census_on = 0;
WsCensusRecord* ws_census = nullptr;
uint64_t ws_census_seq = 0;

static inline int sx11(uint32_t word) { return ((int32_t)(word << 21)) >> 21; }
static inline int sy11(uint32_t word) { return ((int32_t)((word >> 16) << 21)) >> 21; }

void ws_census_observe(const GpuGp0Command* c) {
    const uint8_t op = c->op;
    if (!ws_census_on || op < 0x20 || op > 0x7F) return;
    if (!ws_census) {
        ws_census = (WsCensusRecord*)calloc(kWsCensusRecords, sizeof(WsCensusRecord));
        if (!ws_census) {
            ws_census_on = 0;
            return;
        }
    }
    const uint32_t* w = c->words;
    WsCensusRecord& r = ws_census[ws_census_seq++ % kWsCensusRecords];
    r.frame = (uint32_t)s_frame_count;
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
    r.base_x = (uint16_t)c->draw_area_left;
    r.opcode = op;
    r.tagged = (uint8_t)(psx_ws_prim_is_tagged() ? 1 : 0);
}
