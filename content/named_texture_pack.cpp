/*
 * Loads a folder of replacement images as entries keyed by file name, and finds which entries
 * apply to a textured draw. Loading scans the folder, adds the parsed names, then reads
 * config.yaml, whose aliases and limits build on that. A draw query is validated, looked up in the
 * match cache and otherwise searched: tracked uploads are compared by their stored hashes, page
 * rectangles by hashing the live VRAM. Both lookup caches identify VRAM by its address and not its
 * contents, so their records hold only while the memory they cover is unchanged. Image decoding is
 * handed to the pack's worker under entry ids, which are entry indices plus one.
 */
#include "content/named_texture_pack.h"
#include "content/named_texture_pack_internal.h"
#include "platform/text_number.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace fs = std::filesystem;
using namespace named_detail;

namespace {

// Counts each directory item visited, including folders and unrelated files, so a huge tree ends
// the load even when it holds few images.
constexpr uint64_t kMaxScan = 1048576;

// Carriage returns count as blanks, so files with CRLF line ends read the same.
std::string trim(const std::string& s) {
    const char* ws = " \t\r\n";
    size_t a = s.find_first_not_of(ws);
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(ws) - a + 1);
}
std::string unquote(const std::string& raw) {
    std::string s = trim(raw);
    // Text inside matching quotes is returned as it stands, so "a # b" in quotes keeps its #.
    // Unquoted text ends at a blank followed by #: yes # note gives yes, while a#b stays whole.
    if (s.size() >= 2 && (s[0] == '"' || s[0] == '\'') && s.back() == s[0]) return s.substr(1, s.size() - 2);
    size_t c = s.find(" #");
    return c == std::string::npos ? s : trim(s.substr(0, c));
}
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}
bool starts_with(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

}  // namespace

