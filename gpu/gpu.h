// GPU core: the GP0 command stream and drawing dispatcher, the GP1 control port and GPUSTAT,
// VBlank and display geometry, the save-state section and diagnostics. Called by the memory map
// and DMA on the emulation thread; reaches the renderer only through gpu_render.h.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/psx_video_timing.h"  // psx_video_timing_frame_count
#include "core/state_record.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GpuDisplayInfo {
    int32_t display_x;
    int32_t display_y;
    int32_t width;
    int32_t height;
    int32_t screen_height;
    int32_t screen_origin_y;
    int32_t vram_skip_y;
    int32_t screen_offset_y;
    int32_t depth24;
    int32_t disabled;
} GpuDisplayInfo;

// Start-up and reset. gpu_init is the GPU's power-on; gpu_machine_reset is the machine reset's:
// power-on, with the renderer also as a fresh process has it (software, native scale, no wide
// surface).
void gpu_init(void);
void gpu_machine_reset(void);
const PsxStateRecord* gpu_state_records(size_t* count);
// The drawing time the default models still owe (its end cycle: a state brings its clock back
// too), as the save state's extras carry it.
uint32_t gpu_extra_snapshot_bytes(void);
void gpu_extra_snapshot_write(uint8_t* dst);
int gpu_extra_snapshot_read(const uint8_t* block, size_t length, int apply);
void gpu_set_power_on_video_mode(int pal);
void gpu_reset_state(int clear_vram);

// GP0 stream.
void gpu_write_gp0(uint32_t word);
void gpu_write_gp0_body(uint32_t word);
int gp0_command_word_count(uint8_t opcode);
uint32_t gpu_read_gpuread(void);
uint32_t gpu_dma_vram_upload_words(void);
void gpu_set_gp0_linked_list_node(uint32_t address, int flag);
void gpu_set_gp0_source(uint32_t address);

// Reference GPU FIFO (PSX_GPU_DMA_MODEL): room for DMA, drain, and the section tail reader.
int gpu_queue_has_space(void);
// CPU cycles until the FIFO can make progress; 0xFFFFFFFF when it has no event.
uint32_t gpu_queue_cycles_to_event(void);
// Linked-list DMA readiness: 1 ready, 0 wait, negative outside the reference profile.
int gpu_dma_source_ll_ready(void);
// 1 when a DMA walk may fetch the next node (a charged quad holds it until its budget is earned).
int gpu_dma_walk_ready(void);
uint32_t gpu_queue_consume(void);
// The reference FIFO served up to now: its budget grown, then drained while allowed.
void gpu_queue_service(void);
int gpu_source_tail_read(const uint8_t* data, size_t size, int apply);

// GP1 and status.
void gpu_write_gp1(uint32_t word);
uint32_t gpu_read_gpustat(void);
// GPUSTAT as the next read would see it, without counting that read; 0 when the word can change
// between clock events (the field bit of 480-line interlace, the reference FIFO, a raster model)
// or when counting reads has an effect of its own (the VBlank poll hack).
int gpu_gpustat_peek_stable(uint32_t* out);
// Counts GPUSTAT reads made by a skipped wait loop (only after gpu_gpustat_peek_stable said yes).
void gpu_gpustat_count_reads(uint64_t n);

// VBlank and display geometry.
typedef int (*GpuVblankCallback)(void);
int gpu_vblank_tick(void);
void gpu_set_vblank_callback(GpuVblankCallback fn);
void gpu_vblank_flush_present(void);
int gpu_vblank_arm_deferred_present(void);
int gpu_vblank_present_pending(void);
void gpu_vblank_clear_deferred_present(void);
void gpu_vblank_release_present_flush_guard(void);
void gpu_get_display_info(GpuDisplayInfo* info);

// Save-state section and render-pass checkpoints.
size_t gpu_snapshot_bytes(void);
int gpu_snapshot_write(uint8_t* buffer);
int gpu_snapshot_validate(const uint8_t* data, size_t size);
int gpu_snapshot_read(const uint8_t* data, size_t size);
void gpu_snapshot_mask_present_helpers(uint8_t* data, size_t size);
// Sets those presentation helpers of the 24-bit display (upload span, present hold, last display
// height) as a run of movie frames leaves them, for tests of what must ignore them.
void gpu_stage_present_helpers(uint32_t upload_x1, int hold, int prev_h);
size_t gpu_cosim_snapshot_bytes(void);
int gpu_cosim_snapshot_write(uint8_t* buffer);
void gpu_cosim_dump(char* buffer, size_t size);
int gpu_pass_checkpoint_save(void);
void gpu_pass_checkpoint_restore(void);
// Saves (1) or puts back (0) the widescreen scene state held with the pass checkpoint.
void gpu_pass_scene_transfer(int save);
uint64_t gpu_pass_state_hash(void);
uint16_t* gpu_get_vram(void);

