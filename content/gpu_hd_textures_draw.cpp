// Draw lookups of the HD texture session: a textured draw becomes a pack query, runs the dump
// step, and is answered from the hash-pair-style pack alone when the session has one, else from
// the named-style pack; a draw that several named-style images cover gets a composition (the
// draw's own texels with the parts drawn over them), kept in a small least-recently-used cache.
// Runs on the renderer's thread (or the main thread) in GPU command order.
#include <algorithm>
#include <cmath>
#include <new>

#include "content/gpu_hd_textures_internal.h"
#include "content/named_texture_key.h"

using namespace hdtex;

namespace {

// Limits for the cached compositions: 64 MiB of pixels and 256 entries, whichever is reached
// first. compose refuses a single image above the same 64 MiB, so evicting can always make enough
// room.
constexpr uint64_t kCompositionBudget = 64ull << 20;
constexpr size_t kCompositionEntries = 256;
constexpr uint32_t kMaxSide = 8192;

// Turns the page word, palette position and texel bounds into a pack query; false means the draw
// cannot be looked up. Bits 0-3 of page give the VRAM column in steps of 64 words, bit 4 the row 0
// or 256, bits 7-8 the colour mode. For example 0x95 gives column 320, row 256, mode 1.
bool build_query(uint16_t page, uint16_t clut_x, uint16_t clut_y, int u_min, int v_min, int u_max, int v_max,
                 uint32_t window, HdTextureDrawQuery* q) {
    const int mode = (page >> 7) & 3;
    if (!g_hd.native_vram || mode == 3) return false;
    // The bounds are inclusive and must lie in 0..255, because they are narrowed to uint8_t below
    // and index fold's range.
    if (u_min < 0 || v_min < 0 || u_max > 255 || v_max > 255 || u_min > u_max || v_min > v_max) return false;
    const int mx = window & 31, my = (window >> 5) & 31, ox = (window >> 10) & 31, oy = (window >> 15) & 31;
    // Applies the texture window to every coordinate in the range and keeps the smallest and
    // largest result. Walking the range matters because masking can wrap it: with mask 1 and
    // offset 0, 0..15 folds to 0..7, although its last coordinate alone gives 7 and its first 0.
    // With mask 3 and offset 1, 0..31 folds to 8..15.
    auto fold = [](int lo, int hi, int m, int o, int* a, int* b) {
        *a = 255;
        *b = 0;
        for (int c = lo; c <= hi; c++) {
            const int w = (c & ~(m * 8)) | ((o & m) * 8);
            *a = std::min(*a, w);
            *b = std::max(*b, w);
        }
    };
    // A zero mask would leave the coordinates unchanged, so the walk is skipped.
    if (mx) fold(u_min, u_max, mx, ox, &u_min, &u_max);
    if (my) fold(v_min, v_max, my, oy, &v_min, &v_max);
    *q = HdTextureDrawQuery{static_cast<uint16_t>((page & 15) * 64), static_cast<uint16_t>((page >> 4) & 1 ? 256 : 0),
                            static_cast<uint8_t>(mode), static_cast<uint8_t>(u_min), static_cast<uint8_t>(u_max),
                            static_cast<uint8_t>(v_min), static_cast<uint8_t>(v_max), clut_x, clut_y,
                            g_hd.native_vram, HD_TEXTURE_VRAM_WORDS};
    return true;
}

// Offers the draw to the named-style pack for dumping. A result of 1 counts as a new dump; a
// negative one keeps the message and sets dump_failed, which stops further dumps in this session
// while replacement lookups carry on.
void dump_query(GpuHdTextureSession* s, const HdTextureDrawQuery& q, int semi) {
    if (!s->dumping || s->dump_failed || g_hd.dumps_suppressed) return;
    char text[256] = "";
    const int r = named_texture_pack_dump_draw(s->named_pack, &q, semi, text, sizeof text);
    if (r == 1) ++s->counters.dumped_textures;
    if (r < 0) {
        s->dump_failed = true;
        s->error_text = text;
    }
}

// Request, wait when decoding synchronously, then acquire: 1 with the pixels.
int fetch_hash_pair(HdTexturePack* pack, uint32_t hash, uint32_t clut, HdTexturePixels* out) {
    int r = hd_texture_pack_request_decode(pack, hash, clut);
    // A 0 is handled as not decoded yet. In synchronous mode the call blocks for the worker and
    // asks again, so the acquire below can succeed on this same draw; otherwise the draw goes
    // without a replacement for now.
    if (r == 0 && g_hd.synchronous) {
        hd_texture_pack_wait_decodes(pack);
        r = hd_texture_pack_request_decode(pack, hash, clut);
    }
    return hd_texture_pack_acquire_decoded(pack, hash, clut, out);
}
int fetch_named(NamedTexturePack* pack, uint64_t entry, NamedTexturePixels* out) {
    int r = named_texture_pack_request_decode(pack, entry);
    if (r == 0 && g_hd.synchronous) {
        named_texture_pack_wait_decodes(pack);
        r = named_texture_pack_request_decode(pack, entry);
    }
    return named_texture_pack_acquire_decoded(pack, entry, out);
}

// Works for a holder in any state of filling, which lets lookup use it on its failure paths.
// Deleting the holder drops its share of the composition, whose pixels go away only when the cache
// has let go of it too.
void release_holder(Holder* h) {
    if (!h) return;
    hd_texture_pixels_release(&h->hash_pair);
    named_texture_pixels_release(&h->named);
    delete h;
}

// A hit needs both the same key and the same mask of parts, so an image built while some parts
// were still undecoded is never taken for the complete one. A hit also refreshes last_use, which
// evict_for orders by.
std::shared_ptr<Composition> find_composition(GpuHdTextureSession* s, const std::vector<uint64_t>& key, uint64_t mask) {
    for (const auto& c : s->compositions)
        if (c->mask == mask && c->key == key) {
            ++s->counters.composition_hits;
            c->last_use = ++s->use_clock;
            return c;
        }
    return nullptr;
}

// Drops the least recently used entries until one more of the given size fits. Call it before
// adding the new entry. An evicted composition that a draw still holds stays alive through that
// Holder's shared_ptr.
void evict_for(GpuHdTextureSession* s, uint64_t bytes) {
    while (!s->compositions.empty() &&
           (s->compositions.size() >= kCompositionEntries || s->composition_bytes + bytes > kCompositionBudget)) {
        auto lru = s->compositions.begin();
        for (auto it = s->compositions.begin(); it != s->compositions.end(); ++it)
            if ((*it)->last_use < (*lru)->last_use) lru = it;
        s->composition_bytes -= (*lru)->pixels.size();
        s->compositions.erase(lru);
    }
}

// 0 transparent, 1 semi, 2 opaque.
int texel_class(const uint8_t* p, bool semi_part) {
    if (semi_part) {
        if (!p[0] && !p[1] && !p[2] && !p[3]) return 0;
        if (p[3] <= 242) return 1;
        return p[0] || p[1] || p[2] ? 2 : 0;
    }
    return p[3] < 128 ? 0 : 2;
}

// Fills the whole composition with the draw's own texels, enlarged without filtering, so areas
// that no part covers still show the original picture. It reads VRAM without wrapping; compose has
// checked the right and bottom edges beforehand.
void draw_base(Composition& c, const HdTextureDrawQuery& q, const std::vector<uint16_t>& palette) {
    const uint32_t t = 4u >> q.mode, du = q.u_max - q.u_min + 1u, dv = q.v_max - q.v_min + 1u;
    for (uint32_t y = 0; y < c.height; y++) {
        const uint32_t v = q.v_min + static_cast<uint32_t>((2ull * y + 1) * dv / (2ull * c.height));
        for (uint32_t x = 0; x < c.width; x++) {
            // Samples at the pixel centre in integer arithmetic: with 16 texels across 64 pixels,
            // pixel 5 reads 11 * 16 / 128 = texel 1.
            const uint32_t u = q.u_min + static_cast<uint32_t>((2ull * x + 1) * du / (2ull * c.width));
            const uint16_t w = q.vram[(q.page_y + v) * 1024u + q.page_x + u / t];
            uint16_t col = w;
            // The lowest bits of a word hold the leftmost texel: in mode 0, u = 6 is in word 1,
            // shifted right by 8.
            if (q.mode == 0) col = palette[(w >> ((u % 4) * 4)) & 15];
            else if (q.mode == 1) col = palette[(w >> ((u % 2) * 8)) & 255];
            uint8_t* p = &c.pixels[(static_cast<size_t>(y) * c.width + x) * 4];
            // Widens 5 bits to 8 with rounding: 31 becomes 255 and 16 becomes 132.
            p[0] = static_cast<uint8_t>(((col & 31) * 255 + 15) / 31);
            p[1] = static_cast<uint8_t>((((col >> 5) & 31) * 255 + 15) / 31);
            p[2] = static_cast<uint8_t>((((col >> 10) & 31) * 255 + 15) / 31);
            // The zero word is transparent, a set top bit gives the semi alpha 128, and the rest
            // is opaque. draw_part writes the same three alpha values.
            p[3] = col == 0 ? 0 : (col & 0x8000) ? 128 : 255;
        }
    }
}

// Draws one part over what is already there, limited to its clip rectangle. The clip and region
// rectangles are in the draw's texel coordinates; the region is what the full replacement image is
// stretched over.
void draw_part(Composition& c, const HdTextureDrawQuery& q, const NamedTextureMatch& m, const NamedTexturePixels& img,
               bool linear) {
    const double du = q.u_max - q.u_min + 1.0, dv = q.v_max - q.v_min + 1.0;
    const int W = static_cast<int>(c.width), H = static_cast<int>(c.height);
    const int dw = static_cast<int>(img.width), dh = static_cast<int>(img.height);
    const bool semi_part = m.key.semitransparent != 0;
    // The pixel bounds are rounded outwards and clamped to the image, so they may take in a border
    // pixel too many; the centre test in the loop decides exactly.
    const int x0 = std::clamp(static_cast<int>(std::floor((m.clip_x - q.u_min) * W / du)), 0, W);
    const int x1 = std::clamp(static_cast<int>(std::ceil((m.clip_x + m.clip_width - q.u_min) * W / du)), 0, W);
    const int y0 = std::clamp(static_cast<int>(std::floor((m.clip_y - q.v_min) * H / dv)), 0, H);
    const int y1 = std::clamp(static_cast<int>(std::ceil((m.clip_y + m.clip_height - q.v_min) * H / dv)), 0, H);
    auto at = [&](int x, int y) { return img.pixels + static_cast<size_t>(y) * img.stride + static_cast<size_t>(x) * 4; };
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            const double u = q.u_min + (x + 0.5) * du / W, v = q.v_min + (y + 0.5) * dv / H;
            if (!(m.clip_x <= u && u < m.clip_x + m.clip_width && m.clip_y <= v && v < m.clip_y + m.clip_height))
                continue;
            const double sx = (u - m.region_x) * dw / m.region_width, sy = (v - m.region_y) * dh / m.region_height;
            const uint8_t* nearest = at(std::clamp(static_cast<int>(std::floor(sx)), 0, dw - 1),
                                        std::clamp(static_cast<int>(std::floor(sy)), 0, dh - 1));
            uint8_t* out = &c.pixels[(static_cast<size_t>(y) * c.width + x) * 4];
            const int cls = texel_class(nearest, semi_part);
            // A transparent texel erases the pixel rather than leaving it, so the base texels do
            // not show through the holes of a replacement.
            if (cls == 0) {
                out[0] = out[1] = out[2] = out[3] = 0;
                continue;
            }
            // Alpha comes from the nearest texel's class alone and is never filtered, which keeps
            // the three classes distinct.
            out[3] = cls == 1 ? 128 : 255;
            for (int ch = 0; ch < 3; ch++) out[ch] = nearest[ch];
            if (!linear) continue;
            // Bilinear weights between the four surrounding texel centres, hence the half-texel
            // shift; neighbours beyond the image edge are clamped to it.
            const double fx = sx - 0.5, fy = sy - 0.5, bx = std::floor(fx), by = std::floor(fy);
            const double ax = fx - bx, ay = fy - by;
            const int cx[2] = {std::clamp(static_cast<int>(bx), 0, dw - 1), std::clamp(static_cast<int>(bx) + 1, 0, dw - 1)};
            const int cy[2] = {std::clamp(static_cast<int>(by), 0, dh - 1), std::clamp(static_cast<int>(by) + 1, 0, dh - 1)};
            const double wt[4] = {(1 - ax) * (1 - ay), ax * (1 - ay), (1 - ax) * ay, ax * ay};
            double sum[3] = {0, 0, 0}, total = 0;
            for (int i = 0; i < 4; i++) {
                const uint8_t* p = at(cx[i & 1], cy[i >> 1]);
                // Only neighbours of the same class contribute, and the sum is divided by the
                // weight they had. Otherwise the colour of transparent or semi texels would bleed
                // into opaque edges.
                if (texel_class(p, semi_part) != cls) continue;
                total += wt[i];
                for (int ch = 0; ch < 3; ch++) sum[ch] += wt[i] * p[ch];
            }
            if (total <= 0) continue;
            for (int ch = 0; ch < 3; ch++)
                out[ch] = static_cast<uint8_t>(std::min(255.0, std::max(0.0, sum[ch] / total + 0.5)));
        }
}

