// The reference GPU service model: while PSX_GPU_DMA_MODEL "quartzline-2.2.2-bounded-quad" and the
// NTSC raster selector are set, GP0/GP1, GPUSTAT readiness and GPU DMA pacing follow a reference
// console core exactly: a 32-word FIFO drained under a draw-time budget, a GPU raster clock in exact
// 16-bit tick fractions, service events at every raster segment end (at most 128 cycles apart) and
// DMA events every 128 cycles, and the frame returns in which input routes count frames. The GPU
// core feeds it and draws what it completes through the dispatch sink; the clock steps it as a
// device. Emulation thread only; nothing is allocated.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/cpu_state.h"
#include "core/memory_hooks.h"  // source_gpu_runtime_active and the switch it reads

#ifdef __cplusplus
extern "C" {
#endif

// One raster (the service raster heads `SourceGpuClock`; the draw raster stands alone).
typedef struct SourceGpuRaster {
    uint64_t raster_cycle;  // CPU cycle the raster was last advanced to
    uint64_t vblank_cycle;  // first cycle of the line that began the last vertical blank
    uint32_t fraction;      // GPU clock fraction (16 bits) at raster_cycle
    uint32_t remaining;     // ticks left in the current line segment
    uint32_t line_phase;    // 0 the long part of the line, 1 the 200-tick part
    uint32_t line_parity;   // the long part lasts 3,213 - line_parity ticks
    uint32_t scanline, lines, field, mode, start, end, blank, vblank_count;
    uint32_t y_start, y_offset, readout_y, readout_field;
} SourceGpuRaster;

typedef struct SourceGpuClock {
    SourceGpuRaster raster;
    uint64_t service_cycle, gpu_due, dma_due, frame_request;
    uint32_t zero_line_seen, return_pending, service_frame_returns;
} SourceGpuClock;

// Completed-command record handed to the dispatch sink. Kinds: 0 none, 1 complete command,
// 2 first triangle of a quad, 3 its second triangle, 4 one CPU-to-VRAM data word.
typedef struct SourceGpuDispatch {
    uint32_t kind, count;
    uint32_t words[12];
} SourceGpuDispatch;

typedef struct SourceGpuCommand {
    int32_t budget;  // ticks; commands run only while it is not negative
    uint32_t fifo[32];
    uint32_t queued;
    uint32_t phase;  // 0 idle, 2 waiting for a quad's 4th vertex, 4 CPU-to-VRAM, 8 VRAM-to-CPU
    uint32_t last_opcode;
    uint64_t last_service_cycle;
    uint32_t clip[4];
    int32_t offset[2];
    uint32_t texpage, texture_window, mask, display_mode, dma_direction;
    uint32_t interlace_polygons, field_parity, polygon_count, second_half_count;
    uint32_t polyline_active, polyline_opcode, polyline_colour, polyline_vertex;
    uint32_t command_words[12];
    uint32_t data_words_left;
    SourceGpuDispatch out;
    uint32_t error_code;  // 1 unsupported word or polygon, 2 FIFO overflow, 3 time went backwards
} SourceGpuCommand;

typedef struct SourceGpuRuntime {
    SourceGpuClock clock_state;
    SourceGpuRaster draw_raster;
    SourceGpuCommand command_state;
    SourceGpuClock return_clock;  // copies at the last frame return or state load
    SourceGpuCommand return_command;
    uint32_t first_quad_reported;
    // The branch latch: the outcome of the last BLTZ compiled code ran, for one CPU boundary.
    uint32_t bltz_valid, bltz_taken, bltz_pc;
} SourceGpuRuntime;
// The model as the layers above read it: the live clock and command state, and the frame returns
// at the last return copy.
const SourceGpuClock* source_gpu_clock(void);
const SourceGpuCommand* source_gpu_command(void);
uint32_t source_gpu_return_frame_returns(void);
// The branch latch: whether one is held, and taking it (1, outcome in *taken) when it was latched
// for the BLTZ at branch_pc; a taken or dropped latch is gone.
int source_gpu_bltz_latched(void);
void source_gpu_bltz_drop(void);
int source_gpu_bltz_take(uint32_t branch_pc, int* taken);

// Receives each completed command; returns extra cost in ticks.
typedef int32_t (*SourceGpuDispatchSink)(const SourceGpuDispatch* record);
// The CPU boundary hook the model installs as the step-boundary callback (the layer that takes
// frame returns registers it before start-up; unset, the model's own minimal boundary is used).
typedef void (*SourceGpuBoundaryFn)(CPUState* cpu, uint32_t pc, uint64_t cycle);
// The DMA controller's answer to a service event at t (null: 0).
typedef int (*SourceGpuDmaServiceFn)(uint64_t t);
typedef struct SourceGpuWiring {
    SourceGpuDispatchSink dispatch_sink;
    SourceGpuBoundaryFn boundary;
    SourceGpuDmaServiceFn dma_service_at;
} SourceGpuWiring;

// Tick <-> cycle conversions of the GPU clock (103,896/65,536 ticks per cycle, exact).
// Ticks elapsed after `cycles` from fraction `*fraction`; the fraction is updated.
uint64_t source_gpu_ticks_after(uint32_t cycles, uint32_t* fraction);
// Cycles until `ticks` more have elapsed from fraction `fraction`, rounded up.
uint64_t source_gpu_cycles_for_ticks(uint64_t ticks, uint32_t fraction);

// 1 with both selectors given (PSX_GPU_DMA_MODEL bounded-quad and the NTSC raster field model);
// 0 without the first; the fatal halt when the first is given without the second.
int source_gpu_runtime_selected(void);
void source_gpu_runtime_init(void);
void source_gpu_runtime_set_dispatch_sink(SourceGpuDispatchSink sink);
void source_gpu_runtime_set_boundary_hook(SourceGpuBoundaryFn fn);
void source_gpu_runtime_set_dma_service(SourceGpuDmaServiceFn fn);
// Disabled, all state initial (machine reset and tests); wiring kept.
void source_gpu_runtime_reset(void);

void source_gpu_runtime_gp0(uint32_t word);
const uint64_t* source_gpu_runtime_gp1(uint32_t word);
uint32_t source_gpu_runtime_status_bits(void);
void source_gpu_runtime_read(void);
int source_gpu_runtime_dma_write(void);
int source_gpu_runtime_advance(void);
int source_gpu_runtime_ready(void);
int64_t source_gpu_runtime_cycles_to_event(void);
int64_t source_gpu_runtime_cycles_to_slice_deadline(void);
int source_gpu_service_queue_empty(void);
// Compiled code's BLTZ outcome at guest `pc` (slot 58 of the module callbacks); returns it as 0 or 1.
uint32_t source_gpu_runtime_latch_bltz(uint32_t pc, uint32_t taken);
// 1 when one more GP0 word would be taken into the FIFO rather than refused as an overflow.
int source_gpu_runtime_has_room(void);
void source_gpu_runtime_cpu_boundary(void);
// Services the model to t (never before service_cycle).
void source_gpu_service_to(uint64_t t);
// The frame return at cycle c (the boundary hook calls it while return_pending is set): the
// model is settled at c, the return counted and the copies taken.
void source_gpu_runtime_take_frame_return(uint64_t c);
// The clock's device entry points (machine registration).
void source_gpu_clock_advance(uint32_t cycles);
uint32_t source_gpu_clock_cycles_to_event(uint32_t irq_mask);

// "[source-gpu-service] <message> at <cycle>" on stderr, then the process ends with code 2.
__attribute__((noreturn)) void source_gpu_runtime_fail(const char* message);

// ---- state records and snapshot (source_gpu_records.cpp) ----
size_t source_gpu_raster_wire_bytes(void);
size_t source_gpu_service_wire_bytes(void);
void source_gpu_raster_wire_write(uint8_t* out);
int source_gpu_raster_wire_read(const uint8_t* data, size_t size);
void source_gpu_service_wire_write(uint8_t* out);
int source_gpu_service_wire_read(const uint8_t* data, size_t size);
int source_gpu_service_parse(const uint8_t* data, size_t size, SourceGpuClock* clock, SourceGpuCommand* command);
int input_route_raster_wire_read(const uint8_t* data, SourceGpuRaster* out);
size_t source_gpu_runtime_snapshot_bytes(void);
void source_gpu_runtime_snapshot_write(uint8_t* out);
int source_gpu_runtime_snapshot_read(const uint8_t* data, size_t size, int apply);
void source_gpu_runtime_copy(SourceGpuClock* clock, SourceGpuCommand* command);
void source_gpu_runtime_copy_return(SourceGpuClock* clock, SourceGpuCommand* command);
int source_gpu_runtime_set_frame_returns(uint32_t n);
void source_gpu_runtime_rederive_returns(void);
int source_gpu_service_perturb(const char* name);

const struct PsxStateRecord* source_gpu_state_records(size_t* count);

#ifdef __cplusplus
}
#endif
