// The named-style pack's record, shared by its loading and lookup (named_texture_pack.cpp) and
// its VRAM source tracking and dumping (named_texture_tracking.cpp).
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "content/named_texture_key.h"
#include "content/named_texture_pack.h"
#include "content/texture_decode_cache.h"

// One filed replacement image; its index in the pack's table never changes while the pack lives.
struct NamedTextureEntry {
    NamedTextureKey key;
    std::string path;
    bool ambiguous = false;
};

namespace named_detail {

constexpr uint64_t kMaxEntries = 262144;
constexpr uint64_t kMiB = 1ull << 20;

struct Geometry {
    int32_t x, y, w, h;
    std::unordered_map<uint64_t, std::vector<uint64_t>> by_hash;
};

struct Rect {
    int32_t x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
    bool meets(const Rect& o) const {
        return !empty() && !o.empty() && std::max(x, o.x) < std::min(x + w, o.x + o.w) &&
               std::max(y, o.y) < std::min(y + h, o.y + o.h);
    }
    bool contains(const Rect& o) const { return o.x >= x && o.y >= y && o.x + o.w <= x + w && o.y + o.h <= y + h; }
    bool operator==(const Rect&) const = default;
};
Rect bounding(const Rect& a, const Rect& b);

// What dumped draws read of one source in one mode and palette.
struct UsageRecord {
    Rect rect;  // relative to the source's corner
    uint16_t palette[256] = {};
    uint64_t palette_hash = 0;
    uint16_t palette_count = 0, clut_x = 0, clut_y = 0, page_x = 0, page_y = 0;
    uint8_t mode = 0, semitransparent = 0;
};

struct Source {
    Rect rect;
    uint64_t hash = 0;
    std::vector<uint16_t> pixels;
    std::vector<UsageRecord> usages;
    const NamedTexturePack* owner = nullptr;
    uint8_t kind = kNamedKindUpload, drawn = 0, undumped = 0;
};
using SourceRef = std::shared_ptr<Source>;
// The hash of `rect` (relative to the snapshot's corner, inside it) of a snapshot's pixel copy:
// the same value the live VRAM's rows give.
uint64_t snapshot_hash(const Source& source, const Rect& rect);

struct Upload {
    SourceRef source;
    Rect rect;
    uint32_t splits = 0;
};
struct PageSource {
    SourceRef source;
    uint8_t mode = 0;
    uint16_t clut_x = 0, clut_y = 0;
};
struct PendingCopy {
    Rect source_rect, upload_rect;
    uint32_t splits = 0;
};
// A remembered lookup answer; footprint covers every VRAM word the answer was read from.
struct MatchRecord {
    HdTextureDrawQuery query;
    uint8_t semitransparent = 0;
    int result = 0;
    std::vector<NamedTextureMatch> parts;
    Rect footprint[3];  // the draw, the page areas hashed for it, its palette run
};
struct HashRecord {
    const uint16_t* vram = nullptr;
    Rect rect;
    uint64_t hash = 0;
};

// Names dumped already; packs reloaded from the same root share one.
struct DumpHistory {
    std::unordered_set<std::string> names;
    std::deque<std::string> order;
};

}  // namespace named_detail

struct NamedTexturePack {
    std::string root;
    std::filesystem::path replacements_dir, dumps_dir;
    std::string notes;
    uint64_t notes_count = 0;
    std::vector<NamedTextureEntry> entries;
    std::unordered_map<std::string, uint64_t> names;
    std::unordered_map<uint64_t, std::vector<uint64_t>> upload_index[3];
    std::map<uint64_t, named_detail::Geometry> page_index[3];
    uint64_t ambiguous_count = 0;
    NamedTextureConfig config;
    uint64_t max_hash_cache_entries = 256, max_source_bytes = 64 * named_detail::kMiB,
             decode_budget = 64 * named_detail::kMiB;
    bool budget_noted = false;

    // Lookup caches, kept true by every VRAM write that reaches the tracking below.
    std::deque<named_detail::MatchRecord> match_cache;
    std::deque<named_detail::HashRecord> hash_cache;
    bool lookup_caching = true;
    // The uploads changed: every remembered answer may be wrong.
    void forget_matches() { match_cache.clear(); }
    void forget_lookups() {
        match_cache.clear();
        hash_cache.clear();
    }
    // VRAM words inside part changed.
    void forget_lookups(const named_detail::Rect& part) {
        std::erase_if(match_cache, [&](const named_detail::MatchRecord& r) {
            return r.footprint[0].meets(part) || r.footprint[1].meets(part) || r.footprint[2].meets(part);
        });
        std::erase_if(hash_cache, [&](const named_detail::HashRecord& r) { return r.rect.meets(part); });
    }

    // VRAM source tracking.
    std::vector<named_detail::Upload> uploads;
    std::vector<named_detail::PageSource> page_sources;
    std::deque<named_detail::SourceRef> sources;
    uint64_t source_bytes = 0, usage_count = 0, revision = 1;
    std::vector<named_detail::PendingCopy> pending_copies;
    bool copy_pending = false;
    std::string dump_error;

    // Dumping.
    std::shared_ptr<named_detail::DumpHistory> dump_history = std::make_shared<named_detail::DumpHistory>();
    uint64_t dumps_queued = 0;
    uint32_t draw_count = 0;
    std::chrono::steady_clock::time_point next_checkpoint = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    mutable std::string info_text;

    // Decoded images and dump writing; last, so its thread ends before the rest goes.
    std::unique_ptr<psx_texdecode::DecodeCache> worker = std::make_unique<psx_texdecode::DecodeCache>();

    void note(const std::string& text) {
        notes_count++;
        if (notes.size() <= 2047) notes += (notes.empty() ? "" : "; ") + text;
    }
    void add_entry(const NamedTextureKey& key, const std::string& path) {
        const std::string name = named_texture_stem(key);
        auto found = names.find(name);
        if (found != names.end()) {
            if (!entries[found->second].ambiguous) ambiguous_count++;
            entries[found->second].ambiguous = true;
            return;
        }
        if (entries.size() >= named_detail::kMaxEntries)
            throw std::runtime_error("texture replacement entry limit (262144) exceeded");
        const uint64_t index = entries.size();
        names.emplace(name, index);
        if (key.kind == kNamedKindPage) {
            uint64_t g = static_cast<uint64_t>(key.x) << 48 | static_cast<uint64_t>(key.y) << 32 |
                         static_cast<uint64_t>(key.rect_width) << 16 | key.rect_height;
            named_detail::Geometry& geo =
                page_index[key.mode].try_emplace(g, named_detail::Geometry{key.x, key.y, key.rect_width, key.rect_height, {}})
                    .first->second;
            geo.by_hash[key.texture_hash].push_back(index);
        } else {
            upload_index[key.mode][key.texture_hash].push_back(index);
        }
        entries.push_back({key, path, false});
    }
    void read_config(const std::filesystem::path& file);
};