// Reads a small line-based subset of YAML. A missing file leaves the defaults, and a bad line is
// noted and skipped without failing the load. It must run after the scanned files are added,
// because aliases give way to names already present, and before the worker's budget is set,
// because it can change decode_budget.
void NamedTexturePack::read_config(const fs::path& file) {
    std::error_code ec;
    if (!fs::exists(file, ec)) return;
    const uintmax_t size = fs::file_size(file, ec);
    if (ec || size > kMiB) {
        note("config.yaml exceeds 1 MiB");
        return;
    }
    // Options are table rows of a key and a member pointer. A new 16-bit or boolean option needs
    // just a row here, since the loops below do the parsing and the error notes.
    struct U16 {
        const char* key;
        uint16_t NamedTextureConfig::*field;
    } u16s[] = {{"MaxVRAMWriteSplits", &NamedTextureConfig::max_vram_write_splits},
                {"MaxVRAMWriteCoalesceWidth", &NamedTextureConfig::max_vram_write_coalesce_width},
                {"MaxVRAMWriteCoalesceHeight", &NamedTextureConfig::max_vram_write_coalesce_height},
                {"DumpTextureWidthThreshold", &NamedTextureConfig::dump_texture_width_threshold},
                {"DumpTextureHeightThreshold", &NamedTextureConfig::dump_texture_height_threshold},
                {"DumpVRAMWriteWidthThreshold", &NamedTextureConfig::dump_vram_write_width_threshold},
                {"DumpVRAMWriteHeightThreshold", &NamedTextureConfig::dump_vram_write_height_threshold}};
    struct Bool {
        const char* key;
        bool NamedTextureConfig::*field;
    } bools[] = {{"DumpTexturePages", &NamedTextureConfig::dump_texture_pages},
                 {"DumpFullTexturePages", &NamedTextureConfig::dump_full_texture_pages},
                 {"DumpTextureForceAlphaChannel", &NamedTextureConfig::dump_texture_force_alpha},
                 {"DumpVRAMWriteForceAlphaChannel", &NamedTextureConfig::dump_vram_write_force_alpha},
                 {"DumpC16Textures", &NamedTextureConfig::dump_c16_textures},
                 {"ReducePaletteRange", &NamedTextureConfig::reduce_palette_range},
                 {"ConvertCopiesToWrites", &NamedTextureConfig::convert_copies_to_writes},
                 {"ReplacementScaleLinearFilter", &NamedTextureConfig::replacement_scale_linear_filter}};
    std::ifstream in(file, std::ios::binary);
    std::string raw;
    // True while the lines read belong to the Aliases section; each option at the left margin sets
    // it anew.
    bool in_aliases = false;
    while (std::getline(in, raw)) {
        std::string line = trim(raw);
        if (line.empty() || line[0] == '#') continue;
        if (raw.size() > 4096) {
            note("oversized config.yaml line");
            continue;
        }
        size_t colon = line.find(':');
        if (colon == std::string::npos) {
            note("unsupported config.yaml syntax");
            continue;
        }
        const std::string key = unquote(line.substr(0, colon));
        std::string value = unquote(line.substr(colon + 1));
        // Indentation is tested on the raw line, since trimming has removed it from the other
        // copy. Only Aliases may have indented children.
        if (raw[0] == ' ' || raw[0] == '\t') {
            if (!in_aliases) {
                note("unsupported nested config.yaml option: " + key);
                continue;
            }
            // An alias key is itself a texture name and goes through the same grammar as a file
            // name; its value is the image to use for it.
            NamedTextureKey k;
            if (!named_texture_parse_name(key.c_str(), &k)) {
                note("invalid alias key");
                continue;
            }
            // A block marker puts the path on the following line, which must be indented by at
            // least 4 blanks. That line is consumed here even when it is refused, so the outer
            // loop does not see it. An all-blank line passes this test but becomes an empty value,
            // which is refused below.
            if (value == "|" || value == "|-" || value == ">" || value == ">-") {
                std::string next;
                if (!std::getline(in, next) || next.size() < 4 ||
                    next.find_first_not_of(" \t") < 4) {
                    note("unsupported alias block");
                    continue;
                }
                value = trim(next);
            }
            // The path must be relative and have no ".." component, so its text cannot lead out of
            // the replacements folder. The test is on whole components: "a..b.png" is allowed,
            // "../b.png" is not.
            fs::path rel(value);
            bool dots = false;
            for (const fs::path& part : rel) dots = dots || part == "..";
            if (value.empty() || rel.has_root_name() || rel.has_root_directory() || dots ||
                !named_texture_image_extension(value)) {
                note("unsupported alias path");
                continue;
            }
            const fs::path target = replacements_dir / rel;
            if (!fs::is_regular_file(target, ec)) {
                note("alias target missing");
                continue;
            }
            // A key already in names is left alone. Since load adds the scanned files first, a
            // real file takes precedence over an alias for the same key.
            if (!names.count(named_texture_stem(k))) add_entry(k, target.lexically_normal().string());
            continue;
        }
        in_aliases = key == "Aliases";
        if (in_aliases) continue;
        bool known = false;
        for (const U16& o : u16s)
            if (key == o.key) {
                known = true;
                uint64_t v;
                // A value that is no number or exceeds 65535 is noted, and the field keeps what it
                // had.
                if (text_parse_number(value, 10, 65535, &v)) config.*o.field = static_cast<uint16_t>(v);
                else note("invalid config.yaml integer: " + key);
            }
        for (const Bool& o : bools)
            if (key == o.key) {
                known = true;
                const std::string v = lower(value);
                if (v == "true" || v == "1" || v == "yes" || v == "on") config.*o.field = true;
                else if (v == "false" || v == "0" || v == "no" || v == "off") config.*o.field = false;
                else note("invalid config.yaml boolean: " + key);
            }
        if (key == "MaxHashCacheEntries" || key == "MaxHashCacheVRAMUsageMB" || key == "MaxReplacementCacheVRAMUsage") {
            known = true;
            uint64_t v;
            // Values too large for the pack are clamped and not refused: 5000 entries become 4096,
            // and 128 MB becomes 64 MiB. Clamping before the multiplication also keeps the byte
            // count small.
            if (!text_parse_number(value, 10, 0xFFFFFFFFu, &v)) note("invalid config.yaml cache limit: " + key);
            else if (key == "MaxHashCacheEntries") max_hash_cache_entries = std::min<uint64_t>(v, 4096);
            else (key == "MaxHashCacheVRAMUsageMB" ? max_source_bytes : decode_budget) = std::min<uint64_t>(v, 64) * kMiB;
        }
        if (!known) note("unsupported config.yaml option: " + key);
    }
}

