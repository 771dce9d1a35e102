// On-screen display: the transient notice every subsystem pushes, the status line, two
// diagnostic lines, the volume bar, the REC badge and the host volume. Each element is rendered
// into its own ARGB image only when it changed; the SDL software present draws them with
// `host_osd_draw_sdl`. Producers and the presenter run on the main thread.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct SDL_Renderer;

void host_osd_push(const char* text, int duration_ms);
int host_osd_set_status(const char* text);
int host_osd_set_diagnostics(const char* line1, const char* line2);
void host_osd_show_volume(int percent, int duration_ms);
int host_volume_get(void);
void host_volume_set(int percent);
int host_volume_adjust(int delta);
void host_osd_set_rec(int visible);

int host_osd_needs_present(void);
int host_osd_image(const uint32_t** pixels, int* width, int* height);
int host_osd_volume_image(const uint32_t** pixels, int* width, int* height);
int host_osd_rec_image(const uint32_t** pixels, int* width, int* height);
int host_osd_present_done(void);
void host_osd_draw_sdl(struct SDL_Renderer* renderer);

// The current notice text ("" when none is shown), for tests and the log.
const char* host_osd_current_message(void);
// Lays a panel text out as the notice panel draws it (no diagnostics; UTF-8 folded to the font's
// ASCII); returns the line count (0..3).
int host_osd_wrap(const char* text, char lines[3][40]);
// Placement scale and margin for a presentation height.
void host_osd_placement(int height, int* scale, int* margin);
// The millisecond tick the module reads; null restores SDL_GetTicks (tests).
void host_osd_set_clock(uint32_t (*now_ms)(void));
void host_osd_reset(void);

#ifdef __cplusplus
}
#endif