// The composition for a draw of several named-style parts, or null.
std::shared_ptr<Composition> compose(GpuHdTextureSession* s, const HdTextureDrawQuery& q, const NamedTextureMatch* parts,
                                     uint64_t count) {
    // Texels per VRAM word (4, 2 or 1 for modes 0, 1 and 2) and the palette length, which is 0 for
    // direct colour.
    const uint32_t t = 4u >> q.mode, L = q.mode == 0 ? 16 : q.mode == 1 ? 256 : 0;
    std::vector<uint16_t> palette(L);
    // The palette row wraps at the right edge of VRAM: from column 1020, entry 5 is read from
    // column 1.
    for (uint32_t i = 0; i < L; i++) palette[i] = q.vram[(q.clut_y & 511u) * 1024u + ((q.clut_x + i) & 1023u)];
    const bool linear = named_texture_pack_linear_filter(s->named_pack) != 0;
    // The key must contain everything that affects the pixels: draw rectangle, contents of the
    // texels and palette, filter, and each part's placement. A changed VRAM word then yields a
    // different key, so old compositions need no invalidation. Anything new that influences the
    // drawing has to be added here.
    std::vector<uint64_t> key;
    key.reserve(5 + 10 * count);
    key.push_back(q.page_x + (static_cast<uint64_t>(q.page_y) << 16) + (static_cast<uint64_t>(q.mode) << 32));
    key.push_back(q.u_min + (static_cast<uint64_t>(q.v_min) << 8) + (static_cast<uint64_t>(q.u_max) << 16) +
                  (static_cast<uint64_t>(q.v_max) << 24));
    // Width in whole words: in mode 0, u 5..10 touches words 1 and 2, so 10/4 - 5/4 + 1 = 2.
    key.push_back(named_texture_hash_rect(q.vram, HD_TEXTURE_VRAM_WORDS, q.page_x + q.u_min / t, q.page_y + q.v_min,
                                          q.u_max / t - q.u_min / t + 1, q.v_max - q.v_min + 1u));
    key.push_back(named_texture_hash_words_le(palette.data(), L));
    key.push_back(linear ? 1 : 0);
    for (uint64_t i = 0; i < count; i++) {
        const NamedTextureMatch& m = parts[i];
        for (uint64_t w : {m.entry_id, static_cast<uint64_t>(static_cast<int64_t>(m.region_x)),
                           static_cast<uint64_t>(static_cast<int64_t>(m.region_y)), static_cast<uint64_t>(m.region_width),
                           static_cast<uint64_t>(m.region_height), static_cast<uint64_t>(static_cast<int64_t>(m.clip_x)),
                           static_cast<uint64_t>(static_cast<int64_t>(m.clip_y)), static_cast<uint64_t>(m.clip_width),
                           static_cast<uint64_t>(m.clip_height), static_cast<uint64_t>(m.key.semitransparent)})
            key.push_back(w);
    }
    // One bit per part, with 64 handled apart because a shift by 64 is undefined. Looking for the
    // complete image first avoids fetching any part on a hit.
    const uint64_t full = count >= 64 ? ~0ull : (1ull << count) - 1;
    if (auto hit = find_composition(s, key, full)) return hit;
    std::vector<NamedTexturePixels> images(count);
    bool any = false;
    for (uint64_t i = 0; i < count; i++) any |= fetch_named(s->named_pack, parts[i].entry_id, &images[i]) == 1;
    // Gives the acquired part images back on every way out of the function, early returns
    // included.
    struct Release {
        std::vector<NamedTexturePixels>& v;
        ~Release() {
            for (auto& p : v) named_texture_pixels_release(&p);
        }
    } release{images};
    if (!any) return nullptr;
    // draw_base indexes VRAM directly, so a draw reaching past column 1023 or row 511 gets no
    // composition.
    if (q.page_x + q.u_max / t > 1023u || q.page_y + q.v_max > 511u) return nullptr;
    // Marks the parts whose pixels are at hand. With three parts and the second missing, the mask
    // is 5; once it is decoded, a later draw fetches all three and builds a separate image with
    // mask 7.
    uint64_t mask = 0;
    double scale_x = 1.0, scale_y = 1.0;
    for (uint64_t i = 0; i < count; i++) {
        if (!images[i].pixels) continue;
        mask |= 1ull << i;
        scale_x = std::max(scale_x, static_cast<double>(images[i].width) / parts[i].region_width);
        scale_y = std::max(scale_y, static_cast<double>(images[i].height) / parts[i].region_height);
    }
    if (auto hit = find_composition(s, key, mask)) return hit;
    const uint32_t du = q.u_max - q.u_min + 1u, dv = q.v_max - q.v_min + 1u;
    // The part with the finest detail sets the scale, never below 1: a 256-pixel image over a
    // 64-texel region gives 4, so a 32-texel draw becomes 128 pixels wide.
    const double wd = std::ceil(scale_x * du), hd = std::ceil(scale_y * dv);
    if (wd > kMaxSide || hd > kMaxSide || wd * hd * 4 > 67108864.0) return nullptr;
    const uint32_t W = static_cast<uint32_t>(wd), H = static_cast<uint32_t>(hd);
    const uint64_t bytes = static_cast<uint64_t>(W) * H * 4;
    evict_for(s, bytes);
    auto c = std::make_shared<Composition>();
    c->key = std::move(key);
    c->width = W;
    c->height = H;
    c->mask = mask;
    c->pixels.assign(bytes, 0);
    ++s->counters.composition_builds;
    s->counters.composition_pixels += static_cast<uint64_t>(W) * H;
    draw_base(*c, q, palette);
    // Parts are drawn in the order the match returned them, so a later one overwrites an earlier
    // one where they overlap.
    for (uint64_t i = 0; i < count; i++)
        if (images[i].pixels) draw_part(*c, q, parts[i], images[i], linear);
    // Each build takes a fresh serial, with the top bit set, so a renderer caching by identity
    // does not mistake it for an earlier composition.
    c->identity = ++g_hd.composition_serial | 1ull << 63;
    c->last_use = ++s->use_clock;
    s->compositions.push_back(c);
    s->composition_bytes += bytes;
    return c;
}