namespace {

// Long messages are cut to fit and still end in a NUL. A null or zero-sized buffer drops the
// message.
void set_error(char* error, uint64_t size, const std::string& text) {
    if (error && size) std::snprintf(error, static_cast<size_t>(size), "%s", text.c_str());
}

// Builds the pack completely before handing it over. Until the release at the end the unique_ptr
// owns it, so an early return or an exception frees it and leaves the caller's pointer null.
int load(const char* root_arg, NamedTexturePack** out, char* error, uint64_t error_size) {
    std::error_code ec;
    fs::path root = fs::absolute(fs::path(root_arg), ec);
    if (ec) {
        set_error(error, error_size, "texture pack root is not a directory");
        return 0;
    }
    root = root.lexically_normal();
    // A trailing slash leaves an empty file name after normalising. It is dropped here because the
    // name test and the parent_path below need the real last component.
    if (root.has_filename() == false && root.has_parent_path()) root = root.parent_path();
    // A root that does not exist is accepted and gives a pack without entries; only something
    // there that is not a folder is refused.
    if (fs::exists(root, ec) && !fs::is_directory(root, ec)) {
        set_error(error, error_size, "texture pack root is not a directory");
        return 0;
    }
    auto pack = std::make_unique<NamedTexturePack>();
    // Either the pack folder or its replacements folder may be given, in any letter case.
    // "packs/a/Replacements" scans that folder and uses "packs/a" as the root, where the dumps
    // folder and config.yaml are looked for.
    if (lower(root.filename().string()) == "replacements") {
        pack->replacements_dir = root;
        root = root.parent_path();
    } else {
        pack->replacements_dir = root / "replacements";
    }
    pack->root = root.string();
    pack->dumps_dir = root / "dumps";
    std::vector<fs::path> candidates;
    const fs::file_status st = fs::status(pack->replacements_dir, ec);
    // A missing replacements folder is no error, as the pack then simply has no images. Other
    // failures, such as denied access, end the load.
    if (ec && ec != std::errc::no_such_file_or_directory) {
        set_error(error, error_size, "cannot inspect replacement directory: " + ec.message());
        return 0;
    }
    if (fs::is_directory(st)) {
        uint64_t visited = 0;
        fs::recursive_directory_iterator it(pack->replacements_dir, fs::directory_options::skip_permission_denied, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            if (++visited > kMaxScan) throw std::runtime_error("texture replacement directory scan limit exceeded");
            const bool dir = it->is_directory(ec);
            // Items directly in the folder have depth 0. A folder at depth 16 is noted and not
            // entered; a file at that depth is noted but still considered.
            if (it.depth() > 15) {
                pack->note("replacement nesting exceeds 16 levels");
                if (dir) {
                    it.disable_recursion_pending();
                    continue;
                }
            }
            if (dir || !it->is_regular_file(ec)) continue;
            const std::string name = it->path().filename().string();
            // Other files are passed over without a note. The "vram-write-" names get through here
            // although the parser rejects that kind, so they show up in the notes as unsupported.
            if (!starts_with(name, "texupload-") && !starts_with(name, "texpage-") && !starts_with(name, "vram-write-"))
                continue;
            if (!named_texture_image_extension(name)) {
                pack->note("unsupported replacement image format");
                continue;
            }
            // Thrown instead of returned: named_texture_pack_create turns the exception into the
            // error text.
            if (candidates.size() >= kMaxEntries) throw std::runtime_error("texture replacement file limit (262144) exceeded");
            candidates.push_back(it->path());
        }
        if (ec) {
            set_error(error, error_size, "cannot scan replacement directory: " + ec.message());
            return 0;
        }
    }
    // Directory iteration has no specified order. Sorting gives the same folder the same order of
    // entries at each load, which matters because matching breaks ties by entry id.
    std::sort(candidates.begin(), candidates.end());
    for (const fs::path& p : candidates) {
        NamedTextureKey k;
        if (named_texture_parse_name(p.filename().string().c_str(), &k)) pack->add_entry(k, p.string());
        else pack->note("invalid or unsupported replacement filename");
    }
    pack->read_config(root / "config.yaml");
    pack->worker->set_budget(pack->decode_budget);
    *out = pack.release();
    return 1;
}

uint32_t texels_per_word(uint8_t mode) { return mode == 0 ? 4 : mode == 1 ? 2 : 1; }

// Tests whether the palette the draw uses now is the one the key was made from. The hash is taken
// from live VRAM for each candidate, so callers do the cheaper geometry tests first.
bool palette_ok(const NamedTextureKey& k, const HdTextureDrawQuery* q) {
    if (q->mode == 2) return k.palette_hash == 0;
    if (k.palette_min > k.palette_max || (q->mode == 0 && k.palette_max > 15)) return false;
    if (q->clut_x > 1023 || q->clut_x % 16 || q->clut_y >= 512) return false;
    const uint32_t full = q->mode == 0 ? 16 : 256;
    uint32_t run;
    // A full range that runs past the right edge of VRAM is shortened and not refused: 256 colours
    // at clut_x 960 leave 64 to hash.
    if (k.palette_min == 0 && k.palette_max == full - 1) {
        run = std::min<uint32_t>(full, 1024 - q->clut_x);
    } else {
        // A partial range is not shortened: when its last index lies beyond column 1023 the entry
        // does not match.
        if (static_cast<uint32_t>(q->clut_x) + k.palette_max > 1023) return false;
        run = static_cast<uint32_t>(k.palette_max - k.palette_min) + 1;
    }
    return named_texture_hash_words_le(q->vram + q->clut_y * 1024 + q->clut_x, run) == k.palette_hash;
}

}  // namespace

