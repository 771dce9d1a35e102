// Named-style texture pack: <root>/replacements holds images named after their keys (see
// named_texture_key.h), <root>/config.yaml holds options and aliases. Loading keeps going past
// single bad files or lines, each becoming a counted note; lookup finds the page replacements
// whose hashed VRAM area still holds the hashed texels and whose palette matches the draw's.
#pragma once
#include <cstdint>

#include "content/hd_texture_pack.h"
#include "content/named_texture_key.h"

struct NamedTexturePack;

struct NamedTexturePackConfig {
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
    const char* notes = nullptr;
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
NamedTexturePackConfig named_texture_pack_get_config(const NamedTexturePack* pack);
uint64_t named_texture_pack_max_hash_cache_entries(const NamedTexturePack* pack);
uint64_t named_texture_pack_max_source_bytes(const NamedTexturePack* pack);
uint64_t named_texture_pack_decode_budget(const NamedTexturePack* pack);
// The entry filed under a canonical name; -1 when none.
int64_t named_texture_pack_find(const NamedTexturePack* pack, const NamedTextureKey& key);

// 1 parts written (1..64), 0 none, 2 ambiguous, -1 invalid or over a bound.
int named_texture_pack_match_parts(NamedTexturePack* pack, const HdTextureDrawQuery* query, int semitransparent,
                                   NamedTextureMatch* parts, uint64_t capacity, uint64_t* count);
// The one part that covers the whole texel box: 1, 0 none, 2 several.
int named_texture_pack_match_draw(NamedTexturePack* pack, const HdTextureDrawQuery* query, int semitransparent,
                                  NamedTextureMatch* out);
