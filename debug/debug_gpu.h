// What the GPU, display-ring and capture-mark commands need of the layers above the debug server,
// filled by start-up: taking the render thread so a slot it is completing is finished, a deferred
// read of the renderer's VRAM copy, and the widescreen and split-view diagnostics (the "ws" object
// written as JSON members). An empty slot is a service this run does not have. Also the display
// ring the per-frame recorder fills and the capture mark other code may take. Emulation thread.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/state_record.h"
#include "gpu/gpu.h"

typedef struct DebugGpuServices {
    void (*render_thread_sync)(const char* reason);
    // Starts a read of the renderer's VRAM words into out; *done becomes 1 once every word is in.
    // 0 when the renderer declines (the caller then copies the emulation side's VRAM).
    int (*vram_peek_deferred)(int x, int y, int w, int h, uint16_t* out, int* done);
    void (*vertical_split)(int* active, int* left_age, int* right_age);
    // The members of the widescreen diagnostics object, without braces; the length written.
    size_t (*ws_json)(char* buf, size_t size);
    // Whether the widescreen path's precise NCLIP is on (the GTE statistics report it).
    int (*precise_nclip_enabled)(void);
} DebugGpuServices;

void debug_gpu_set_services(const DebugGpuServices* services);
void debug_gpu_get_services(DebugGpuServices* out);

// Display ring: the last 64 frames' display geometry and VRAM, slot = frame mod 64. Recorded once
// per frame by the frame recorder (skipped while the capture mark holds the evidence, or when
// PSX_DISPLAY_RING starts with "0"); its 64 MiB of pixels are allocated on the first record.
constexpr uint32_t kDisplayRingSlots = 64;
void debug_display_ring_record(uint32_t frame);
// 1 once the pixel store exists.
int debug_display_ring_started(void);
// The slot holding `frame`, or null; the VRAM copy is 1024 x 512 halfwords.
int debug_display_ring_get(uint32_t frame, GpuDisplayInfo* info, const uint16_t** vram);
// The count of valid slots and the lowest and highest frame among them (0, 0 when none).
int debug_display_ring_span(uint32_t* lowest, uint32_t* highest);
// Empties the ring (its pixel store stays); the capture mark is released.
void debug_display_ring_reset(void);
// The display ring and the capture mark (diagnostics), the ring's switch, the services.
const PsxStateRecord* debug_display_ring_state_records(size_t* count);

// Takes a capture mark as the "mark" operation of capture_mark does when not yet held; returns 1
// (held afterwards), also when it was already held.
extern "C" int debug_server_capture_mark(void);