// Exceptions stop here and become a 0 with a message. The bad_alloc handler has to come before the
// std::exception one, which would otherwise take it as the base class.
int named_texture_pack_create(const char* root, NamedTexturePack** out, char* error, uint64_t error_size) {
    if (error && error_size) error[0] = 0;
    if (!out || !root || !*root) {
        set_error(error, error_size, "texture pack root is unset");
        return 0;
    }
    *out = nullptr;
    try {
        return load(root, out, error, error_size);
    } catch (const std::bad_alloc&) {
        set_error(error, error_size, "texture pack allocation failed");
    } catch (const std::exception& e) {
        set_error(error, error_size, e.what());
    }
    return 0;
}


// The root and notes pointers refer to strings inside the pack. The notes text is rebuilt by each
// call, so copy it before the next call and before the pack is destroyed. A null pack gives a
// zeroed record.
void named_texture_pack_get_info(const NamedTexturePack* pack, NamedTexturePackInfo* info) {
    if (!info) return;
    *info = NamedTexturePackInfo{};
    if (!pack) return;
    std::string& text = pack->info_text;
    text = pack->notes;
    if (!pack->dump_error.empty()) text += "; " + pack->dump_error;
    const psx_texdecode::Counts c = pack->worker->counts();
    const std::string worker_error = pack->worker->dump_error();
    if (!worker_error.empty()) text += "; " + worker_error;
    info->root = pack->root.c_str();
    info->replacements = pack->entries.size();
    info->ambiguous = pack->ambiguous_count;
    info->ignored = pack->notes_count;
    info->notes = text.c_str();
    info->dumps_queued = pack->dumps_queued;
    info->snapshot_bytes = pack->source_bytes;
    info->decoded_images = c.decoded;
    info->decode_evictions = c.evictions;
    info->decoded_bytes = c.resident_bytes;
    // Counts what is still to be dumped: sources that belong to this pack, are not dumped yet and
    // have at least one recorded usage.
    for (const SourceRef& s : pack->sources)
        if (s->owner == pack && s->undumped && !s->usages.empty()) {
            info->pending_dump_sources++;
            info->pending_palette_records += s->usages.size();
        }
}

int named_texture_pack_linear_filter(const NamedTexturePack* pack) {
    return pack && pack->config.replacement_scale_linear_filter ? 1 : 0;
}
uint64_t named_texture_pack_revision(const NamedTexturePack* pack) { return pack ? pack->revision : 0; }

// Ids start at 1, so 0 can mean no entry and id n is entries[n - 1]. An ambiguous entry is
// refused, because its key does not settle on one image.
int named_texture_pack_request_decode(NamedTexturePack* pack, uint64_t entry_id) {
    if (!pack || entry_id == 0 || entry_id > pack->entries.size() || pack->entries[entry_id - 1].ambiguous) return -1;
    return pack->worker->request(entry_id, pack->entries[entry_id - 1].path, true, 512);
}

// The output is cleared before anything can fail, so a caller that ignores the result does not
// read an old record.
int named_texture_pack_acquire_decoded(NamedTexturePack* pack, uint64_t entry_id, NamedTexturePixels* out) {
    if (!out) return -1;
    *out = NamedTexturePixels{};
    if (!pack) return -1;
    return pack->worker->acquire(entry_id, out);
}

void named_texture_pixels_release(NamedTexturePixels* record) { psx_texdecode::pixels_release(record); }

// Changes the worker's budget alone. named_texture_pack_decode_budget goes on returning the value
// the pack was loaded with.
void named_texture_pack_set_decode_budget(NamedTexturePack* pack, uint64_t bytes) {
    if (pack) pack->worker->set_budget(bytes);
}

