// VRAM tracking of the HD texture session: every upload, write, fill, draw and copy the GPU core
// reports reaches both packs' upload tracking in command order; what cannot be followed resets
// the tracking. Recent uploads that hit the hash-pair-style pack are kept in a bounded restage
// list so they can be tracked again after VRAM was replaced wholesale (a state load), and the
// hash-pair-style tracking travels in save states as the "PHDR" residency blob.
#include <cstdlib>
#include <cstring>
#include <new>

#include "content/gpu_hd_textures_internal.h"

using namespace hdtex;

namespace {

// Four little-endian 32-bit words: the magic, the version 2, the CRC of native VRAM and the
// identity of the hash-pair-style pack. The pack's own tracking state follows them.
constexpr uint32_t kResidencyHeader = 16;
constexpr uint32_t kMagic = 0x52444850u;  // "PHDR"
constexpr size_t kRestageEntries = 256;
// Equal to 1024 * 512, the words of one whole VRAM, compared with the sum of the noted areas even
// where they overlap.
constexpr uint64_t kRestageWords = 524288;

// The rectangle out of native VRAM, wrapping columns at 1024 and rows at 512; empty on no memory.
uint16_t* copy_rect(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    auto* out = new (std::nothrow) uint16_t[static_cast<size_t>(w) * h];
    if (!out) return nullptr;
    for (uint32_t j = 0; j < h; j++)
        for (uint32_t i = 0; i < w; i++)
            out[static_cast<size_t>(j) * w + i] = g_hd.native_vram[((y + j) & 511u) * 1024u + ((x + i) & 1023u)];
    return out;
}

// Packs a rectangle into one value, 16 bits a field, so that equal rectangles compare equal as
// plain integers. A width of 1024 or a height of 512 fits without loss.
uint64_t restage_word(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    return x | static_cast<uint64_t>(y) << 16 | static_cast<uint64_t>(w & 0xFFFF) << 32 |
           static_cast<uint64_t>(h & 0xFFFF) << 48;
}
uint64_t restage_area(uint64_t word) { return (word >> 32 & 0xFFFF) * (word >> 48 & 0xFFFF); }

// A rectangle already listed keeps its old place, so a repeat does not make it younger. Otherwise
// it joins at the back and the oldest entries go until both limits hold: a 257th entry pushes out
// the first.
void note_restage(GpuHdTextureSession* s, uint64_t word) {
    for (uint64_t e : s->restage_list)
        if (e == word) return;
    s->restage_list.push_back(word);
    auto total = [&]() {
        uint64_t sum = 0;
        for (uint64_t e : s->restage_list) sum += restage_area(e);
        return sum;
    };
    while (s->restage_list.size() >= 2 && (s->restage_list.size() > kRestageEntries || total() > kRestageWords))
        s->restage_list.erase(s->restage_list.begin());
}

// Leaves restage_list as it is, since gpu_hd_textures_restage resets first and then walks that
// list. Clearing copy_pending turns a later gpu_hd_textures_end_copy into a no-op.
void reset_tracking(GpuHdTextureSession* s) {
    renderer_clear();
    s->compositions.clear();
    s->composition_bytes = 0;
    s->copy_pending = false;
    hd_texture_pack_reset_tracking(s->hash_pair_pack);
    named_texture_pack_reset_tracking(s->named_pack);
}

uint32_t vram_crc() { return hd_texture_crc32_words_le(g_hd.native_vram, HD_TEXTURE_VRAM_WORDS); }

uint32_t read_le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

extern "C" {

// Keeps the pointer, not a copy, so the memory must outlive its use here. What was tracked
// described the former memory and is dropped.
void gpu_hd_textures_set_vram(uint16_t* vram) {
    g_hd.native_vram = vram;
    if (g_hd.session) reset_tracking(g_hd.session);
}

void gpu_hd_textures_reset_tracking(void) {
    if (g_hd.session) reset_tracking(g_hd.session);
}

void gpu_hd_textures_begin_upload(int x, int y, int width, int height) { gpu_hd_textures_invalidate(x, y, width, height); }

void gpu_hd_textures_invalidate(int x, int y, int width, int height) {
    GpuHdTextureSession* s = g_hd.session;
    if (!s || width <= 0 || height <= 0) return;
    if (width > 1024 || height > 512) {
        reset_tracking(s);
        return;
    }
    // Coordinates wrap, negative ones too: x = -1 becomes column 1023.
    const uint32_t ux = static_cast<uint32_t>(x) & 1023u, uy = static_cast<uint32_t>(y) & 511u;
    hd_texture_pack_invalidate(s->hash_pair_pack, ux, uy, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    named_texture_pack_invalidate(s->named_pack, ux, uy, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
}

// Reads the words back out of native VRAM, so they must be there before this call. Sizes out of
// range are ignored here, while gpu_hd_textures_invalidate resets on too large ones.
void gpu_hd_textures_track_upload(int x, int y, int width, int height) {
    GpuHdTextureSession* s = g_hd.session;
    if (!s || !g_hd.native_vram || width < 1 || width > 1024 || height < 1 || height > 512) return;
    // A whole-VRAM upload replaces everything tracked; it is neither hashed nor noted for
    // restaging.
    if (width == 1024 && height == 512) {
        reset_tracking(s);
        return;
    }
    const uint32_t ux = static_cast<uint32_t>(x) & 1023u, uy = static_cast<uint32_t>(y) & 511u;
    const uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
    uint16_t* words = copy_rect(ux, uy, w, h);
    // Without the words there is no hash, and older uploads under this rectangle would still look
    // current, so the tracking is dropped.
    if (!words) {
        reset_tracking(s);
        return;
    }
    uint32_t hash = 0;
    hd_texture_pack_track_upload(s->hash_pair_pack, ux, uy, w, h, words, static_cast<uint64_t>(w) * h, &hash);
    delete[] words;
    named_texture_pack_track_upload(s->named_pack, ux, uy, w, h, g_hd.native_vram, HD_TEXTURE_VRAM_WORDS);
    // The hash is the one the pack just computed over these words; uploads it has no texture for
    // do not use up the restage list.
    if (s->hash_pair_pack && hd_texture_pack_has_texture(s->hash_pair_pack, hash)) note_restage(s, restage_word(ux, uy, w, h));
}

void gpu_hd_textures_begin_copy(int sx, int sy, int dx, int dy, int width, int height) {
    GpuHdTextureSession* s = g_hd.session;
    if (!s || !g_hd.native_vram) return;
    s->copy_pending = false;
    if (width < 1 || width > 1024 || height < 1 || height > 512) {
        reset_tracking(s);
        return;
    }
    const uint32_t ux = static_cast<uint32_t>(dx) & 1023u, uy = static_cast<uint32_t>(dy) & 511u;
    const uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
    // The hash-pair-style pack does not follow copies: it just loses the destination. The named
    // pack is handed VRAM before the copy, and if it returns 0 or less its destination is
    // invalidated as well.
    hd_texture_pack_invalidate(s->hash_pair_pack, ux, uy, w, h);
    const int r = named_texture_pack_begin_copy(s->named_pack, static_cast<uint32_t>(sx) & 1023u,
                                                static_cast<uint32_t>(sy) & 511u, ux, uy, w, h, g_hd.native_vram,
                                                HD_TEXTURE_VRAM_WORDS);
    s->copy_pending = r > 0;
    if (r <= 0) named_texture_pack_invalidate(s->named_pack, ux, uy, w, h);
}

void gpu_hd_textures_end_copy(void) {
    GpuHdTextureSession* s = g_hd.session;
    if (!s || !s->copy_pending) return;
    s->copy_pending = false;
    named_texture_pack_end_copy(s->named_pack, g_hd.native_vram, HD_TEXTURE_VRAM_WORDS);
}

void gpu_hd_textures_restage(void) {
    GpuHdTextureSession* s = g_hd.session;
    if (!s) return;
    reset_tracking(s);
    if (!s->hash_pair_pack || !g_hd.native_vram) return;
    // Goes from the oldest entry to the newest, so where two rectangles overlap the later entry
    // cuts the earlier one.
    for (uint64_t e : s->restage_list) {
        const uint32_t x = e & 0xFFFF, y = e >> 16 & 0xFFFF, w = e >> 32 & 0xFFFF, h = e >> 48 & 0xFFFF;
        uint16_t* words = copy_rect(x, y, w, h);
        if (!words) continue;
        const uint64_t n = static_cast<uint64_t>(w) * h;
        // VRAM may hold other words by now, so the rectangle is hashed again and tracked just when
        // the pack knows that hash. An entry that fails stays listed for the next restage.
        if (hd_texture_pack_has_texture(s->hash_pair_pack, hd_texture_crc32_words_le(words, n)))
            hd_texture_pack_track_upload(s->hash_pair_pack, x, y, w, h, words, n, nullptr);
        delete[] words;
    }
}

int gpu_hd_textures_residency_save(uint8_t** blob, uint64_t* size) {
    if (!blob) {
        if (size) *size = 0;
        return 0;
    }
    *blob = nullptr;
    if (!size) return 0;
    *size = 0;
    GpuHdTextureSession* s = g_hd.session;
    if (!s || !s->hash_pair_pack || !g_hd.native_vram) return 0;
    uint8_t* state = nullptr;
    uint64_t state_size = 0;
    if (!hd_texture_pack_tracking_state_save(s->hash_pair_pack, &state, &state_size)) return 0;
    // One malloc block holds header and state; on success it passes to the caller.
    auto* out = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(state_size + kResidencyHeader)));
    if (!out) {
        std::free(state);
        return 0;
    }
    const uint32_t head[4] = {kMagic, 2, vram_crc(), hd_texture_pack_identity(s->hash_pair_pack)};
    for (int i = 0; i < 4; i++)
        for (int b = 0; b < 4; b++) out[4 * i + b] = static_cast<uint8_t>(head[i] >> (8 * b));
    std::memcpy(out + kResidencyHeader, state, static_cast<size_t>(state_size));
    std::free(state);
    *blob = out;
    *size = state_size + kResidencyHeader;
    return 1;
}

int gpu_hd_textures_residency_load(const uint8_t* blob, uint64_t size) {
    GpuHdTextureSession* s = g_hd.session;
    if (!blob || size < kResidencyHeader || !s || !s->hash_pair_pack || !g_hd.native_vram) return 0;
    // The VRAM CRC comes last since it reads the whole of VRAM. It also means that VRAM must be
    // restored before this call.
    if (read_le32(blob) != kMagic || read_le32(blob + 4) != 2 ||
        read_le32(blob + 12) != hd_texture_pack_identity(s->hash_pair_pack) || read_le32(blob + 8) != vram_crc())
        return 0;
    if (!hd_texture_pack_tracking_state_check(blob + kResidencyHeader, size - kResidencyHeader)) return 0;
    return hd_texture_pack_tracking_state_load(s->hash_pair_pack, blob + kResidencyHeader, size - kResidencyHeader);
}

}  // extern "C"
