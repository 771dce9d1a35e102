// The HD texture session: the one place the rest of the program uses replacement textures. It owns
// the configured pack folder, its hash-pair-style and named-style packs, the replace and dump
// switches and the counters; it answers the renderers' draw lookups (with compositions of several
// named-style parts), follows every VRAM change the GPU core reports and packs the hash-pair-style
// tracking for save states. The mod runtime, the debug server and start-up configure it on the
// main thread; lookups and tracking run on one thread at a time in GPU command order.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/state_record.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GpuHdTextureDiag {
    const char* root;
    uint32_t active, replacements, dump, format;  // format 1 hash-pair style, 2 named style, 0 none
    uint64_t draw_queries, matched_draws, ready_draws, applied_draws, dumped_textures, replacement_count;
    const char* diagnostic;
    uint64_t pending_dump_sources, composition_hits, composition_builds, composition_pixels, gl_uploads,
        gl_evictions, decoded_images, decode_evictions, decoded_bytes;
} GpuHdTextureDiag;

// kind: 1 hash-pair style, 2 named-style opaque part, 3 named-style semi-transparent part,
// 4 composition, 5 hash-pair-style palette-independent entry. pixels is null when the renderer
// already holds the texture (identity, generation). Every record is given back with release.
typedef struct GpuHdTextureImage {
    const uint8_t* pixels;
    uint32_t width, height, row_bytes;
    uint64_t identity, generation;
    int32_t origin_u, origin_v;
    uint32_t span_w, span_h;
    uint32_t kind;
    void* holder;
} GpuHdTextureImage;

// The renderer's side of the session (render_gl fills it at start-up; unset entries do nothing).
typedef struct GpuHdRendererHooks {
    void (*render_thread_sync)(const char* reason);
    void (*clear_cache)(void);
    void (*set_mode)(int on);
    int (*cached)(uint64_t identity, uint64_t generation, uint32_t* width, uint32_t* height);
} GpuHdRendererHooks;
void gpu_hd_textures_set_renderer(const GpuHdRendererHooks* hooks);

// Session life. Results 1 success, 0 failure with the text in the error buffer.
int gpu_hd_textures_configure(const char* folder, int replacements, int dump, char* error, uint64_t error_size);
int gpu_hd_textures_reload(char* error, uint64_t error_size);
void gpu_hd_textures_shutdown(void);
void gpu_hd_textures_set_dump_enabled(int on);
void gpu_hd_textures_get_diag(GpuHdTextureDiag* out);
int gpu_hd_textures_replacements_enabled(void);
int gpu_hd_textures_dump_enabled(void);
int gpu_hd_textures_active(void);
void gpu_hd_textures_bind_vram(uint16_t* vram);
void gpu_hd_textures_suppress_dumps(int on);
void gpu_hd_textures_note_applied(void);
void gpu_hd_textures_note_gl_cache(int evicted);
// The hash-pair-style pack's tracked uploads covering VRAM word (x, y), newest first, as
// comma-separated JSON objects; returns how many were written (0 without a session).
unsigned gpu_hd_textures_debug_uploads_at(int x, int y, char* text, size_t size);
// Decode on the draw that first needs an image instead of leaving it to the worker, so which
// frames show a replacement never depends on thread timing (replays). Outlives sessions.
void gpu_hd_textures_set_synchronous_decode(int on);
// The generation current now: raised by every configure and shutdown.
uint64_t gpu_hd_textures_generation(void);

// Draw lookups: 1 with an image handed out, 0 none (the record is zeroed; release it either way).
int gpu_hd_textures_acquire_gl_draw(uint16_t page, uint16_t clut_x, uint16_t clut_y, int u_min, int v_min, int u_max,
                                    int v_max, uint32_t window, int semi, GpuHdTextureImage* out);
int gpu_hd_textures_acquire_draw(uint16_t page, uint16_t clut_x, uint16_t clut_y, int u_min, int v_min, int u_max,
                                 int v_max, uint32_t window, int semi, GpuHdTextureImage* out);
void gpu_hd_textures_observe_draw(uint16_t page, uint16_t clut_x, uint16_t clut_y, int u_min, int v_min, int u_max,
                                  int v_max, uint32_t window, int semi);
void gpu_hd_textures_release_image(GpuHdTextureImage* image);

// VRAM changes, in GPU command order.
void gpu_hd_textures_set_vram(uint16_t* vram);
void gpu_hd_textures_reset_tracking(void);
void gpu_hd_textures_begin_upload(int x, int y, int width, int height);
void gpu_hd_textures_track_upload(int x, int y, int width, int height);
void gpu_hd_textures_invalidate(int x, int y, int width, int height);
void gpu_hd_textures_begin_copy(int sx, int sy, int dx, int dy, int width, int height);
void gpu_hd_textures_end_copy(void);
void gpu_hd_textures_restage(void);
// "PHDR", version 2, the VRAM CRC-32, the pack identity, then the hash-pair-style tracking.
int gpu_hd_textures_residency_save(uint8_t** blob, uint64_t* size);
int gpu_hd_textures_residency_load(const uint8_t* blob, uint64_t size);

// Install check of a named-style pack folder for a game (texture_pack_install.cpp): 1 installed,
// with the pack folder's absolute path in status; the reason is written on every outcome.
int gpu_hd_textures_validate_install(const char* folder, const char* game_id, char* status, uint64_t status_size,
                                     char* reason, uint64_t reason_size);
// The session's record, in the host-side list (content_state.h).
const PsxStateRecord* gpu_hd_textures_state_records(size_t* count);

#ifdef __cplusplus
}

struct HdTexturePack;
struct NamedTexturePack;
// The session's packs for the glue above it and tests; null without a session.
HdTexturePack* gpu_hd_textures_hash_pair_pack(void);
NamedTexturePack* gpu_hd_textures_named_pack(void);
const char* gpu_hd_textures_folder(void);  // "" without a session
const uint16_t* gpu_hd_textures_vram(void);  // the bound VRAM, null before any
uint64_t gpu_hd_textures_restage_count(void);
#endif