void named_texture_pack_wait_decodes(NamedTexturePack* pack) {
    if (pack) pack->worker->wait_decodes();
}

// Jobs carry the same one-based ids as single requests, so preloaded images are found by later
// acquires. Ambiguous entries are left out, and running out of memory while building the list
// returns -1 before any work starts.
int named_texture_pack_preload(NamedTexturePack* pack, uint64_t cap, uint32_t threads, NamedTexturePreloadStats* stats) {
    if (stats) *stats = NamedTexturePreloadStats{};
    if (!pack) return -1;
    std::vector<psx_texdecode::PreloadJob> jobs;
    try {
        for (size_t i = 0; i < pack->entries.size(); i++)
            if (!pack->entries[i].ambiguous) jobs.push_back({i + 1, pack->entries[i].path});
    } catch (...) {
        return -1;
    }
    return pack->worker->preload(jobs, cap, threads, stats);
}

NamedTextureConfig named_texture_pack_get_config(const NamedTexturePack* pack) {
    return pack ? pack->config : NamedTextureConfig{};
}
uint64_t named_texture_pack_max_hash_cache_entries(const NamedTexturePack* p) { return p ? p->max_hash_cache_entries : 0; }
uint64_t named_texture_pack_max_source_bytes(const NamedTexturePack* p) { return p ? p->max_source_bytes : 0; }
uint64_t named_texture_pack_decode_budget(const NamedTexturePack* p) { return p ? p->decode_budget : 0; }

// Looks up the canonical name, so the extension of the image file plays no part.
int64_t named_texture_pack_find(const NamedTexturePack* pack, const NamedTextureKey& key) {
    if (!pack) return -1;
    auto it = pack->names.find(named_texture_stem(key));
    return it == pack->names.end() ? -1 : static_cast<int64_t>(it->second);
}