// Common body of both acquire calls. The output record is filled only after the last step that can
// fail, so a failed lookup leaves it zeroed. The counters narrow step by step: queries, then
// matched draws, then ready draws with an image to hand out.
int lookup(bool renderer_cache, uint16_t page, uint16_t clut_x, uint16_t clut_y, int u_min, int v_min, int u_max,
           int v_max, uint32_t window, int semi, GpuHdTextureImage* out) {
    if (!out) return 0;
    *out = GpuHdTextureImage{};
    GpuHdTextureSession* s = g_hd.session;
    if (!s) return 0;
    ++s->counters.draw_queries;
    HdTextureDrawQuery q;
    if (!build_query(page, clut_x, clut_y, u_min, v_min, u_max, v_max, window, &q)) return 0;
    // Dumping comes before the replacing check, so it also works with replacements switched off.
    dump_query(s, q, semi);
    if (!s->replacing) return 0;
    Holder* h = new (std::nothrow) Holder;
    if (!h) return 0;
    auto fail = [&]() {
        release_holder(h);
        return 0;
    };
    if (s->hash_pair_pack) {
        HdTextureMatch m;
        if (hd_texture_pack_match(s->hash_pair_pack, &q, &m) != 1) return fail();
        ++s->counters.matched_draws;
        if (fetch_hash_pair(s->hash_pair_pack, m.hash, m.clut, &h->hash_pair) != 1) return fail();
        const int t = 4 >> q.mode;
        out->pixels = h->hash_pair.pixels;
        out->width = h->hash_pair.width;
        out->height = h->hash_pair.height;
        out->row_bytes = h->hash_pair.stride;
        out->identity = static_cast<uint64_t>(m.hash) << 32 | m.clut;
        // Texel coordinate in the page where the upload's left edge lies. origin_x counts words,
        // so it is scaled to texels and the position inside the word added: with 4 texels per
        // word, u_min 18 and origin_x 3 give 18 - (12 + 2) = 4. The result can be negative.
        out->origin_u = q.u_min - (m.origin_x * t + q.u_min % t);
        out->origin_v = q.v_min - m.origin_y;
        out->span_w = static_cast<uint32_t>(m.upload_width) * t;
        out->span_h = m.upload_height;
        out->kind = m.clut == 0xFFFFFFFFu ? 5 : 1;
    } else {
        NamedTextureMatch parts[64];
        uint64_t count = 0;
        // The limit of 64 parts matches the 64 bits of the composition mask.
        if (named_texture_pack_match_parts(s->named_pack, &q, semi, parts, 64, &count) != 1 || count == 0) return fail();
        ++s->counters.matched_draws;
        const NamedTextureMatch& p = parts[0];
        // A single part can be handed out as it is only if its clip covers the entire draw; even
        // one part with a smaller clip needs a composition to supply the texels around it.
        const bool whole = count == 1 && p.clip_x <= q.u_min && p.clip_y <= q.v_min &&
                           q.u_max < p.clip_x + p.clip_width && q.v_max < p.clip_y + p.clip_height;
        if (whole) {
            uint32_t w = 0, hh = 0;
            // When the renderer already has this entry for the current generation, only the size
            // is filled in and pixels stays null, which saves the decode.
            if (renderer_cache && g_hd.renderer.cached && g_hd.renderer.cached(p.entry_id, g_hd.generation, &w, &hh)) {
                out->width = w;
                out->height = hh;
                out->row_bytes = w * 4;
            } else {
                if (fetch_named(s->named_pack, p.entry_id, &h->named) != 1) return fail();
                out->pixels = h->named.pixels;
                out->width = h->named.width;
                out->height = h->named.height;
                out->row_bytes = h->named.stride;
            }
            out->identity = p.entry_id;
            out->origin_u = p.region_x;
            out->origin_v = p.region_y;
            out->span_w = p.region_width;
            out->span_h = p.region_height;
            out->kind = p.key.semitransparent ? 3 : 2;
        } else {
            std::shared_ptr<Composition> c = compose(s, q, parts, count);
            if (!c) return fail();
            h->composition = c;
            out->pixels = c->pixels.data();
            out->width = c->width;
            out->height = c->height;
            out->row_bytes = c->width * 4;
            out->identity = c->identity;
            out->origin_u = q.u_min;
            out->origin_v = q.v_min;
            out->span_w = q.u_max - q.u_min + 1u;
            out->span_h = q.v_max - q.v_min + 1u;
            out->kind = 4;
        }
    }
    // The record now owns the holder, and the pixel pointer stays valid until
    // gpu_hd_textures_release_image.
    out->holder = h;
    out->generation = g_hd.generation;
    ++s->counters.ready_draws;
    return 1;
}

}  // namespace