// Snapshot stream cursors shared with the source-model tail reader.
typedef struct PstWriter { uint8_t* cursor; uint8_t* end; size_t count; } PstWriter;
typedef struct PstReader { const uint8_t* cursor; const uint8_t* end; } PstReader;
int pst_w_u32(PstWriter* w, uint32_t value);
int pst_w_bytes(PstWriter* w, const void* bytes, size_t n);
int pst_r_u32(PstReader* r, uint32_t* value);
int pst_r_u16(PstReader* r, uint16_t* value);

// Diagnostics, queries and PGXP switches.
void gpu_texture_correction_set(int on);
void gpu_pgxp_rederive_enable(void);
int gpu_texture_correction_enabled(void);
uint32_t gpu_texture_correction_hits(void);
void gpu_texture_correction_stats(uint64_t* calls, uint64_t* corrected, uint64_t* off,
                                  uint64_t* no_source, uint64_t* no_depth);
void psx_mod_set_render_projective(int on);
int gpu_render_projective_begin(void);
void gpu_render_projective_end(void);
int gpu_render_projective_enabled(void);
int psx_mod_texture_banks_supported(void);

uint16_t* gpu_get_vram_ptr(void);
uint32_t gpu_get_vram_bytes(void);
int gpu_video_standard_is_pal(void);
int gpu_display_is_interlaced(void);
uint32_t gpu_raster_skipped_row(void);
typedef struct GpuObserverVideoState {
    uint32_t mode_bits, v_display_y1, v_display_y2, interlace_field, lcf;
} GpuObserverVideoState;
uint32_t gpu_observer_video_state(GpuObserverVideoState* record);
void gpu_get_crtc_debug(uint32_t* x1, uint32_t* x2, uint32_t* y1, uint32_t* y2, uint32_t* hres1,
                        uint32_t* hres2);
typedef struct GpuDrawAreaRecord { int32_t left, top, right, bottom, offset_x, offset_y; } GpuDrawAreaRecord;
void gpu_get_draw_area(GpuDrawAreaRecord* record);
uint16_t gpu_vram_peek(int x, int y);
// VBlank-side statistics: VBlanks the poll switch raised, the last frame's draw-offset y range
// and count, and GPUSTAT polls since the last raise (the switch raises at 1000).
typedef struct GpuVblankStats {
    uint64_t pollhack_raises;
    int doff_min, doff_max, doff_count;
    uint32_t gpustat_polls;
} GpuVblankStats;
void gpu_get_vblank_stats(GpuVblankStats* out);
uint64_t gpu_get_gp0_count(void);
void gpu_get_gp0_stats(uint64_t* nop, uint64_t* fill, uint64_t* draw, uint64_t* env, uint64_t* copy);
uint32_t gpu_get_opcode_count(uint32_t op);
uint32_t gpu_gp0_command_word_count(uint32_t op);

uint32_t gpu_get_a0_count(void);
int gpu_get_a0_history(uint32_t i, uint16_t* x, uint16_t* y, uint16_t* w, uint16_t* h,
                       uint32_t* first, uint32_t* second, uint32_t* words);
int gpu_get_a0_extra(uint32_t i, uint32_t* function, uint32_t* sp, uint32_t* ra, uint32_t* s1,
                     uint32_t* stack_words);
int gpu_get_a0_src(uint32_t i, uint32_t* s2, uint32_t* a0, uint32_t* a1, uint32_t* frame);
uint32_t gpu_get_c0_total(void);
uint32_t gpu_get_c0_count(void);
int gpu_get_c0_history(uint32_t i, uint16_t* x, uint16_t* y, uint16_t* w, uint16_t* h,
                       uint32_t* function, uint32_t* sp, uint32_t* s1, uint32_t* first,
                       uint32_t* second, uint32_t* reads);
uint32_t gpu_get_c0_frame(uint32_t i);
typedef struct GpuShadedQuadCapture { int32_t x[4], y[4]; uint32_t c[4]; } GpuShadedQuadCapture;
void gpu_arm_shaded_quad_capture(void);
uint32_t gpu_get_shaded_quad_capture(GpuShadedQuadCapture* out32);

void gpu_gp0_ring_set_frozen(int frozen);
uint32_t gpu_gp0_ring_total(void);
uint32_t gpu_gp0_ring_capacity(void);
uint32_t gpu_gp0_ring_max_words(void);
uint32_t gpu_gp0_ring_dump_frame(uint32_t* out, uint32_t capacity);
void gpu_gp0_ring_frame_span(uint32_t* first, uint32_t* last);

// Frame counter the GPU stamps statistics with (advanced by the VBlank tick).

#ifdef __cplusplus
}
#endif