namespace {

// The answer to a usable query, without the match cache; record's footprint and parts are filled.
int search(NamedTexturePack* pack, const HdTextureDrawQuery* q, int semi, MatchRecord& record) {
    const int32_t t = static_cast<int32_t>(texels_per_word(q->mode));
    // The draw's texels as a VRAM rectangle in halfwords, widened to whole halfwords. In P4 with
    // page_x 64 and u from 10 to 70, dl is 64 + 2 = 66 and dw is 17 + 1 - 2 = 16.
    const int32_t dl = q->page_x + q->u_min / t, dw = q->u_max / t + 1 - q->u_min / t;
    const int32_t dt = q->page_y + q->v_min, dh = q->v_max - q->v_min + 1;
    record.footprint[0] = {dl, dt, dw, dh};
    // The palette row is part of what the answer depends on, cut at the right edge of VRAM.
    if (q->mode < 2) record.footprint[2] = {q->clut_x, q->clut_y, std::min(q->mode == 0 ? 16 : 256, 1024 - q->clut_x), 1};
    // Rectangles are half-open, so two that merely share an edge do not overlap.
    auto overlaps = [&](int32_t x, int32_t y, int32_t w, int32_t h) {
        return x < dl + dw && dl < x + w && y < dt + dh && dt < y + h;
    };
    std::vector<std::pair<NamedTextureMatch, bool>> found;  // the part and its entry's ambiguity
    uint64_t geometries = 0, hashed = 0, examined = 0;
    // Set when a work limit is hit. The search then gives up with -1 instead of returning an
    // incomplete list of parts.
    bool over = false;
    // Upload replacements: entries whose hash and size are those of a tracked upload's source.
    for (const Upload& up : pack->uploads) {
        const Rect& ur = up.rect;
        if (!overlaps(ur.x, ur.y, ur.w, ur.h)) continue;
        // Marked before the index lookup, so a source counts as drawn even when the pack has no
        // replacement for it.
        up.source->drawn = 1;
        auto list = pack->upload_index[q->mode].find(up.source->hash);
        if (list == pack->upload_index[q->mode].end()) continue;
        const Rect& sr = up.source->rect;
        for (uint64_t index : list->second) {
            if (++examined > 4096) { over = true; break; }
            const NamedTextureEntry& e = pack->entries[index];
            // Equal hashes do not imply equal shapes, since the hash covers just the run of words.
            if (e.key.width != sr.w || e.key.height != sr.h) continue;
            if (!overlaps(sr.x + e.key.x / t, sr.y + e.key.y, e.key.rect_width / t, e.key.rect_height)) continue;
            if (found.size() >= 256) { over = true; break; }
            if (!palette_ok(e.key, q)) continue;
            // Region coordinates are texels relative to the texture page and can be negative: a P4
            // upload at x 32 seen from page_x 64 starts at 4 * (32 - 64) = -128. The region is
            // placed by the source's rectangle sr, from which the hash was taken, not by the
            // tracked piece ur.
            const int32_t rx = e.key.x + t * (sr.x - q->page_x), ry = e.key.y + sr.y - q->page_y;
            // The clip is the part of the region that the draw samples and that the tracked piece
            // still covers. The region keeps its full size, so a position inside the clip can be
            // related to the whole image.
            const int32_t x0 = std::max({rx, static_cast<int32_t>(q->u_min), t * (ur.x - q->page_x)});
            const int32_t x1 = std::min({rx + e.key.rect_width, q->u_max + 1, t * (ur.x + ur.w - q->page_x)});
            const int32_t y0 = std::max({ry, static_cast<int32_t>(q->v_min), ur.y - q->page_y});
            const int32_t y1 = std::min({ry + e.key.rect_height, q->v_max + 1, ur.y + ur.h - q->page_y});
            if (x0 >= x1 || y0 >= y1) continue;
            NamedTextureMatch m;
            m.key = e.key;
            m.entry_id = index + 1;
            m.path = e.path.c_str();
            m.region_x = rx;
            m.region_y = ry;
            m.region_width = e.key.rect_width;
            m.region_height = e.key.rect_height;
            m.clip_x = x0;
            m.clip_y = y0;
            m.clip_width = static_cast<uint16_t>(x1 - x0);
            m.clip_height = static_cast<uint16_t>(y1 - y0);
            found.push_back({m, e.ambiguous});
        }
        if (over) break;
    }
    // Page entries are grouped by rectangle: each rectangle near the draw is hashed once and the
    // hash then selects the entries, however many share that geometry.
    for (auto& [g, geo] : pack->page_index[q->mode]) {
        if (over) break;
        const int32_t rx = q->page_x + geo.x / t, rw = geo.w / t, ry = q->page_y + geo.y, rh = geo.h;
        if (!overlaps(rx, ry, rw, rh)) continue;
        if (++geometries > 4096) { over = true; break; }
        const Rect area{rx, ry, rw, rh};
        // Extended before the hash is compared, because a page that does not match now also shapes
        // the answer and could match after its VRAM changes.
        record.footprint[1] = record.footprint[1].empty() ? area : bounding(record.footprint[1], area);
        uint64_t h = 0;
        auto cached = std::find_if(pack->hash_cache.begin(), pack->hash_cache.end(),
                                   [&](const HashRecord& r) { return r.vram == q->vram && r.rect == area; });
        if (cached != pack->hash_cache.end()) {
            h = cached->hash;
        } else {
            // Bytes are charged before hashing, and cached hashes cost nothing. A full page in P4
            // is 64 * 256 * 2 = 32768 bytes, so 128 of them fit the limit and the next one ends
            // the search.
            hashed += static_cast<uint64_t>(rw) * rh * 2;
            if (hashed > 4 * kMiB) { over = true; break; }
            // A rectangle that leaves VRAM must be skipped here: the hash function answers 0 for
            // it, and 0 could also be a real key's hash.
            if (rx + rw > 1024 || ry + rh > 512) continue;
            h = named_texture_hash_rect(q->vram, q->vram_words, static_cast<uint32_t>(rx), static_cast<uint32_t>(ry),
                                        static_cast<uint32_t>(rw), static_cast<uint32_t>(rh));
            // With caching off or a configured limit of 0 nothing is stored. Otherwise the oldest
            // record makes room first, which keeps the cache within the limit.
            const uint64_t limit = pack->lookup_caching ? pack->max_hash_cache_entries : 0;
            if (limit) {
                if (pack->hash_cache.size() >= limit) pack->hash_cache.pop_front();
                pack->hash_cache.push_back({q->vram, area, h});
            }
        }
        auto list = geo.by_hash.find(h);
        if (list == geo.by_hash.end()) continue;
        for (uint64_t index : list->second) {
            if (++examined > 4096) { over = true; break; }
            if (found.size() >= 256) { over = true; continue; }
            const NamedTextureEntry& e = pack->entries[index];
            if (!palette_ok(e.key, q)) continue;
            // The geometry is already relative to the page, so unlike the upload case no offset is
            // applied.
            const int32_t x0 = std::max<int32_t>(geo.x, q->u_min), x1 = std::min<int32_t>(geo.x + geo.w, q->u_max + 1);
            const int32_t y0 = std::max<int32_t>(geo.y, q->v_min), y1 = std::min<int32_t>(geo.y + geo.h, q->v_max + 1);
            if (x0 >= x1 || y0 >= y1) continue;
            NamedTextureMatch m;
            m.key = e.key;
            m.entry_id = index + 1;
            m.path = e.path.c_str();
            m.region_x = geo.x;
            m.region_y = geo.y;
            m.region_width = e.key.rect_width;
            m.region_height = e.key.rect_height;
            m.clip_x = x0;
            m.clip_y = y0;
            m.clip_width = static_cast<uint16_t>(x1 - x0);
            m.clip_height = static_cast<uint16_t>(y1 - y0);
            found.push_back({m, e.ambiguous});
        }
        if (over) break;
    }
    if (over) {
        // Noted once per pack, or a busy scene would add the same note at each draw.
        if (!pack->budget_noted) pack->note("page candidate geometry/hash budget exceeded");
        pack->budget_noted = true;
        return -1;
    }
    // Parts that differ only in their semi-transparent variant: the draw's own variant stays.
    std::vector<std::pair<NamedTextureMatch, bool>> kept;
    for (const auto& f : found) {
        auto same = std::find_if(kept.begin(), kept.end(), [&](const auto& k) {
            const NamedTextureKey &a = k.first.key, &b = f.first.key;
            return a.kind == b.kind && a.mode == b.mode && a.texture_hash == b.texture_hash &&
                   a.palette_hash == b.palette_hash && a.palette_min == b.palette_min && a.palette_max == b.palette_max &&
                   k.first.region_x == f.first.region_x && k.first.region_y == f.first.region_y &&
                   k.first.region_width == f.first.region_width && k.first.region_height == f.first.region_height &&
                   k.first.clip_x == f.first.clip_x && k.first.clip_y == f.first.clip_y &&
                   k.first.clip_width == f.first.clip_width && k.first.clip_height == f.first.clip_height;
        });
        // If just the other variant exists it stays and is used; the draw's own variant replaces
        // it whichever of the two came first.
        if (same == kept.end()) kept.push_back(f);
        else if (f.first.key.semitransparent == (semi ? 1 : 0) && same->first.key.semitransparent != (semi ? 1 : 0))
            *same = f;
    }
    if (kept.empty()) return 0;
    // The same limit as the array in named_texture_pack_match_draw, so that caller has room for
    // each successful answer.
    if (kept.size() > 64) return -1;
    // One ambiguous part makes the whole answer ambiguous. This comes after the variants are
    // merged, so a discarded variant does not count.
    for (const auto& k : kept)
        if (k.second) return 2;
    // Pages come first, then larger regions before smaller ones. Ids and clip positions break the
    // remaining ties, since one entry can appear several times through separate pieces of an
    // upload, and std::sort alone would leave equal parts in no fixed order.
    std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
        const NamedTextureMatch &x = a.first, &y = b.first;
        if (x.key.kind != y.key.kind) return x.key.kind == kNamedKindPage;
        const uint32_t ax = static_cast<uint32_t>(x.region_width) * x.region_height;
        const uint32_t ay = static_cast<uint32_t>(y.region_width) * y.region_height;
        if (ax != ay) return ax > ay;
        if (x.entry_id != y.entry_id) return x.entry_id < y.entry_id;
        if (x.clip_y != y.clip_y) return x.clip_y < y.clip_y;
        return x.clip_x < y.clip_x;
    });
    for (const auto& k : kept) record.parts.push_back(k.first);
    return 1;
}

}  // namespace

