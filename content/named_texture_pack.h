// Named-style texture pack: <root>/replacements holds images named after their keys (see
// named_texture_key.h), <root>/config.yaml holds options and aliases. Loading keeps going past
// single bad files or lines, each becoming a counted note; lookup finds the page replacements
// whose hashed VRAM area still holds the hashed texels and whose palette matches the draw's.
#pragma once
#include <cstdint>

#include "content/hd_texture_pack.h"
#include "content/named_texture_key.h"

struct NamedTexturePack;

struct NamedTextureConfig {
    uint16_t max_vram_write_splits = 0, max_vram_write_coalesce_width = 0, max_vram_write_coalesce_height = 0;
    uint16_t dump_texture_width_threshold = 16, dump_texture_height_threshold = 16;
    uint16_t dump_vram_write_width_threshold = 128, dump_vram_write_height_threshold = 128;
    bool dump_texture_pages = false, dump_full_texture_pages = false, dump_texture_force_alpha = false;
    bool dump_vram_write_force_alpha = true, dump_c16_textures = false, reduce_palette_range = true;
    bool convert_copies_to_writes = false, replacement_scale_linear_filter = false;
};

struct NamedTexturePackInfo {
    const char* root = nullptr;
    uint64_t replacements = 0, ambiguous = 0, ignored = 0;
    const char* notes = nullptr;  // the load notes, then any dump failure; valid until the next call
    uint64_t dumps_queued = 0;
    uint64_t pending_dump_sources = 0, pending_palette_records = 0;  // usage not dumped yet
    uint64_t snapshot_bytes = 0;
    uint64_t decoded_images = 0, decode_evictions = 0, decoded_bytes = 0;  // unpinned bytes
};

// Decoded images handed to the renderer; the same record and statistics as the hash-pair style.
using NamedTexturePixels = HdTexturePixels;
using NamedTexturePreloadStats = HdTexturePreloadStats;

struct NamedTextureTrackingCounts {
    uint64_t uploads = 0, page_sources = 0, sources = 0, source_bytes = 0, usage_records = 0;
    uint64_t remembered_answers = 0, remembered_hashes = 0;  // the lookup caches
};

struct NamedTextureMatch {
    NamedTextureKey key;
    uint64_t entry_id = 0;  // entry index + 1
    const char* path = nullptr;
    int32_t region_x = 0, region_y = 0;  // page texels
    uint16_t region_width = 0, region_height = 0;
    int32_t clip_x = 0, clip_y = 0;  // the usable piece inside the draw's texel box
    uint16_t clip_width = 0, clip_height = 0;
};

// 1 and the pack; 0 with the message. A missing root gives an empty pack.
int named_texture_pack_create(const char* root, NamedTexturePack** out, char* error, uint64_t error_size);
void named_texture_pack_destroy(NamedTexturePack* pack);
void named_texture_pack_get_info(const NamedTexturePack* pack, NamedTexturePackInfo* info);
NamedTextureConfig named_texture_pack_get_config(const NamedTexturePack* pack);
uint64_t named_texture_pack_max_hash_cache_entries(const NamedTexturePack* pack);
uint64_t named_texture_pack_max_source_bytes(const NamedTexturePack* pack);
uint64_t named_texture_pack_decode_budget(const NamedTexturePack* pack);
// The entry filed under a canonical name; -1 when none.
int64_t named_texture_pack_find(const NamedTexturePack* pack, const NamedTextureKey& key);

// 1 parts written (1..64), 0 none, 2 ambiguous, -1 invalid or over a bound.
int named_texture_pack_match_parts(NamedTexturePack* pack, const HdTextureDrawQuery* query, int semitransparent,
                                   NamedTextureMatch* parts, uint64_t capacity, uint64_t* count);
// Answers and page-area hashes are remembered until a VRAM write they rest on reaches the
// tracking below (the default); with 0 every lookup searches and hashes afresh.
void named_texture_pack_set_lookup_caching(NamedTexturePack* pack, int enabled);
// The one part that covers the whole texel box: 1, 0 none, 2 several.
int named_texture_pack_match_draw(NamedTexturePack* pack, const HdTextureDrawQuery* query, int semitransparent,
                                  NamedTextureMatch* out);

int named_texture_pack_linear_filter(const NamedTexturePack* pack);
// Raised whenever the upload tracking is reset, invalidated, carried over or follows a copy.
uint64_t named_texture_pack_revision(const NamedTexturePack* pack);

// Decoded replacement images by entry id (index + 1). Request: 1 ready, 0 pending or not queued
// yet (ask again), -1 refused or failed. Acquire: 1 filled, 0 not ready, -1 failed.
int named_texture_pack_request_decode(NamedTexturePack* pack, uint64_t entry_id);
int named_texture_pack_acquire_decoded(NamedTexturePack* pack, uint64_t entry_id, NamedTexturePixels* out);
void named_texture_pixels_release(NamedTexturePixels* record);
void named_texture_pack_set_decode_budget(NamedTexturePack* pack, uint64_t bytes);
void named_texture_pack_wait_decodes(NamedTexturePack* pack);
// 1 every unambiguous image pinned, 0 some not, -1 no pack, cap below what is pinned, or an error.
int named_texture_pack_preload(NamedTexturePack* pack, uint64_t cap, uint32_t threads, NamedTexturePreloadStats* stats);

// VRAM source tracking: where the textures in VRAM came from, kept true while VRAM changes.
// Buffers are the whole 1024 x 512 VRAM. Every call on one pack from one thread at a time.
int named_texture_pack_track_upload(NamedTexturePack* pack, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                                    const uint16_t* vram, uint64_t vram_words);
void named_texture_pack_invalidate(NamedTexturePack* pack, uint32_t x, uint32_t y, uint32_t width, uint32_t height);
// 1: a copy is pending and end_copy must follow the renderer's copy; 0: the destination was
// invalidated instead.
int named_texture_pack_begin_copy(NamedTexturePack* pack, uint32_t sx, uint32_t sy, uint32_t dx, uint32_t dy,
                                  uint32_t width, uint32_t height, const uint16_t* vram, uint64_t vram_words);
int named_texture_pack_end_copy(NamedTexturePack* pack, const uint16_t* vram, uint64_t vram_words);
void named_texture_pack_reset_tracking(NamedTexturePack* pack);
// Carries from's tracking over to to (a reload); 1 done, 0 to unchanged.
int named_texture_pack_copy_tracking(NamedTexturePack* to, const NamedTexturePack* from);
void named_texture_pack_tracking_counts(const NamedTexturePack* pack, NamedTextureTrackingCounts* out);

// Dumping: textured draws record what they read on the tracked sources; recorded usage becomes
// PNG files named after their keys in <root>/dumps, written by the pack's worker, each name once.
// dump_draw: 1 something new to dump, 0 nothing new, -1 failure with its text.
int named_texture_pack_dump_draw(NamedTexturePack* pack, const HdTextureDrawQuery* query, int semitransparent,
                                 char* error, uint64_t error_size);
int named_texture_pack_checkpoint_dumps(NamedTexturePack* pack, char* error, uint64_t error_size);
// Dumps every recorded usage and waits until the files are written: 1, or -1 with the text.
int named_texture_pack_flush_dumps(NamedTexturePack* pack, char* error, uint64_t error_size);
void named_texture_pack_reset_dump(NamedTexturePack* pack);
