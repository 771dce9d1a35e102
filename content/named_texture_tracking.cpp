// Named-style VRAM source tracking and texture dumping. Every CPU-to-VRAM upload is captured as a
// source (a copy of its words and their hash) reached through an upload entry; writes that meet
// tracked areas split or drop entries, and a source nothing refers to any more is retired after
// its recorded draw usage has been turned into dump images. Dumped draws record which part of
// which source they read, in which mode and palette; finalizing a source hands finished images
// to the pack's worker, which writes them as PNG files named after their keys.
#include "content/named_texture_pack.h"
#include "content/named_texture_pack_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_set>

using namespace named_detail;

namespace named_detail {

// An empty rectangle adds nothing, so a caller can start from an empty one and grow it. The result
// also covers any gap between the two: {0,0,4,8} and {8,0,4,8} give {0,0,12,8}.
Rect bounding(const Rect& a, const Rect& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    const int32_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int32_t x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

// The snapshot is packed at its own width, so source.rect.w is the row stride, not the 1024 words
// of VRAM. An empty rect yields the hash of zero words and leaves the pixels untouched.
uint64_t snapshot_hash(const Source& source, const Rect& rect) {
    if (rect.empty()) return named_texture_hash_words_le(nullptr, 0);
    return named_texture_hash_rows(source.pixels.data() + static_cast<size_t>(rect.y) * source.rect.w + rect.x,
                                   static_cast<uint64_t>(source.rect.w), static_cast<uint32_t>(rect.w),
                                   static_cast<uint32_t>(rect.h));
}

}  // namespace named_detail

namespace {

// Bounds the upload list and the source list separately; one source can stand behind several
// upload entries once a write has split it.
constexpr size_t kMaxTracked = 8192;
constexpr uint64_t kMaxUsageRecords = 8192;
constexpr size_t kMaxHistory = 8192;

// A 16-bit VRAM word holds four 4-bit indexes (mode 0), two 8-bit indexes (mode 1) or one direct
// colour (mode 2). Rectangles here are in words, so this factor converts their x and width to
// texels.
uint32_t texels_per_word(uint8_t mode) { return mode == 0 ? 4 : mode == 1 ? 2 : 1; }
bool vram_ok(const uint16_t* vram, uint64_t words) { return vram && words >= kNamedVramWords; }
uint64_t pixel_bytes(const Source& s) { return s.pixels.size() * 2; }

// Callers may pass a null buffer with size 0 to drop the text; a text longer than the buffer is
// cut and still terminated.
void put_error(char* buffer, uint64_t size, const std::string& text) {
    if (buffer && size) std::snprintf(buffer, static_cast<size_t>(size), "%s", text.c_str());
}

// Right and bottom edges are exclusive, so rectangles that merely touch give an empty result.
Rect intersection(const Rect& a, const Rect& b) {
    const int32_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int32_t x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    return x1 > x0 && y1 > y0 ? Rect{x0, y0, x1 - x0, y1 - y0} : Rect{};
}

// The VRAM rectangle a draw reads, or false when the query is not one this pack follows.
bool query_rect(const HdTextureDrawQuery* q, Rect* out) {
    // A page is 256 texels wide: 64, 128 or 256 words in modes 0, 1 and 2. The last start that
    // still fits in 1024 words is therefore 896 for mode 1 and 768 for mode 2. For mode 0 the
    // multiple-of-64 rule and the 1024 limit are enough.
    if (!vram_ok(q->vram, q->vram_words) || q->mode > 2 || q->u_max < q->u_min || q->v_max < q->v_min ||
        q->page_x % 64 || q->page_x >= 1024 || (q->page_y != 0 && q->page_y != 256) ||
        (q->mode == 1 && q->page_x > 896) || (q->mode == 2 && q->page_x > 768))
        return false;
    const int32_t t = static_cast<int32_t>(texels_per_word(q->mode));
    // The texel bounds are inclusive and widen to whole words. In mode 0, u 5 to 18 touches words
    // 1 to 4, so the width is 18/4 - 5/4 + 1 = 4.
    const Rect r{q->page_x + q->u_min / t, q->page_y + q->v_min, q->u_max / t - q->u_min / t + 1,
                 q->v_max - q->v_min + 1};
    if (r.x + r.w > 1024 || r.y + r.h > 512) return false;
    *out = r;
    return true;
}

// Removes each entry that points at s but leaves s in the source list with its bytes still
// counted; the caller does that part. Remembered answers go as well, since they rest on the
// uploads.
void drop_references(NamedTexturePack* p, const SourceRef& s) {
    p->forget_matches();
    p->uploads.erase(std::remove_if(p->uploads.begin(), p->uploads.end(),
                                    [&](const Upload& u) { return u.source == s; }),
                     p->uploads.end());
    p->page_sources.erase(std::remove_if(p->page_sources.begin(), p->page_sources.end(),
                                         [&](const PageSource& e) { return e.source == s; }),
                          p->page_sources.end());
}

// Scales 5 bits to 8 with rounding: 0 gives 0, 16 gives 132, 31 gives 255. The mask lets callers
// pass a colour that is only shifted.
uint8_t expand5(uint32_t c) { return static_cast<uint8_t>(((c & 31) * 255 + 15) / 31); }

// The texels of rectangle r of the source in the record's palette, as RGBA.
std::shared_ptr<DecodedImage> dump_image(const NamedTexturePack* p, const Source& s, const UsageRecord& rec,
                                                const Rect& r, bool semitransparent) {
    const uint32_t t = texels_per_word(rec.mode);
    auto image = std::make_shared<DecodedImage>();
    // r is in words and relative to the snapshot's corner, while the image is in texels: 16 words
    // wide in mode 0 becomes 64 pixels.
    image->width = t * static_cast<uint32_t>(r.w);
    image->height = static_cast<uint32_t>(r.h);
    image->pixels.resize(static_cast<size_t>(image->width) * image->height * 4);
    for (uint32_t i = 0; i < image->height; i++)
        for (uint32_t j = 0; j < image->width; j++) {
            const uint16_t word = s.pixels[static_cast<size_t>(r.y + i) * s.rect.w + r.x + j / t];
            uint16_t c = word;
            // The lowest bits are the leftmost texel: word 0x4321 in mode 0 reads indexes 1, 2, 3,
            // 4. Palette slots past palette_count were left zero, so an index beyond a shortened
            // palette comes out as colour 0.
            if (rec.mode == 0) c = rec.palette[(word >> (4 * (j % 4))) & 15];
            else if (rec.mode == 1) c = rec.palette[(word >> (8 * (j % 2))) & 255];
            uint8_t* px = &image->pixels[(static_cast<size_t>(i) * image->width + j) * 4];
            px[0] = expand5(c);
            px[1] = expand5(c >> 5);
            px[2] = expand5(c >> 10);
            // Colour 0 is fully transparent, while 0x8000, black with the top bit set, is not. The
            // top bit gives alpha 143 only for semitransparent usage; forcing alpha overrides both
            // cases.
            px[3] = p->config.dump_texture_force_alpha ? 255 : c == 0 ? 0 : (c & 0x8000) && semitransparent ? 143 : 255;
        }
    return image;
}

// Turns the source's usage into queued dumps. False when one could not be queued: the records
// stay for a later try.
bool finalize_source(NamedTexturePack* p, const SourceRef& s, bool keep) {
    // A source owned by another pack is not dumped through this one. It counts as success, so
    // callers that evict or retire sources are not held up by it.
    if (s->owner != p) return true;
    bool all = true;
    for (const UsageRecord& rec : s->usages) {
        // Records skipped here or by the size threshold count as done: they do not stop the source
        // from being finalized, and with keep false they are discarded undumped.
        if (rec.mode == 2 && !p->config.dump_c16_textures) continue;
        const uint32_t t = texels_per_word(rec.mode);
        const Rect r = s->kind == kNamedKindPage && p->config.dump_full_texture_pages ? Rect{0, 0, s->rect.w, s->rect.h}
                                                                                       : rec.rect;
        // The width is compared in texels, the height in rows. With the default threshold of 16, a
        // mode 0 rectangle of 3 words (12 texels) is skipped and one of 4 words (16 texels)
        // passes.
        if (t * static_cast<uint32_t>(r.w) < p->config.dump_texture_width_threshold ||
            static_cast<uint32_t>(r.h) < p->config.dump_texture_height_threshold)
            continue;
        NamedTextureKey key;
        // An upload is identified by the hash of its whole snapshot, and the key's rectangle says
        // which part was read. A page has no such fixed extent, so its hash covers just the dumped
        // rectangle.
        if (s->kind == kNamedKindUpload) {
            key.texture_hash = s->hash;
        } else {
            key.texture_hash = snapshot_hash(*s, r);
        }
        // width and height are the source's size in words and rows, whereas x and rect_width below
        // are scaled to texels.
        key.width = static_cast<uint16_t>(s->rect.w);
        key.height = static_cast<uint16_t>(s->rect.h);
        key.x = static_cast<uint16_t>(t * r.x);
        key.y = static_cast<uint16_t>(r.y);
        key.rect_width = static_cast<uint16_t>(t * r.w);
        key.rect_height = static_cast<uint16_t>(r.h);
        key.kind = s->kind;
        key.mode = rec.mode;
        // Forced alpha makes both variants of the image identical, so the flag is dropped from the
        // key and they share one name.
        key.semitransparent = p->config.dump_texture_force_alpha ? 0 : rec.semitransparent;
        if (rec.mode < 2) {
            uint32_t lo = 0, hi = rec.mode == 0 ? 15 : 255;
            key.palette_hash = rec.palette_hash;
            if (p->config.reduce_palette_range) {
                // Starts inverted so that the first index scanned sets both ends; the scan then
                // narrows the range to the indexes the rectangle really holds.
                lo = 255, hi = 0;
                for (int32_t y = r.y; y < r.y + r.h; y++)
                    for (int32_t x = r.x; x < r.x + r.w; x++) {
                        const uint16_t word = s->pixels[static_cast<size_t>(y) * s->rect.w + x];
                        for (uint32_t k = 0; k < t; k++) {
                            const uint32_t index = rec.mode == 0 ? (word >> (4 * k)) & 15 : (word >> (8 * k)) & 255;
                            lo = std::min(lo, index);
                            hi = std::max(hi, index);
                        }
                    }
                // A palette cut short by the right edge of VRAM has fewer entries than the mode
                // can index. With palette_count 16 in mode 1, an index of 200 is clamped to 15, so
                // the hash stays within the entries that were read.
                const uint32_t top = rec.palette_count ? rec.palette_count - 1u : 0u;
                lo = std::min(lo, top);
                hi = std::min(hi, top);
                // Entries 0 .. hi - lo from the palette's start, as lookup hashes them.
                key.palette_hash = named_texture_hash_words_le(rec.palette, hi - lo + 1);
            }
            key.palette_min = static_cast<uint8_t>(lo);
            key.palette_max = static_cast<uint8_t>(hi);
        }
        const std::string name = named_texture_stem(key);
        // An image whose name is already in the history needs no second write, so the record
        // counts as done. Names that are empty or 192 characters and longer are passed over in the
        // same way.
        if (name.empty() || name.size() >= 192 || p->dump_history->names.count(name)) continue;
        std::string error;
        if (!p->worker->queue_dump(p->dumps_dir / (name + ".png"), dump_image(p, *s, rec, r, key.semitransparent),
                                   &error)) {
            // The loop goes on with the remaining records. The failed name is not put in the
            // history, so a later finalize tries it again, while those queued in this pass are
            // skipped by name.
            p->dump_error = error;
            all = false;
            continue;
        }
        DumpHistory& h = *p->dump_history;
        // The history is a first-in, first-out window of 8192 names. A name pushed out of it can
        // be queued again if its usage is still recorded or comes back.
        if (h.order.size() >= kMaxHistory) {
            h.names.erase(h.order.front());
            h.order.pop_front();
        }
        h.names.insert(name);
        h.order.push_back(name);
        p->dumps_queued++;
    }
    // Records are released only when none failed to queue; otherwise undumped and the whole list
    // stay for the retry.
    if (!all) return false;
    s->undumped = 0;
    // With keep set, the records remain so that later draws can be matched against them and grow
    // them. Without it they are released, and usage_count, the pack-wide total, has to shrink with
    // them.
    if (!keep) {
        p->usage_count -= s->usages.size();
        s->usages.clear();
    }
    return true;
}

// Call this after entries have been removed. A source whose dumps cannot be queued stays in the
// list, still counted in source_bytes, and is tried again on the next call.
void retire_unused(NamedTexturePack* p) {
    std::unordered_set<const Source*> used;
    for (const Upload& u : p->uploads) used.insert(u.source.get());
    for (const PageSource& e : p->page_sources) used.insert(e.source.get());
    for (auto it = p->sources.begin(); it != p->sources.end();) {
        if (used.count(it->get())) {
            ++it;
            continue;
        }
        if (!finalize_source(p, *it, false)) {
            if (p->dump_error.empty()) p->dump_error = "texture dump could not be finalized";
            ++it;
            continue;
        }
        p->source_bytes -= pixel_bytes(**it);
        it = p->sources.erase(it);
    }
}

// Copies r out of VRAM, evicting sources oldest first until the byte and count limits allow it.
// Eviction also removes the upload and page entries of the victim. Returns null when r alone
// exceeds the byte limit or a victim's usage cannot be queued. The caller must keep r inside VRAM
// and add the entry that refers to the new source, or the next retire_unused removes it.
SourceRef capture_source(NamedTexturePack* p, const Rect& r, const uint16_t* vram, uint8_t kind) {
    const uint64_t need = static_cast<uint64_t>(r.w) * r.h * 2;
    if (need > p->max_source_bytes) {
        p->dump_error = "upload snapshot exceeds bounded authoring budget";
        return nullptr;
    }
    for (;;) {
        if (p->source_bytes + need <= p->max_source_bytes && p->uploads.size() < kMaxTracked &&
            p->sources.size() < kMaxTracked) {
            auto s = std::make_shared<Source>();
            s->rect = r;
            s->pixels.resize(static_cast<size_t>(r.w) * r.h);
            // Rows are 1024 words apart in VRAM but are stored back to back, so the snapshot can
            // be hashed as one run of words.
            for (int32_t y = 0; y < r.h; y++)
                std::memcpy(&s->pixels[static_cast<size_t>(y) * r.w], vram + (r.y + y) * 1024 + r.x,
                            static_cast<size_t>(r.w) * 2);
            s->hash = named_texture_hash_words_le(s->pixels.data(), s->pixels.size());
            s->kind = kind;
            s->owner = p;
            p->source_bytes += need;
            p->sources.push_back(s);
            return s;
        }
        if (p->sources.empty()) return nullptr;
        // This reference keeps the source alive through the steps below. Its usage is queued first
        // because the dump images are built from its pixels.
        SourceRef oldest = p->sources.front();
        if (!finalize_source(p, oldest, false)) return nullptr;
        drop_references(p, oldest);
        p->source_bytes -= pixel_bytes(*oldest);
        p->sources.pop_front();
    }
}

// Parts of an area that wraps around VRAM: main, right wrap, bottom wrap, corner.
std::vector<Rect> wrapped_parts(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    // An area starting at x 1000 and 50 wide becomes 24 words at 1000 and 26 words at 0. The size
    // must not exceed 1024 x 512, since each axis is wrapped only once.
    x %= 1024, y %= 512;
    const int32_t w1 = static_cast<int32_t>(std::min(w, 1024 - x)), h1 = static_cast<int32_t>(std::min(h, 512 - y));
    const int32_t iw = static_cast<int32_t>(w), ih = static_cast<int32_t>(h);
    std::vector<Rect> parts;
    for (const Rect& r : {Rect{static_cast<int32_t>(x), static_cast<int32_t>(y), w1, h1},
                          Rect{0, static_cast<int32_t>(y), iw - w1, h1}, Rect{static_cast<int32_t>(x), 0, w1, ih - h1},
                          Rect{0, 0, iw - w1, ih - h1}})
        if (!r.empty()) parts.push_back(r);
    return parts;
}

// A palette is a single row of palette_count words at the clut position; mode 2 reads none.
bool palette_row_meets(const UsageRecord& rec, const Rect& part) {
    return rec.mode < 2 && Rect{rec.clut_x, rec.clut_y, rec.palette_count, 1}.meets(part);
}

// A page depends on its own area and also on the palettes its draws used, so a write to either one
// invalidates it.
bool page_meets(const PageSource& e, const Rect& part) {
    if (e.source->rect.meets(part)) return true;
    for (const UsageRecord& rec : e.source->usages)
        if (palette_row_meets(rec, part)) return true;
    return false;
}

// Adds the area a draw read to the source's usage and returns 1 when that leaves something new to
// dump. area is in VRAM coordinates and must lie inside the source's rectangle. It is stored
// relative to the corner of the whole source, even if the upload entry has been split since.
uint8_t record_usage(NamedTexturePack* p, const SourceRef& s, const Rect& area, const HdTextureDrawQuery* q, bool semi) {
    // Set before the checks below can refuse the record, because a source that was drawn must not
    // be merged with a following upload.
    s->drawn = 1;
    UsageRecord rec;
    rec.rect = {area.x - s->rect.x, area.y - s->rect.y, area.w, area.h};
    rec.page_x = q->page_x;
    rec.page_y = q->page_y;
    rec.clut_x = q->clut_x;
    rec.clut_y = q->clut_y;
    rec.mode = q->mode;
    rec.semitransparent = semi ? 1 : 0;
    if (q->mode < 2) {
        if (q->clut_x % 16 || q->clut_x >= 1024 || q->clut_y >= 512) return 0;
        // At clut_x 1008 in mode 1 only 16 words are left in the row, so 16 entries are read
        // instead of 256. The rest of the array stays zero, which lets records be compared over
        // its full size.
        rec.palette_count = static_cast<uint16_t>(std::min<uint32_t>(q->mode == 0 ? 16 : 256, 1024u - q->clut_x));
        std::memcpy(rec.palette, q->vram + q->clut_y * 1024 + q->clut_x, rec.palette_count * 2u);
        rec.palette_hash = named_texture_hash_words_le(rec.palette, rec.palette_count);
    }
    for (UsageRecord& old : s->usages) {
        // The hash is a quick filter and the palette contents decide. Mode 2 records have a zero
        // palette and hash, so one source keeps a single record for that mode.
        if (old.mode != rec.mode || old.palette_hash != rec.palette_hash ||
            std::memcmp(old.palette, rec.palette, sizeof rec.palette) != 0 ||
            (rec.mode < 2 && (old.clut_x != rec.clut_x || old.clut_y != rec.clut_y)))
            continue;
        // Usage with the same palette grows into one bounding box instead of adding a record, and
        // semitransparency sticks once seen. A draw inside the known box that adds no
        // semitransparency returns 0.
        const Rect grown = bounding(old.rect, rec.rect);
        const bool more = !(grown == old.rect) || (semi && !old.semitransparent);
        old.rect = grown;
        old.semitransparent |= rec.semitransparent;
        if (more) s->undumped = 1;
        return more ? 1 : 0;
    }
    // The record limit is shared by the whole pack. Room is made by dumping and clearing the usage
    // of other sources, oldest first, only until one slot is free; the sources themselves stay
    // tracked.
    if (p->usage_count > kMaxUsageRecords - 1) {
        for (const SourceRef& other : p->sources) {
            if (p->usage_count <= kMaxUsageRecords - 1) break;
            if (other->owner != p || other->usages.empty()) continue;
            if (!finalize_source(p, other, false)) return 0;
        }
        if (p->usage_count > kMaxUsageRecords - 1) {
            p->dump_error = "palette record budget exhausted";
            return 0;
        }
    }
    s->usages.push_back(rec);
    p->usage_count++;
    s->undumped = 1;
    return 1;
}

// Queues dumps only for sources with new usage and keeps their records. If a record grows later,
// its key has a different rectangle and the larger image is dumped under its own name.
int checkpoint(NamedTexturePack* p, char* error, uint64_t size) {
    bool ok = true;
    for (const SourceRef& s : p->sources)
        if (s->undumped && !finalize_source(p, s, true)) ok = false;
    if (ok) return 1;
    put_error(error, size, p->dump_error);
    return -1;
}

}  // namespace

// Call this once the upload's words are in vram, since the snapshot is taken from there. Returns 1
// when the upload is tracked. An area that is empty or runs past the edge of VRAM is only
// invalidated and returns 0.
int named_texture_pack_track_upload(NamedTexturePack* p, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                                    const uint16_t* vram, uint64_t vram_words) {
    if (!p) return 0;
    x &= 0xFFFF, y &= 0xFFFF, width &= 0xFFFF, height &= 0xFFFF;
    // Older entries under the area must be split or dropped before the new one is added, otherwise
    // two would claim the same words.
    named_texture_pack_invalidate(p, x, y, width, height);
    if (!vram_ok(vram, vram_words) || width == 0 || height == 0 || x + width > 1024 || y + height > 512) return 0;
    // Needed even when the invalidate above met nothing: the new upload itself can change the
    // answer to a draw.
    p->forget_matches();
    try {
        Rect r{static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(width), static_cast<int32_t>(height)};
        if (!p->uploads.empty()) {
            const Upload& last = p->uploads.back();
            const Rect& l = last.rect;
            // Joins an upload that continues the previous one. With a width limit of 16,
            // {16,0,16,64} after {0,0,16,64} becomes {0,0,32,64}. The default limits of 0 turn
            // this off, as an upload is at least 1 wide and high.
            const bool horizontal = width <= p->config.max_vram_write_coalesce_width && r.y == l.y && r.h == l.h &&
                                    r.x == l.x + l.w;
            const bool vertical = height <= p->config.max_vram_write_coalesce_height && r.x == l.x && r.w == l.w &&
                                  r.y == l.y + l.h;
            // Only an intact, undrawn upload may grow, because joining replaces its snapshot and
            // with it the hash that recorded usage is named after.
            if (last.splits == 0 && !last.source->drawn && (horizontal || vertical)) {
                // Computed before pop_back, which destroys the entry that l refers to. The joined
                // area is then captured afresh from VRAM.
                r = bounding(l, r);
                p->uploads.pop_back();
                retire_unused(p);
            }
        }
        SourceRef s = capture_source(p, r, vram, kNamedKindUpload);
        if (!s) return 0;
        p->uploads.push_back({s, r, 0});
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

void named_texture_pack_invalidate(NamedTexturePack* p, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    // An area larger than VRAM cannot be split into single wraps, so it resets the whole tracking.
    width &= 0xFFFF, height &= 0xFFFF;
    if (!p || width == 0 || height == 0) return;
    if (width > 1024 || height > 512) {
        named_texture_pack_reset_tracking(p);
        return;
    }
    const std::vector<Rect> parts = wrapped_parts(x & 0xFFFF, y & 0xFFFF, width, height);
    bool meets = false;
    for (const Rect& part : parts) {
        // Runs even if no upload is met, because remembered hashes and answers can rest on words
        // that no entry covers, such as a palette.
        p->forget_lookups(part);
        for (const Upload& u : p->uploads) meets = meets || u.rect.meets(part);
        for (const PageSource& e : p->page_sources) meets = meets || page_meets(e, part);
    }
    if (!meets) return;  // nothing tracked changes, nor does the revision
    p->revision++;
    p->forget_matches();
    bool changed = false;
    try {
        for (const Rect& part : parts) {
            std::vector<Upload> kept;
            for (const Upload& u : p->uploads) {
                if (!u.rect.meets(part)) {
                    if (kept.size() < kMaxTracked) kept.push_back(u);
                    else changed = true;
                    continue;
                }
                changed = true;
                // An entry is dropped when the write covers it completely, when it has used up its
                // splits, or when four more pieces might exceed the limit. With the default of 0
                // splits, any overlap drops it.
                if (part.contains(u.rect) || u.splits >= p->config.max_vram_write_splits ||
                    kept.size() + 4 > kMaxTracked)
                    continue;
                const Rect o = intersection(u.rect, part);
                // The pieces are above, below, left and right of the overlap. A write
                // {16,16,16,16} into {0,0,64,64} leaves {0,0,64,16}, {0,32,64,32}, {0,16,16,16}
                // and {32,16,32,16}. They share the source, so they still match by the hash of the
                // full upload.
                const Rect pieces[4] = {{u.rect.x, u.rect.y, u.rect.w, o.y - u.rect.y},
                                        {u.rect.x, o.y + o.h, u.rect.w, u.rect.y + u.rect.h - (o.y + o.h)},
                                        {u.rect.x, o.y, o.x - u.rect.x, o.h},
                                        {o.x + o.w, o.y, u.rect.x + u.rect.w - (o.x + o.w), o.h}};
                for (const Rect& piece : pieces)
                    if (!piece.empty()) kept.push_back({u.source, piece, u.splits + 1});
            }
            p->uploads.swap(kept);
            const size_t pages = p->page_sources.size();
            // Pages are not split: one changed word in the page or in a palette it was drawn with
            // removes the entry, and the next draw captures the page anew.
            p->page_sources.erase(std::remove_if(p->page_sources.begin(), p->page_sources.end(),
                                                 [&](const PageSource& e) { return page_meets(e, part); }),
                                  p->page_sources.end());
            changed = changed || pages != p->page_sources.size();
        }
        // Runs after the last part, when no entry can lose its source any more. Usage of the
        // dropped sources is dumped from their snapshots, so the overwritten VRAM is not needed.
        if (changed) retire_unused(p);
    } catch (const std::bad_alloc&) {
        // Dropping each entry keeps any from claiming words that were overwritten. The sources
        // stay listed until a later retire or eviction.
        p->uploads.clear();
        p->page_sources.clear();
    }
}

// Call this before the renderer copies; when it returns 1, named_texture_pack_end_copy follows
// with the changed VRAM. A pending copy that was not ended is forgotten here.
int named_texture_pack_begin_copy(NamedTexturePack* p, uint32_t sx, uint32_t sy, uint32_t dx, uint32_t dy,
                                  uint32_t width, uint32_t height, const uint16_t* vram, uint64_t vram_words) {
    if (!p || !vram_ok(vram, vram_words)) return 0;
    sx &= 0xFFFF, sy &= 0xFFFF, dx &= 0xFFFF, dy &= 0xFFFF, width &= 0xFFFF, height &= 0xFFFF;
    p->pending_copies.clear();
    p->copy_pending = false;
    if (width == 0 || height == 0 || sx + width > 1024 || dx + width > 1024 || sy + height > 512 ||
        dy + height > 512) {
        named_texture_pack_invalidate(p, dx, dy, width, height);
        return 0;
    }
    try {
        const Rect dest{static_cast<int32_t>(dx), static_cast<int32_t>(dy), static_cast<int32_t>(width),
                        static_cast<int32_t>(height)};
        if (p->config.convert_copies_to_writes) {
            p->forget_matches();
            for (const Upload& u : p->uploads) {
                if (!u.rect.meets(dest)) continue;
                if (!finalize_source(p, u.source, false)) return 0;
                // An upload that encloses the destination stays tracked as a changed upload. The
                // full source rectangle is saved beside the entry's own, because the new snapshot
                // must cover the whole source and not just a split piece.
                if (u.rect.contains(dest)) p->pending_copies.push_back({u.source->rect, u.rect, u.splits});
            }
            // Re-captured after the copy with their place and split count kept.
            p->uploads.erase(std::remove_if(p->uploads.begin(), p->uploads.end(),
                                            [&](const Upload& u) { return u.rect.contains(dest); }),
                             p->uploads.end());
        }
        // Enclosing uploads have left the list by now, so this cannot split them; uploads the copy
        // covers partly or completely are handled as for any other write.
        named_texture_pack_invalidate(p, dx, dy, width, height);
        p->copy_pending = true;
        return 1;
    } catch (const std::bad_alloc&) {
        p->pending_copies.clear();
        return 0;
    }
}

int named_texture_pack_end_copy(NamedTexturePack* p, const uint16_t* vram, uint64_t vram_words) {
    if (!p || !p->copy_pending || !vram_ok(vram, vram_words)) return 0;
    // Cleared first, so that a second call without a new begin_copy does nothing.
    p->copy_pending = false;
    p->forget_matches();
    try {
        for (const PendingCopy& c : p->pending_copies) {
            // The new snapshot gives the upload a new hash, so from here on it matches images
            // named after the contents as they are after the copy.
            SourceRef s = capture_source(p, c.source_rect, vram, kNamedKindUpload);
            if (!s) {
                p->pending_copies.clear();
                return 0;
            }
            p->uploads.push_back({s, c.upload_rect, c.splits});
        }
    } catch (const std::bad_alloc&) {
        p->pending_copies.clear();
        return 0;
    }
    p->pending_copies.clear();
    p->revision++;
    return 1;
}

void named_texture_pack_reset_tracking(NamedTexturePack* p) {
    if (!p) return;
    char error[256];
    // Recorded usage is dumped before its pixels go, and the call waits for the files. If that
    // fails, the entries are still dropped but the sources and their counters stay, so the usage
    // can be tried again.
    const bool flushed = named_texture_pack_flush_dumps(p, error, sizeof error) == 1;
    p->uploads.clear();
    p->page_sources.clear();
    p->pending_copies.clear();
    p->copy_pending = false;
    p->forget_lookups();
    if (flushed) {
        p->sources.clear();
        p->source_bytes = 0;
        p->usage_count = 0;
    }
    p->revision++;
}

int named_texture_pack_copy_tracking(NamedTexturePack* to, const NamedTexturePack* from) {
    if (!to || !from) return 0;
    if (to == from) return 1;
    try {
        // The new lists are built aside and swapped in only after the checks, so running out of
        // memory or over the limit leaves the entries of to in place. One clone per source keeps
        // split pieces sharing it, with its bytes counted once.
        std::unordered_map<const Source*, SourceRef> clones;
        std::deque<SourceRef> sources;
        uint64_t bytes = 0, usages = 0;
        const bool other_root = to->root != from->root;
        auto clone = [&](const SourceRef& old) {
            auto found = clones.find(old.get());
            if (found != clones.end()) return found->second;
            auto c = std::make_shared<Source>(*old);
            // Without the new owner, finalize_source would skip the clone. The pixels are copied
            // too, so from can be destroyed afterwards.
            c->owner = to;
            // Its usage belongs to another pack's folder now and is dumped there again.
            if (other_root && !c->usages.empty()) c->undumped = 1;
            clones.emplace(old.get(), c);
            sources.push_back(c);
            bytes += pixel_bytes(*c);
            usages += c->usages.size();
            return c;
        };
        std::vector<Upload> uploads;
        std::vector<PageSource> pages;
        for (const Upload& u : from->uploads) uploads.push_back({clone(u.source), u.rect, u.splits});
        for (const PageSource& e : from->page_sources) pages.push_back({clone(e.source), e.mode, e.clut_x, e.clut_y});
        // Checked against the limit of to, which its own configuration may have set lower than
        // that of from.
        if (bytes > to->max_source_bytes) return 0;
        // The sources about to be replaced may hold undumped usage, which would be lost with the
        // swap.
        if (named_texture_pack_flush_dumps(to, nullptr, 0) != 1) return 0;
        to->uploads.swap(uploads);
        to->page_sources.swap(pages);
        to->sources.swap(sources);
        to->source_bytes = bytes;
        to->usage_count = usages;
        // The same root means the same dumps folder, so sharing the history avoids writing the
        // same names again. With another root, to keeps its own.
        if (!other_root) to->dump_history = from->dump_history;
        to->pending_copies.clear();
        to->copy_pending = false;
        to->forget_lookups();
        to->revision++;
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

void named_texture_pack_tracking_counts(const NamedTexturePack* p, NamedTextureTrackingCounts* out) {
    if (!out) return;
    *out = NamedTextureTrackingCounts{};
    if (!p) return;
    out->uploads = p->uploads.size();
    out->remembered_answers = p->match_cache.size();
    out->remembered_hashes = p->hash_cache.size();
    out->page_sources = p->page_sources.size();
    out->sources = p->sources.size();
    out->source_bytes = p->source_bytes;
    out->usage_records = p->usage_count;
}

int named_texture_pack_dump_draw(NamedTexturePack* p, const HdTextureDrawQuery* q, int semitransparent, char* error,
                                 uint64_t error_size) {
    if (!p || !q) return -1;
    try {
        Rect area;
        if (!query_rect(q, &area)) return 0;
        // Files are written by the worker, so a failed write surfaces on a later draw and stops
        // further recording.
        const std::string worker_error = p->worker->dump_error();
        if (!worker_error.empty()) {
            put_error(error, error_size, worker_error);
            return -1;
        }
        // Done ahead of the mode 2 exit and in page mode too, as drawn uploads must not be joined
        // by later ones even when no usage is recorded on them.
        for (const Upload& u : p->uploads)
            if (u.rect.meets(area)) u.source->drawn = 1;
        if (q->mode == 2 && !p->config.dump_c16_textures) return 0;
        uint8_t result = 0;
        if (!p->config.dump_texture_pages) {
            std::vector<std::pair<SourceRef, Rect>> hits;
            // A draw can span several uploads, and each records only its own overlap. Reading
            // words 60 to 67 across a border at 64 gives two records of 4 words.
            for (const Upload& u : p->uploads)
                if (u.rect.meets(area)) hits.push_back({u.source, intersection(u.rect, area)});
            for (const auto& [source, overlap] : hits)
                result |= record_usage(p, source, overlap, q, semitransparent != 0);
        } else {
            const Rect page{q->page_x, q->page_y, static_cast<int32_t>(256 / texels_per_word(q->mode)), 256};
            SourceRef source;
            // Palette modes need one page source per clut position, so the same page drawn with
            // two palettes is captured twice. Mode 2 ignores the clut.
            for (const PageSource& e : p->page_sources)
                if (e.mode == q->mode && e.source->rect.x == page.x && e.source->rect.y == page.y &&
                    (q->mode == 2 || (e.clut_x == q->clut_x && e.clut_y == q->clut_y))) {
                    source = e.source;
                    break;
                }
            if (!source) {
                source = capture_source(p, page, q->vram, kNamedKindPage);
                if (source) p->page_sources.push_back({source, q->mode, q->clut_x, q->clut_y});
            }
            if (source) result = record_usage(p, source, area, q, semitransparent != 0);
        }
        // This text can also come from an earlier upload or invalidate. It stays set until
        // named_texture_pack_reset_dump clears it, so draws keep returning -1 until then.
        if (!p->dump_error.empty()) {
            put_error(error, error_size, p->dump_error);
            return -1;
        }
        // The clock is read only on every 256th draw that gets this far, and a checkpoint follows
        // at most once a second.
        if (++p->draw_count % 256 == 0 && std::chrono::steady_clock::now() >= p->next_checkpoint) {
            if (checkpoint(p, error, error_size) != 1) return -1;
            p->next_checkpoint = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        }
        return result;
    } catch (const std::exception& e) {
        put_error(error, error_size, *e.what() ? e.what() : "texture dump allocation failed");
        return -1;
    }
}

int named_texture_pack_checkpoint_dumps(NamedTexturePack* p, char* error, uint64_t error_size) {
    if (!p) return -1;
    try {
        return checkpoint(p, error, error_size);
    } catch (const std::exception& e) {
        put_error(error, error_size, *e.what() ? e.what() : "texture dump checkpoint allocation failed");
        return -1;
    }
}

int named_texture_pack_flush_dumps(NamedTexturePack* p, char* error, uint64_t error_size) {
    if (!p) return -1;
    try {
        bool ok = true;
        for (const SourceRef& s : p->sources)
            if (!finalize_source(p, s, false)) ok = false;
        // Waits even if some records could not be queued, so the files that were queued are
        // finished on return. A write error is reported ahead of a queueing error.
        const std::string worker_error = p->worker->wait_dumps();
        if (!worker_error.empty()) {
            put_error(error, error_size, worker_error);
            return -1;
        }
        if (!ok) {
            put_error(error, error_size, p->dump_error);
            return -1;
        }
        return 1;
    } catch (const std::exception& e) {
        put_error(error, error_size, *e.what() ? e.what() : "texture dump finalization allocation failed");
        return -1;
    }
}

void named_texture_pack_reset_dump(NamedTexturePack* p) {
    if (!p) return;
    // Usage recorded so far is dumped under the old history first; its result is ignored, and both
    // error texts are cleared below.
    named_texture_pack_flush_dumps(p, nullptr, 0);
    // Replaced rather than emptied, because another pack may share the old history through
    // named_texture_pack_copy_tracking and must keep its names.
    p->dump_history = std::make_shared<DumpHistory>();
    p->dump_error.clear();
    p->worker->clear_dump_error();
}

void named_texture_pack_destroy(NamedTexturePack* p) {
    if (!p) return;
    named_texture_pack_flush_dumps(p, nullptr, 0);
    delete p;  // the worker writes what is still queued, then ends
}
