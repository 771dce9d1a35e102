// Internal resolution and supersampling: the text parsers of the settings, the rule that turns a
// resolution code, a supersampling factor and the display height into the renderer's integer
// scale, held in the video settings' resolution fields (video_settings.h). Start-up and the live
// video path call it on the main thread; the preset table and `psx_ir_parse` live with the configuration readers.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The title's internal-resolution code (game.toml, or the player's setting), which a new session
// restores.
int video_title_resolution(void);
void video_set_title_resolution(int code);
// The title's integer scale (game.toml's supersampling), which a live change with no resolution
// code from any source returns to.
int video_title_scale(void);
void video_set_title_scale(int scale);
// The title's supersampling factor in thousandths (game.toml, or the player's setting).
int video_title_ss_milli(void);
void video_set_title_ss_milli(int milli);
const struct PsxStateRecord* video_title_state_records(size_t* count);

int psx_ss_parse_milli(const char* text);
int psx_projection_scale_parse(const char* text, double* out_value);
int32_t effective_internal_resolution(void);
int psx_resolve_internal_scale_ss_cap(int32_t code, int reference_lines, int display_lines,
                                      int max_scale, int ss_milli, int match_max_lines);
// display_lines: height in pixels of the display that holds the window (0 when unknown).
// host_display_lines: the primary display's pixel height, for the supersampling limit.
void apply_internal_resolution_with(int display_lines, int host_display_lines, int max_scale);
void apply_internal_resolution(int display_lines);
// Label of a code from the preset table, or null when no row has it.
const char* video_ir_label(int32_t code);
// Mod request for the internal resolution (0 none); the mod runtime sets it.
void psx_video_set_mod_internal_resolution(int32_t code);
void video_resolution_reset(void);
// The player's own internal-resolution code from settings.toml: it replaces game.toml's, for
// this session and as the value a new session restores; -2 also turns dynamic resolution on,
// any other code off. The environment switch and a mod's request still win over it.
void video_resolution_take_setting(int32_t code);

#ifdef __cplusplus
}
#endif