extern "C" {

// For a renderer that keeps its own textures: the cached hook may answer, so the caller must
// accept a successful result with null pixels.
int gpu_hd_textures_acquire_gl_draw(uint16_t page, uint16_t clut_x, uint16_t clut_y, int u_min, int v_min, int u_max,
                                    int v_max, uint32_t window, int semi, GpuHdTextureImage* out) {
    return lookup(true, page, clut_x, clut_y, u_min, v_min, u_max, v_max, window, semi, out);
}

// Never asks the cached hook, so a successful result comes from decoded or composed pixels.
int gpu_hd_textures_acquire_draw(uint16_t page, uint16_t clut_x, uint16_t clut_y, int u_min, int v_min, int u_max,
                                 int v_max, uint32_t window, int semi, GpuHdTextureImage* out) {
    return lookup(false, page, clut_x, clut_y, u_min, v_min, u_max, v_max, window, semi, out);
}

// Dump step alone, for draws that need no replacement image. Unlike lookup, it counts a query only
// if dumping is active and the draw could be turned into one.
void gpu_hd_textures_observe_draw(uint16_t page, uint16_t clut_x, uint16_t clut_y, int u_min, int v_min, int u_max,
                                  int v_max, uint32_t window, int semi) {
    GpuHdTextureSession* s = g_hd.session;
    if (!s || !s->dumping || s->dump_failed) return;
    HdTextureDrawQuery q;
    if (!build_query(page, clut_x, clut_y, u_min, v_min, u_max, v_max, window, &q)) return;
    ++s->counters.draw_queries;
    dump_query(s, q, semi);
}

// Clearing the record makes a second release harmless, and a zeroed record from a failed lookup
// can be passed as well.
void gpu_hd_textures_release_image(GpuHdTextureImage* image) {
    if (!image) return;
    release_holder(static_cast<Holder*>(image->holder));
    *image = GpuHdTextureImage{};
}

}  // extern "C"
