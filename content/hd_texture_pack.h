// Hash-pair-style texture pack: a folder of PNGs named "<texture crc>-<clut crc>.png" (or
// "-index" for any CLUT), keyed by the CRC-32 of a texture as uploaded to VRAM and of the CLUT it
// is drawn with. The pack keeps the CPU-to-VRAM uploads still present in VRAM so that a draw,
// which only names a VRAM place, can be matched to the upload and so to its replacement.
// Flat C interface over an opaque pack; every operation accepts a null pack.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HdTexturePack HdTexturePack;

typedef struct HdTexturePackInfo {
    const char* root;
    const char* replacement_dir;
    uint64_t png_files;
    uint64_t replacements;  // keys exactly one file carries
    uint64_t ambiguous;
    uint64_t aliases;
} HdTexturePackInfo;

typedef struct HdTextureLookup {
    uint32_t hash, clut;
    const char* path;
    const char* alias;
} HdTextureLookup;

typedef struct HdTextureDrawQuery {
    uint16_t page_x, page_y;
    uint8_t mode;  // 0 4-bit, 1 8-bit, 2 15-bit
    uint8_t u_min, u_max, v_min, v_max;
    uint16_t clut_x, clut_y;
    const uint16_t* vram;
    uint64_t vram_words;
} HdTextureDrawQuery;

typedef struct HdTextureMatch {
    uint32_t hash, clut;
    const char* path;
    const char* alias;
    uint64_t upload_serial;
    uint16_t upload_width, upload_height;
    uint16_t origin_x, origin_y;  // in the upload's own picture, VRAM words
} HdTextureMatch;

enum { kHdTextureAnyClut = -1 };
#define HD_TEXTURE_VRAM_WORDS 524288u

// root NULL or empty: AMBERTIDE_HD_TEXTURE_ROOT. 1 on success, 0 with a message.
int hd_texture_pack_create(const char* root, HdTexturePack** out_pack, char* error, uint64_t error_size);
void hd_texture_pack_destroy(HdTexturePack* pack);
void hd_texture_pack_get_info(const HdTexturePack* pack, HdTexturePackInfo* info);
uint32_t hd_texture_pack_identity(const HdTexturePack* pack);

uint32_t hd_texture_crc32_words_le(const uint16_t* words, uint64_t count);
uint32_t hd_texture_hash_clut(const uint16_t* vram, uint64_t vram_words, uint32_t clut_x, uint32_t clut_y,
                              uint32_t mode);
// -1 null pack, 0 none, 1 found, 2 ambiguous.
int hd_texture_pack_lookup(const HdTexturePack* pack, uint32_t hash, uint32_t clut, HdTextureLookup* out);
int hd_texture_pack_has_texture(const HdTexturePack* pack, uint32_t hash);

int hd_texture_pack_track_upload(HdTexturePack* pack, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                                 const uint16_t* words, uint64_t word_count, uint32_t* out_hash);
void hd_texture_pack_invalidate(HdTexturePack* pack, uint32_t x, uint32_t y, uint32_t width, uint32_t height);
void hd_texture_pack_reset_tracking(HdTexturePack* pack);
uint64_t hd_texture_pack_tracking_upload_count(const HdTexturePack* pack);
// The tracked uploads whose fragments cover VRAM word (x, y), newest first, as comma-separated
// JSON objects (whole objects only); returns how many were written.
int hd_texture_pack_debug_uploads_at(const HdTexturePack* pack, uint32_t x, uint32_t y, char* text, uint64_t size);

// -1 invalid query, 0 no replacement, 1 match, 2 ambiguous.
int hd_texture_pack_match(const HdTexturePack* pack, const HdTextureDrawQuery* query, HdTextureMatch* out);
int hd_texture_pack_match_draw(const HdTexturePack* pack, uint32_t texpage, uint32_t clut_x, uint32_t clut_y,
                               uint8_t u_min, uint8_t u_max, uint8_t v_min, uint8_t v_max,
                               const uint16_t* vram, uint64_t vram_words, HdTextureMatch* out);
