// Widescreen census: a diagnostic ring of every drawing command's place (x range, draw-area
// origin, camera words, tag) that the widescreen tools read to find HUD and scene packets.
// It observes the GPU's GP0 command path; enhance_widescreen_attach() attaches it.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/state_record.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CensusRecord {
    uint32_t frame, addr;
    int16_t cam_x, cam_y, x, y, min_x, max_x, base_x;
    uint8_t opcode, tagged;
} CensusRecord;
#ifdef __cplusplus
static_assert(sizeof(CensusRecord) == 24, "census record: two words, seven half-words, two bytes");
#endif
enum { kWsCensusRecords = 0x200000 };

// The switch (stored as flag != 0, returned; off: no record, no allocation), and the records
// written so far.
int gpu_ws_census_set(int flag);
uint64_t gpu_ws_census_seq(void);
// The ring slot that sequence seq maps to (the ring keeps the last kWsCensusRecords); null while
// nothing was ever recorded.
const CensusRecord* ws_census_record(uint64_t seq);

struct GpuGp0Command;
void ws_census_observe(const struct GpuGp0Command* command);
// Machine reset: the ring empties (the switch stays).
void ws_census_reset(void);
const PsxStateRecord* ws_census_state_records(size_t* count);

// The diagnostics folder every census dump is written into ("diagnostics" until set).
void ws_census_set_dir(const char* dir);
// Writes the records of frames first..last as CSV to `name` inside the diagnostics folder; returns
// the rows written (the header alone when nothing was recorded), 0xFFFFFFFF when the file cannot be written there
// (an absolute name, a ".." part or a link leading out of the folder is refused with a message).
uint32_t gpu_ws_census_dump(uint32_t first_frame, uint32_t last_frame, const char* name);

#ifdef __cplusplus
}
#endif
