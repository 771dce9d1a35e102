// Least form of the guest clock's GTE busy-time services: no cycle scale, no stall charging here.
#include "cop/leastform_gte_cycles.h"

#include "core/psx_cycles.h"

namespace {
// Busy time minus one per command number.
const uint8_t PSX_GTE_LAT_M1[64] = {
    14, 14, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 5, 0, 0, 0,    // 0x00
    7, 7, 7, 18, 12, 0, 43, 0, 0, 0, 7, 16, 10, 0, 13, 0, // 0x10
    29, 0, 0, 0, 0, 0, 0, 0, 4, 7, 16, 0, 0, 4, 4, 0,    // 0x20
    22, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 38,    // 0x30
};
}  // namespace

extern "C" uint32_t psx_gte_cmd_latency(uint32_t command) { return PSX_GTE_LAT_M1[command & 0x3F]; }

extern "C" void psx_gte_set(CPUState* cpu, uint32_t latency) {
    cpu->gte_ready_cycle = psx_cycle_count + latency;
}