// Returns 1 with parts, 0 for no match or a query that cannot match, 2 when ambiguous and -1 for
// bad arguments, an exceeded limit or lack of memory. The count is nonzero only with 1.
int named_texture_pack_match_parts(NamedTexturePack* pack, const HdTextureDrawQuery* q, int semi,
                                   NamedTextureMatch* parts, uint64_t capacity, uint64_t* count) {
    if (!count) return -1;
    *count = 0;
    if (!pack || !q || (!parts && capacity)) return -1;
    // Pages start at multiples of 64 halfwords. A page in mode 1 is 128 wide and in mode 2 is 256
    // wide, so the last starts that fit in 1024 are 896 and 768.
    if (!q->vram || q->vram_words < kNamedVramWords || q->mode > 2 || q->u_max < q->u_min || q->v_max < q->v_min ||
        q->page_x % 64 || q->page_x >= 1024 || (q->page_y != 0 && q->page_y != 256) ||
        (q->mode == 1 && q->page_x > 896) || (q->mode == 2 && q->page_x > 768))
        return 0;
    const int32_t t = static_cast<int32_t>(texels_per_word(q->mode));
    // P4 at page_x 960 with u_max 255 reaches 960 + 63 + 1 = 1024, exactly the limit.
    if (q->page_x + q->u_max / t + 1 > 1024 || q->page_y + q->v_max + 1 > 512) return 0;
    const uint8_t st = semi ? 1 : 0;
    // Compares the query fields that search reads, plus the variant. If search starts to use
    // another field it must be added here, or draws that differ in it would share an answer. VRAM
    // is compared by address, not by contents.
    auto same = [&](const MatchRecord& r) {
        const HdTextureDrawQuery& a = r.query;
        return r.semitransparent == st && a.vram == q->vram && a.vram_words == q->vram_words &&
               a.page_x == q->page_x && a.page_y == q->page_y && a.mode == q->mode && a.clut_x == q->clut_x &&
               a.clut_y == q->clut_y && a.u_min == q->u_min && a.u_max == q->u_max && a.v_min == q->v_min &&
               a.v_max == q->v_max;
    };
    const MatchRecord* answer = nullptr;
    MatchRecord fresh;
    try {
        auto hit = std::find_if(pack->match_cache.begin(), pack->match_cache.end(), same);
        if (hit != pack->match_cache.end()) {
            answer = &*hit;
        } else {
            fresh.query = *q;
            fresh.semitransparent = st;
            fresh.result = search(pack, q, semi, fresh);
            // Failures and misses are cached as well, so a draw without a replacement does not
            // repeat the search. Their parts are dropped, as they carry no meaning.
            if (fresh.result != 1) fresh.parts.clear();
            if (pack->lookup_caching) {
                if (pack->match_cache.size() >= 256) pack->match_cache.pop_front();
                pack->match_cache.push_back(std::move(fresh));
                // Taken from the deque after the push, because fresh has been moved from by then.
                answer = &pack->match_cache.back();
            } else {
                answer = &fresh;
            }
        }
    } catch (const std::bad_alloc&) {
        return -1;
    }
    if (answer->result != 1) return answer->result;
    // A short array gets nothing at all, not the first few parts, and the count stays 0.
    if (answer->parts.size() > capacity) return -1;
    std::copy(answer->parts.begin(), answer->parts.end(), parts);
    *count = answer->parts.size();
    return 1;
}