// The one tracked upload that holds every word the draw samples, whatever the pack holds for
// it (path and alias stay null; clut is the draw's CLUT hash). 1 found, 0 none, -1 invalid.
int hd_texture_pack_find_upload(const HdTexturePack* pack, const HdTextureDrawQuery* query, HdTextureMatch* out);
// A pack without entries that only tracks uploads (dumping with no pack loaded).
HdTexturePack* hd_texture_pack_create_tracker(void);
// The tracked upload's own pixels (width x height words), for dumping; 0 when unknown.
int hd_texture_pack_upload_pixels(const HdTexturePack* pack, uint64_t serial, const uint16_t** words,
                                  uint16_t* width, uint16_t* height);

// Decoded RGBA of an entry's image, cached within the pack's 64 MiB decode budget (least recently
// used images leave first). 1 ready, -1 failed (message kept), 0 no such entry. The pointer stays
// valid until the next decode call on the pack.
int hd_texture_pack_decoded(HdTexturePack* pack, uint32_t hash, uint32_t clut, const uint8_t** rgba,
                            uint32_t* width, uint32_t* height);

// Decoded images for the draw path. Request and acquire never decode: a background worker
// decodes what was requested (at most 32 waiting), within a decode budget of 64 MiB of unpinned
// RGBA (least recently used images leave first; 0 turns on-demand decoding off); preload decodes
// every image on several threads and pins it, within a cap of its own.
typedef struct HdTexturePixels {
    const uint8_t* pixels;  // RGBA rows top to bottom
    uint32_t width, height, stride;
    void* reference;  // keeps the pixels alive until released; null in an empty record
} HdTexturePixels;

typedef struct HdTexturePreloadStats {
    uint32_t total, preloaded, over_cap, failed, worker_errors;
    uint64_t bytes;  // RGBA bytes pinned
} HdTexturePreloadStats;

// 1 ready, 0 pending (or the queue is full: ask again), -1 no pack, no or ambiguous entry, failed
// image, or on-demand decoding off.
int hd_texture_pack_request_decode(HdTexturePack* pack, uint32_t hash, uint32_t clut);
// 1 record filled, 0 not ready, -1 failed, null record or pack, or no memory.
int hd_texture_pack_acquire_decoded(HdTexturePack* pack, uint32_t hash, uint32_t clut, HdTexturePixels* pixels);
// Any thread; harmless on an empty or already released record, which it leaves zeroed.
void hd_texture_pixels_release(HdTexturePixels* pixels);
void hd_texture_pack_set_decode_budget(HdTexturePack* pack, uint64_t bytes);
// Returns once no requested decode is waiting or running.
void hd_texture_pack_wait_decodes(HdTexturePack* pack);
// 1 every unambiguous image pinned, 0 some not, -1 no pack, cap below what is pinned, or an error.
int hd_texture_pack_preload(HdTexturePack* pack, uint64_t cap, uint32_t workers, HdTexturePreloadStats* stats);

// Upload tracking as a byte blob ("HDT1", little-endian) for save states and pack reloads.
// save: 1 and a malloc'd buffer the caller frees; a null pack writes the empty blob. check: 1
// when the blob would load. load: 1 when valid (applied when a pack is given); 0 leaves the pack
// as it was.
int hd_texture_pack_tracking_state_save(const HdTexturePack* pack, uint8_t** data, uint64_t* size);
int hd_texture_pack_tracking_state_check(const uint8_t* data, uint64_t size);
int hd_texture_pack_tracking_state_load(HdTexturePack* pack, const uint8_t* data, uint64_t size);
uint64_t hd_texture_pack_next_upload_serial(const HdTexturePack* pack);

#ifdef __cplusplus
}
#endif
