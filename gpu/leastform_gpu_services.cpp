// Least form of the GPU's not-yet-built neighbours (diagnostics, content replacement, mod runtime,
// MDEC, video timing, renderers, PGXP): every query answers "off", every note is dropped.
#include "gpu/leastform_gpu_services.h"

#include <stdio.h>
#include <stdlib.h>

// Gives the GPU core fixed values and empty bodies to link against in place of these neighbours.
// Apart from psx_fatal_halt, the functions ignore their arguments and keep nothing between calls,
// so their order does not matter and a query gives the same result each time. psx_fatal_halt is
// the one with an effect: it reports a reason and ends the process.
int g_exec_phase = 0;
uint32_t g_psx_vblank_cycles = 564480;  // one NTSC frame of guest cycles
int g_psx_render_pass_active = 0;

// Does not return. The reason goes to a file in the working directory and then to stderr, so a
// failed fopen loses only the file copy. exit also runs the registered exit handlers, with status
// 1.
void psx_fatal_halt(const char* reason) {
    if (FILE* f = fopen("psx_crash.txt", "w")) {
        fprintf(f, "%s\n", reason);
        fclose(f);
    }
    fprintf(stderr, "%s\n", reason);
    fflush(stderr);
    exit(1);
}
void gpu_timeline_note(int, uint32_t, uint32_t) {}
void event_ring_record_aux(int, int, int) {}

void psx_video_timing_set_pal(int) {}
uint32_t interrupts_get_cycles_since_vblank(void) { return 0; }
void interrupts_raster_gp1(uint32_t) {}
uint32_t interrupts_raster_gpu_status(void) { return 0; }
uint32_t interrupts_source_snapshot_bytes(void) { return 0; }

void gpu_hd_textures_set_vram(uint16_t*) {}
int gpu_hd_textures_active(void) { return 0; }
int gpu_hd_textures_dump_enabled(void) { return 0; }
void gpu_hd_textures_invalidate(int, int, int, int) {}
void gpu_hd_textures_track_upload(int, int, int, int, const uint16_t*) {}
void gpu_hd_textures_begin_upload(int, int, int, int) {}
void gpu_hd_textures_begin_copy(int, int, int, int, int, int) {}
void gpu_hd_textures_end_copy(void) {}
void gpu_hd_textures_observe_draw(int, int, int, const GpuHdUvRange*, uint32_t, int) {}
void text_xlate_vram_upload(int, int, int, int) {}

const struct GpuRenderBackend* gl_backend_get(void) { return nullptr; }
const struct GpuRenderBackend* vk_backend_get(void) { return nullptr; }

void mod_runtime_on_vblank(void) {}
int mdec_recently_active(int) { return 0; }
int psx_netplay_active(void) { return 0; }
int sio_hold_present_for_card(void) { return 0; }

int gte_geometry_correction_enabled(void) { return 0; }
void pgxp_set_enabled(int) {}
int pgxp_precise_nclip_culling_enabled(void) { return 0; }