void named_texture_pack_set_lookup_caching(NamedTexturePack* pack, int enabled) {
    if (!pack) return;
    pack->lookup_caching = enabled != 0;
    // Switching off also drops the stored records, so switching on again later cannot bring back
    // answers from before.
    if (!enabled) pack->forget_lookups();
}

// For callers that can use a single image: succeeds only when exactly one part covers the whole
// draw. Parts that cover it just partly are ignored, so the result can be 0 where
// named_texture_pack_match_parts gives 1.
int named_texture_pack_match_draw(NamedTexturePack* pack, const HdTextureDrawQuery* q, int semi,
                                  NamedTextureMatch* out) {
    if (!out) return -1;
    *out = NamedTextureMatch{};
    if (!pack || !q) return -1;
    NamedTextureMatch parts[64];
    uint64_t n = 0;
    int r = named_texture_pack_match_parts(pack, q, semi, parts, 64, &n);
    if (r != 1) return r;
    int whole = 0;
    for (uint64_t i = 0; i < n; i++) {
        const NamedTextureMatch& p = parts[i];
        // Clips are already limited to the draw's range, so this holds when the clip equals that
        // range. The right and bottom ends are exclusive: for u_max 63 a clip from 0 needs a width
        // of 64.
        if (p.clip_x <= q->u_min && p.clip_y <= q->v_min && p.clip_x + p.clip_width > q->u_max &&
            p.clip_y + p.clip_height > q->v_max) {
            if (whole++ == 0) *out = p;
        }
    }
    // Two or more full covers leave no single answer, so the first one stored above is cleared
    // again and 2 is returned.
    if (whole > 1) *out = NamedTextureMatch{};
    return whole == 0 ? 0 : whole == 1 ? 1 : 2;
}
