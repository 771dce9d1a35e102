// Least form of the GPU's neighbours that do not exist yet: fatal halt and timeline notes of the
// diagnostics, HD textures and the text translator of content replacement, the mod runtime's
// VBlank hook, the MDEC activity query, video timing and netplay. Each answers "off".
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Diagnostics: writes the reason to "psx_crash.txt" in the working folder and to stderr, exit(1).
[[noreturn]] void psx_fatal_halt(const char* reason);
void gpu_timeline_note(int kind, uint32_t a, uint32_t b);
void event_ring_record_aux(int kind, int sub, int value);

// Guest code execution: the execution-phase marker.
extern int g_exec_phase;

// Guest machine core: video timing and the raster clock.
void psx_video_timing_set_pal(int pal);
extern uint32_t g_psx_vblank_cycles;
uint32_t interrupts_get_cycles_since_vblank(void);
void interrupts_raster_gp1(uint32_t word);
uint32_t interrupts_raster_gpu_status(void);
uint32_t interrupts_source_snapshot_bytes(void);

// Content replacement (HD textures, text translation).
void gpu_hd_textures_set_vram(uint16_t* vram);
int gpu_hd_textures_active(void);
int gpu_hd_textures_dump_enabled(void);
void gpu_hd_textures_invalidate(int x, int y, int w, int h);
void gpu_hd_textures_track_upload(int x, int y, int w, int h, const uint16_t* pixels);
void gpu_hd_textures_begin_upload(int x, int y, int w, int h);
void gpu_hd_textures_begin_copy(int sx, int sy, int dx, int dy, int w, int h);
void gpu_hd_textures_end_copy(void);
typedef struct GpuHdUvRange { int u_min, v_min, u_max, v_max; } GpuHdUvRange;
void gpu_hd_textures_observe_draw(int texpage, int clut_x, int clut_y, const GpuHdUvRange* range,
                                  uint32_t texture_window, int semi);
void text_xlate_vram_upload(int x, int y, int w, int h);

// OpenGL and Vulkan renderers: not in this build, so neither offers a table.
struct GpuRenderBackend;
const struct GpuRenderBackend* gl_backend_get(void);
const struct GpuRenderBackend* vk_backend_get(void);

// Mod runtime, MDEC, session start-up.
void mod_runtime_on_vblank(void);
int mdec_recently_active(int windows);
int psx_netplay_active(void);
int sio_hold_present_for_card(void);

// PGXP and GTE precision: geometry correction off, no precise vertices.
int gte_geometry_correction_enabled(void);
void pgxp_set_enabled(int on);
int pgxp_precise_nclip_culling_enabled(void);

// Render passes: none active.
extern int g_psx_render_pass_active;

#ifdef __cplusplus
}
#endif
