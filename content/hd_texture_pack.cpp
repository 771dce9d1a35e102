/*
 * Finds PNG replacements for textures by remembering which words of a 1024 x 512 VRAM still belong
 * to which upload. Creation scans a directory into entries keyed by texture hash and palette hash.
 * Tracking an upload hashes its words, cuts the area out of older uploads and files the new one in
 * a grid of cells. A draw query turns into VRAM rectangles, collects candidates from that grid and
 * accepts an upload that covers them completely. The upload list, serial map, cells and bound
 * describe the same state and must change together. Decoding goes through the cache, and tracking
 * can be saved to a blob.
 */
#include "content/hd_texture_pack.h"

#include "content/texture_decode_cache.h"
#include "content/texture_image.h"
#include "content/hd_texture_pack_parse.h"
#include "core/crc32.h"
#include "platform/regular_file.h"
#include "platform/text_number.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <memory>
#include <map>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A Hashes.ini names one texture a line; the largest packs hold a few hundred thousand.
constexpr size_t kHashesIniMaxBytes = 64u << 20;

// Half-open: it spans x up to but not including x + w, in 16-bit VRAM words and rows. Zero width
// or height stands for empty.
struct Rect {
    uint32_t x = 0, y = 0, w = 0, h = 0;
};
// A piece of an upload still present in VRAM. x, y, w and h lie inside VRAM without wrapping; sx
// and sy tell where the piece starts within the upload as it was sent.
struct Fragment {
    uint32_t x, y, w, h;
    int32_t sx, sy;
};
struct EntryRecord {
    uint32_t hash, clut;
    std::string path, alias;
    // Set when a second file yields the same key; such an entry is reported as ambiguous and not
    // decoded.
    bool ambiguous = false;
};
// One tracked upload. The fragments shrink as VRAM is overwritten, while width, height, hash and
// pixels keep describing the full upload. box encloses the fragments, and cells lists the grid
// cells that hold this serial.
struct Upload {
    uint64_t serial = 0;
    uint32_t hash = 0;
    uint16_t width = 0, height = 0;
    Rect box;
    std::vector<Fragment> fragments;
    std::vector<uint16_t> cells;
    std::vector<uint16_t> pixels;
};

// Edges that merely touch do not overlap: columns 0 to 31 and a rectangle starting at column 32
// give 32 < 32, which is false.
bool overlaps(const Rect& a, const Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}
// An empty a yields b, so a running union can start from a zero Rect. An empty b is not treated
// that way and would stretch the result to its x and y, so the accumulator goes first.
Rect unite(const Rect& a, const Rect& b) {
    if (a.w == 0 || a.h == 0) return b;
    uint32_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    uint32_t x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

// Cuts a wrapping rectangle into one to four pieces that do not wrap. For x = 1000 and w = 100 the
// first piece has 24 columns at 1000 with sx 0, the second 76 columns at 0 with sx 24. A size out
// of range gives an empty list.
std::vector<Fragment> physical_fragments(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    std::vector<Fragment> out;
    if (w < 1 || w > 1024 || h < 1 || h > 512) return out;
    uint32_t x0 = x & 1023, y0 = y & 511, w1 = std::min(w, 1024 - x0), h1 = std::min(h, 512 - y0);
    out.push_back({x0, y0, w1, h1, 0, 0});
    if (w > w1) out.push_back({0, y0, w - w1, h1, static_cast<int32_t>(w1), 0});
    if (h > h1) out.push_back({x0, 0, w1, h - h1, 0, static_cast<int32_t>(h1)});
    if (w > w1 && h > h1) out.push_back({0, 0, w - w1, h - h1, static_cast<int32_t>(w1), static_cast<int32_t>(h1)});
    return out;
}
std::vector<Rect> physical_rects(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    std::vector<Rect> out;
    for (const Fragment& f : physical_fragments(x, y, w, h)) out.push_back({f.x, f.y, f.w, f.h});
    return out;
}

// The parts of f outside r: top, bottom, left, right, each keeping its source offset.
void subtract_fragment(const Fragment& f, const Rect& r, std::vector<Fragment>& out) {
    Rect fr{f.x, f.y, f.w, f.h};
    if (!overlaps(fr, r)) {
        out.push_back(f);
        return;
    }
    // The shared area of f and r. The strips above and below it take the full width of f, and the
    // side strips just the shared rows, so the pieces do not overlap.
    uint32_t top = std::max(f.y, r.y), bottom = std::min(f.y + f.h, r.y + r.h);
    uint32_t left = std::max(f.x, r.x), right = std::min(f.x + f.w, r.x + r.w);
    // With f at 0,0 sized 10 x 10 and r at 4,4 sized 2 x 2, the strips are 10 x 4 above, 10 x 4
    // below, 4 x 2 left and 4 x 2 right: 96 words, which is 100 less the 4 cut out.
    if (top > f.y) out.push_back({f.x, f.y, f.w, top - f.y, f.sx, f.sy});
    if (f.y + f.h > bottom)
        out.push_back({f.x, bottom, f.w, f.y + f.h - bottom, f.sx, f.sy + static_cast<int32_t>(bottom - f.y)});
    if (left > f.x)
        out.push_back({f.x, top, left - f.x, bottom - top, f.sx, f.sy + static_cast<int32_t>(top - f.y)});
    if (f.x + f.w > right)
        out.push_back({right, top, f.x + f.w - right, bottom - top, f.sx + static_cast<int32_t>(right - f.x),
                       f.sy + static_cast<int32_t>(top - f.y)});
}

// No fragments give a zero Rect, which the index code takes as nothing to file.
Rect box_of(const std::vector<Fragment>& fs) {
    Rect b;
    for (const Fragment& f : fs) b = unite(b, {f.x, f.y, f.w, f.h});
    return b;
}

std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) a++;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) b--;
    return s.substr(a, b - a);
}

bool parse_hex32(const std::string& s, uint32_t* out) {
    uint64_t v = 0;
    // More than 8 characters are refused even if the extra ones are leading zeros.
    if (s.size() > 8 || !text_parse_number(s, 16, 0xFFFFFFFFu, &v)) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// Shared with the fuzz target and the tests through the declarations in hd_texture_pack_parse.h.
bool parse_key_text(const std::string& text, uint32_t* hash, uint32_t* clut) {
    size_t dash = text.find('-');
    // Exactly one dash is allowed, between the texture hash and the palette part. The outputs are
    // written after both halves have parsed, so a failure leaves them as they were.
    if (dash == std::string::npos || text.find('-', dash + 1) != std::string::npos) return false;
    std::string a = text.substr(0, dash), b = text.substr(dash + 1);
    uint32_t h, c;
    if (!parse_hex32(a, &h)) return false;
    // The word index, in any letter case, stands for an entry that fits whatever palette is in
    // use. It shares its value with a palette part written as ffffffff, so the two give the same
    // key.
    if (lower(b) == "index") c = 0xFFFFFFFFu;
    else if (!parse_hex32(b, &c)) return false;
    *hash = h;
    *clut = c;
    return true;
}

bool parse_png_filename(const fs::path& path, uint32_t* hash, uint32_t* clut) {
    std::string name = path.filename().string();
    size_t dot = name.rfind('.');
    // Refuses a name without an extension and one that is nothing but an extension. A name such as
    // 12-34.png gives hash 0x12 and clut 0x34.
    if (dot == std::string::npos || dot == 0) return false;
    if (lower(name.substr(dot)) != ".png") return false;
    return parse_key_text(name.substr(0, dot), hash, clut);
}

// Lines that do not parse are skipped one by one, so a bad line does not lose the rest. The key
// has the hash in its upper 32 bits and the clut in its lower 32 bits, as in
// HdTexturePack::entries.
std::map<uint64_t, std::string> parse_hashes_ini(std::istream& in) {
    std::map<uint64_t, std::string> out;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line = trim(line);
        if (line.empty() || line[0] == '#' || line[0] == '[') continue;
        // The first equals sign splits the line, so the value may contain more of them.
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        uint32_t h, c;
        if (!parse_key_text(trim(line.substr(0, eq)), &h, &c)) continue;
        std::string value = trim(line.substr(eq + 1));
        if (value.empty()) continue;
        // A key given twice keeps the value of its last line.
        out[static_cast<uint64_t>(h) << 32 | c] = value;
    }
    return out;
}

struct HdTexturePack {
    std::string root, replacement_dir;
    std::unordered_map<uint64_t, EntryRecord> entries;
    // Texture hashes of the entries without their palette part, so has_texture needs no palette.
    std::unordered_set<uint32_t> hashes;
    uint32_t identity = 1;
    uint64_t png_files = 0, ambiguous = 0, aliases = 0;
    // Starts at 1 because the tracking blob refuses serial 0.
    uint64_t next_serial = 1;
    // A list because serial_map holds pointers to its elements: list nodes keep their address when
    // others are added or removed, which a vector would not promise.
    std::list<Upload> uploads;
    // 32 columns by 16 rows of cells, 32 x 32 words apiece, which tile the 1024 x 512 VRAM. A cell
    // lists the serials of uploads whose box touches it.
    std::vector<uint64_t> cells[512];
    std::unordered_map<uint64_t, Upload*> serial_map;
    // Encloses the boxes of the tracked uploads. It may be larger than needed after an
    // invalidation but must not be smaller, since hd_texture_pack_invalidate returns early on it.
    Rect bound;
    psx_texdecode::ImageRef last_decoded;  // what hd_texture_pack_decoded last handed out
    psx_texdecode::DecodeCache cache;  // last: its worker ends before the rest goes
};

namespace {

// u must already sit in p->uploads, because its address is stored, and its cells must be empty,
// because they are appended to.
void upload_index_add(HdTexturePack* p, Upload& u) {
    if (u.fragments.empty() || u.box.w == 0 || u.box.h == 0) return;
    p->serial_map[u.serial] = &u;
    // The - 1 makes the last cell inclusive: a box at x = 40 with w = 100 ends at column 139 and
    // takes cell columns 1 to 4.
    uint32_t r1 = std::min((u.box.y + u.box.h - 1) / 32, 15u), c1 = std::min((u.box.x + u.box.w - 1) / 32, 31u);
    for (uint32_t r = u.box.y / 32; r <= r1; r++)
        for (uint32_t c = u.box.x / 32; c <= c1; c++) {
            uint16_t cell = static_cast<uint16_t>(c + r * 32);
            p->cells[cell].push_back(u.serial);
            u.cells.push_back(cell);
        }
}
// Works from u.cells rather than the box, so it removes exactly what was added even if the box has
// changed since.
void upload_index_remove(HdTexturePack* p, Upload& u) {
    for (uint16_t cell : u.cells) {
        auto& v = p->cells[cell];
        v.erase(std::remove(v.begin(), v.end(), u.serial), v.end());
    }
    u.cells.clear();
    p->serial_map.erase(u.serial);
}
void upload_index_clear(HdTexturePack* p) {
    for (auto& c : p->cells) c.clear();
    p->serial_map.clear();
    for (Upload& u : p->uploads) u.cells.clear();
}
// Also computes the bound afresh, which is where it can shrink after uploads are gone.
void upload_index_rebuild(HdTexturePack* p) {
    upload_index_clear(p);
    p->bound = {};
    for (Upload& u : p->uploads) {
        upload_index_add(p, u);
        p->bound = unite(p->bound, u.box);
    }
}
// Gives the serials whose box shares a cell with the rectangles. That is just a first sieve: the
// caller still has to test the fragments.
std::vector<uint64_t> upload_index_collect(const HdTexturePack* p, const std::vector<Rect>& rects) {
    std::vector<uint64_t> out;
    for (const Rect& r : rects) {
        if (r.w == 0 || r.h == 0) continue;
        uint32_t r1 = std::min((r.y + r.h - 1) / 32, 15u), c1 = std::min((r.x + r.w - 1) / 32, 31u);
        for (uint32_t row = r.y / 32; row <= r1; row++)
            for (uint32_t c = r.x / 32; c <= c1; c++)
                out.insert(out.end(), p->cells[c + row * 32].begin(), p->cells[c + row * 32].end());
    }
    // An upload spans several cells and shows up once for each, so duplicates are dropped. The
    // result runs from the lowest serial to the highest, which settles the order in which callers
    // try uploads.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

void set_error(char* error, uint64_t size, const char* text) {
    // snprintf cuts a long text to fit and still ends it with a zero.
    if (error && size) std::snprintf(error, static_cast<size_t>(size), "%s", text);
}

bool regular(const fs::path& p) {
    // The overload with an error code does not throw for a path that cannot be examined; the
    // result is then false.
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// Hashes the sorted keys byte by byte. Without the sort the order of the unordered map would leak
// into the result and equal packs could differ. Paths, aliases and PNG contents take no part.
uint32_t identity_of(const HdTexturePack* p) {
    std::vector<uint64_t> keys;
    for (const auto& kv : p->entries) keys.push_back(kv.first);
    std::sort(keys.begin(), keys.end());
    uint32_t h = 0x811C9DC5u;
    for (uint64_t k : keys)
        for (int i = 0; i < 8; i++) {
            h ^= static_cast<uint8_t>(k >> (8 * i));
            h *= 16777619u;
        }
    // 0 is what hd_texture_pack_identity returns for a null pack, so a real pack is moved to 1.
    return h ? h : 1;
}

// The argument wins over the environment variable, which is read when the argument is null or
// empty. Errors found here return 0 with a text; exceptions from the library are caught by
// hd_texture_pack_create.
int create(const char* root_arg, HdTexturePack** out_pack, char* error, uint64_t error_size) {
    std::string root_text = root_arg ? root_arg : "";
    if (root_text.empty()) {
        const char* env = std::getenv("AMBERTIDE_HD_TEXTURE_ROOT");
        if (env) root_text = env;
    }
    if (root_text.empty()) {
        set_error(error, error_size, "HD asset root is unset (AMBERTIDE_HD_TEXTURE_ROOT)");
        return 0;
    }
    std::error_code ec;
    fs::path root = fs::absolute(fs::path(root_text), ec).lexically_normal();
    if (ec || !fs::is_directory(root, ec)) {
        set_error(error, error_size, "HD asset root is not a directory");
        return 0;
    }
    fs::path dir, ini;
    bool flat = false;
    {
        // One regular file with a key as its name is enough to treat the root as the replacement
        // directory itself. Otherwise the root must hold Hashes.ini and one directory with the
        // expected suffix.
        std::error_code it_ec;
        for (fs::directory_iterator it(root, it_ec), end; !it_ec && it != end; it.increment(it_ec)) {
            uint32_t h, c;
            if (regular(it->path()) && parse_png_filename(it->path(), &h, &c)) {
                flat = true;
                break;
            }
        }
    }
    if (flat) {
        dir = root;
        // If neither place has the file the pack still loads, just without aliases.
        ini = regular(root / "Hashes.ini") ? root / "Hashes.ini" : root.parent_path() / "Hashes.ini";
    } else {
        if (!regular(root / "Hashes.ini")) {
            set_error(error, error_size, "no numeric PNGs or Hashes.ini + replacement directory found");
            return 0;
        }
        std::vector<fs::path> candidates;
        std::error_code it_ec;
        const std::string suffix = "-texture-replacements";
        for (fs::directory_iterator it(root, it_ec), end; !it_ec && it != end; it.increment(it_ec)) {
            std::error_code d_ec;
            std::string name = lower(it->path().filename().string());
            if (fs::is_directory(it->path(), d_ec) && name.size() >= suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                candidates.push_back(it->path());
        }
        std::sort(candidates.begin(), candidates.end());
        // None and several both fail, since picking one of several would be arbitrary.
        if (candidates.size() != 1) {
            set_error(error, error_size, "pack root must contain exactly one *-texture-replacements directory");
            return 0;
        }
        dir = candidates[0].lexically_normal();
        ini = root / "Hashes.ini";
    }
    // Owned here until release at the end, so the early returns and exceptions below free it.
    auto pack = std::make_unique<HdTexturePack>();
    pack->root = root.string();
    pack->replacement_dir = dir.lexically_normal().string();
    std::map<uint64_t, std::string> aliases;
    {
        // Read without blocking: a FIFO named Hashes.ini would stall the start.
        std::string text;
        if (psx_read_regular_file(ini.c_str(), text, nullptr, kHashesIniMaxBytes)) {
            std::istringstream in(text);
            aliases = parse_hashes_ini(in);
        }
    }
    // Counts the keys read from Hashes.ini, including those with no PNG to go with them.
    pack->aliases = aliases.size();
    std::vector<fs::path> files;
    std::error_code it_ec;
    fs::directory_iterator it(dir, it_ec), end;
    for (; !it_ec && it != end; it.increment(it_ec)) {
        uint32_t h, c;
        if (regular(it->path()) && parse_png_filename(it->path(), &h, &c)) files.push_back(it->path());
    }
    // Here a scan error is fatal: a partly read directory would give a pack with textures missing
    // and a different identity.
    if (it_ec) {
        set_error(error, error_size, "failed to scan replacement directory");
        return 0;
    }
    if (files.empty()) {
        set_error(error, error_size, "replacement directory has no numeric PNGs");
        return 0;
    }
    // Directory order is unspecified; sorting fixes which path is kept when two files share a key.
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
        uint32_t h = 0, c = 0;
        parse_png_filename(f, &h, &c);
        pack->png_files++;
        uint64_t key = static_cast<uint64_t>(h) << 32 | c;
        auto found = pack->entries.find(key);
        // Two names can give one key, as 1-2.png and 01-02.png do. The first path stays but the
        // entry turns ambiguous, and the counter rises once per key however many files follow.
        if (found != pack->entries.end()) {
            if (!found->second.ambiguous) pack->ambiguous++;
            found->second.ambiguous = true;
            continue;
        }
        auto a = aliases.find(key);
        pack->entries.emplace(key, EntryRecord{h, c, f.lexically_normal().string(),
                                                a == aliases.end() ? std::string() : a->second, false});
        pack->hashes.insert(h);
    }
    pack->identity = identity_of(pack.get());
    *out_pack = pack.release();
    return 1;
}

}  // namespace

extern "C" {

int hd_texture_pack_create(const char* root, HdTexturePack** out_pack, char* error, uint64_t error_size) {
    if (error && error_size) error[0] = 0;
    if (!out_pack) {
        set_error(error, error_size, "out_pack is null");
        return 0;
    }
    *out_pack = nullptr;
    // Keeps exceptions from the file system and from allocation from leaving through a C
    // interface.
    try {
        return create(root, out_pack, error, error_size);
    } catch (const std::exception& e) {
        set_error(error, error_size, e.what());
        return 0;
    }
}

void hd_texture_pack_destroy(HdTexturePack* pack) { delete pack; }

void hd_texture_pack_get_info(const HdTexturePack* pack, HdTexturePackInfo* info) {
    if (!info) return;
    *info = HdTexturePackInfo{};
    if (!pack) return;
    // These strings belong to the pack and are valid until it is destroyed.
    info->root = pack->root.c_str();
    info->replacement_dir = pack->replacement_dir.c_str();
    info->png_files = pack->png_files;
    // Three PNGs of which two share a key make 2 entries with 1 ambiguous, so 1 replacement is
    // reported while png_files says 3.
    info->replacements = pack->entries.size() - pack->ambiguous;
    info->ambiguous = pack->ambiguous;
    info->aliases = pack->aliases;
}

uint32_t hd_texture_pack_identity(const HdTexturePack* pack) { return pack ? pack->identity : 0; }

// Feeds the low byte of a word before the high one, so the result does not depend on the byte
// order of the host. The words go through a 512-byte buffer, 256 at a time: 600 words take runs of
// 256, 256 and 88.
uint32_t hd_texture_crc32_words_le(const uint16_t* words, uint64_t count) {
    if (!words || count == 0) return 0;
    uint32_t crc = 0xFFFFFFFFu;
    uint8_t buf[512];
    for (uint64_t i = 0; i < count;) {
        size_t n = 0;
        for (; n < sizeof buf && i < count; i++, n += 2) {
            buf[n] = static_cast<uint8_t>(words[i]);
            buf[n + 1] = static_cast<uint8_t>(words[i] >> 8);
        }
        crc = crc32_update(crc, buf, n);
    }
    return ~crc;
}

uint32_t hd_texture_hash_clut(const uint16_t* vram, uint64_t vram_words, uint32_t clut_x, uint32_t clut_y,
                              uint32_t mode) {
    uint8_t m = static_cast<uint8_t>(mode);
    if (m == 2 || !vram || vram_words < HD_TEXTURE_VRAM_WORDS) return 0;
    // Mode 0 uses 16 palette entries and mode 1 uses 256. Other modes have no palette and give 0.
    int count = m == 0 ? 16 : m == 1 ? 256 : 0;
    if (!count) return 0;
    uint16_t entries[256];
    uint32_t row = (clut_y & 511) * 1024, x = clut_x & 0xFFFF;
    // The palette wraps within its own row: from x = 1020 the fifth entry comes from column 0 of
    // the same row.
    for (int i = 0; i < count; i++) entries[i] = vram[row + ((x + static_cast<uint32_t>(i)) & 1023)];
    return hd_texture_crc32_words_le(entries, static_cast<uint64_t>(count));
}

// Returns -1 without a pack, 0 for an unknown key, 2 for an ambiguous one and 1 with out filled.
// The key must match exactly: the fallback to an index entry is done in hd_texture_pack_match. The
// strings in out belong to the pack.
int hd_texture_pack_lookup(const HdTexturePack* pack, uint32_t hash, uint32_t clut, HdTextureLookup* out) {
    if (out) *out = HdTextureLookup{};
    if (!pack) return -1;
    auto it = pack->entries.find(static_cast<uint64_t>(hash) << 32 | clut);
    if (it == pack->entries.end()) return 0;
    if (it->second.ambiguous) return 2;
    if (out) *out = {it->second.hash, it->second.clut, it->second.path.c_str(), it->second.alias.c_str()};
    return 1;
}

int hd_texture_pack_has_texture(const HdTexturePack* pack, uint32_t hash) {
    return pack && pack->hashes.count(hash) ? 1 : 0;
}

// Cuts the rectangle out of the tracked uploads, wrapping it at the VRAM edges, and drops an
// upload once nothing of it is left.
void hd_texture_pack_invalidate(HdTexturePack* pack, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    if (!pack) return;
    uint32_t w = width & 0xFFFF, h = height & 0xFFFF;
    if (w < 1 || w > 1024 || h < 1 || h > 512 || pack->bound.w == 0 || pack->bound.h == 0) return;
    uint32_t x16 = x & 0xFFFF, y16 = y & 0xFFFF;
    // The quick way out compares unwrapped coordinates, so it applies just when the rectangle
    // stays inside VRAM. One that wraps takes the full path.
    if (x16 + w <= 1024 && y16 + h <= 512 && !overlaps({x16, y16, w, h}, pack->bound)) return;
    std::vector<Rect> rects = physical_rects(x, y, w, h);
    // The serials are a copy, so the index may change while this loop runs.
    for (uint64_t serial : upload_index_collect(pack, rects)) {
        auto found = pack->serial_map.find(serial);
        if (found == pack->serial_map.end()) continue;
        // Refers to the list node itself, so it outlives the removal of its serial_map entry
        // below.
        Upload& u = *found->second;
        for (const Rect& r : rects) {
            // The box is taken anew after a cut, so a second wrapped piece is tested against what
            // is left.
            if (!overlaps(r, u.box)) continue;
            std::vector<Fragment> next;
            for (const Fragment& f : u.fragments) subtract_fragment(f, r, next);
            u.fragments.swap(next);
            // The index is taken down and set up again around the new box. An upload left without
            // fragments stays out of it until remove_if below drops it from the list.
            upload_index_remove(pack, u);
            u.box = box_of(u.fragments);
            if (u.fragments.empty()) break;
            upload_index_add(pack, u);
        }
    }
    size_t before = pack->uploads.size();
    pack->uploads.remove_if([](const Upload& u) { return u.fragments.empty(); });
    // Needed just when an upload vanished, since the others were refiled above. Without it the
    // bound stays as large as it was, which costs time in the early test but misses nothing.
    if (pack->uploads.size() != before) upload_index_rebuild(pack);
}

// Returns 0 and changes nothing if the size is out of range or fewer than w * h words are given.
// Words beyond that count are ignored.
int hd_texture_pack_track_upload(HdTexturePack* pack, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                                 const uint16_t* words, uint64_t word_count, uint32_t* out_hash) {
    if (out_hash) *out_hash = 0;
    uint32_t w = width & 0xFFFF, h = height & 0xFFFF;
    if (!pack || !words || h < 1 || h > 512 || w < 1 || w > 1024 || word_count < static_cast<uint64_t>(w) * h)
        return 0;
    uint32_t hash = hd_texture_crc32_words_le(words, static_cast<uint64_t>(w) * h);
    // Older uploads give up this area first, so uploads tracked one after another do not share
    // words.
    hd_texture_pack_invalidate(pack, x, y, w, h);
    Upload u;
    u.serial = pack->next_serial++;
    u.hash = hash;
    u.width = static_cast<uint16_t>(w);
    u.height = static_cast<uint16_t>(h);
    u.fragments = physical_fragments(x, y, w, h);
    u.box = box_of(u.fragments);
    // Keeps a copy of the words, which hd_texture_pack_upload_pixels hands out later.
    u.pixels.assign(words, words + static_cast<size_t>(w) * h);
    pack->bound = unite(pack->bound, u.box);
    pack->uploads.push_back(std::move(u));
    // Must follow push_back, because the index stores the address of the list node and not of the
    // local u.
    upload_index_rebuild(pack);
    if (out_hash) *out_hash = hash;
    return 1;
}

// next_serial runs on, so serials handed out before the reset are not used again by later uploads.
void hd_texture_pack_reset_tracking(HdTexturePack* pack) {
    if (!pack) return;
    // Comes before the list is cleared, because serial_map points into the list.
    upload_index_clear(pack);
    pack->uploads.clear();
    pack->bound = {};
}

uint64_t hd_texture_pack_tracking_upload_count(const HdTexturePack* pack) {
    return pack ? pack->uploads.size() : 0;
}

// Writes comma-separated objects without enclosing brackets, newest upload first, and returns how
// many were written. The coordinates are compared as given and do not wrap.
int hd_texture_pack_debug_uploads_at(const HdTexturePack* pack, uint32_t x, uint32_t y, char* text, uint64_t size) {
    if (!text || size == 0) return 0;
    text[0] = 0;
    if (!pack) return 0;
    int written = 0;
    uint64_t used = 0;
    for (auto it = pack->uploads.rbegin(); it != pack->uploads.rend(); ++it) {
        const Upload& u = *it;
        const Fragment* f = nullptr;
        for (const Fragment& c : u.fragments)
            if (c.x <= x && x < c.x + c.w && c.y <= y && y < c.y + c.h) {
                f = &c;
                break;
            }
        if (!f) continue;
        char one[256];
        const int n = std::snprintf(one, sizeof one,
                                    "%s{\"serial\":%llu,\"hash\":\"%08x\",\"w\":%u,\"h\":%u,\"rect\":[%u,%u,%u,%u],"
                                    "\"src\":[%u,%u],\"in_pack\":%d}",
                                    written ? "," : "", static_cast<unsigned long long>(u.serial), u.hash, u.width,
                                    u.height, f->x, f->y, f->w, f->h, static_cast<unsigned>(f->sx),
                                    static_cast<unsigned>(f->sy), pack->hashes.count(u.hash) ? 1 : 0);
        // Only whole objects: the text ends after the last one that fits.
        if (n < 0 || used + static_cast<uint64_t>(n) + 1 > size) break;
        // Copies the closing zero too but does not count it, so the next object overwrites it and
        // the text is terminated at whatever point the loop ends.
        std::memcpy(text + used, one, static_cast<size_t>(n) + 1);
        used += static_cast<uint64_t>(n);
        ++written;
    }
    return written;
}

}  // extern "C"

namespace {

// A 16-bit word holds four 4-bit texels in mode 0, two 8-bit texels in mode 1 and one texel
// otherwise.
uint32_t texels_per_word(uint8_t mode) { return mode == 0 ? 4 : mode == 1 ? 2 : 1; }

// Turns the inclusive texel ranges of a draw into VRAM rectangles in words.
std::vector<Rect> sampled_rects(const HdTextureDrawQuery* q) {
    const uint32_t t = texels_per_word(q->mode);
    std::vector<std::pair<uint32_t, uint32_t>> us, vs;
    // A maximum below the minimum means that the range wraps at 256: 250 to 5 becomes 250 to 255
    // and 0 to 5.
    if (q->u_max >= q->u_min) us.push_back({q->u_min, q->u_max});
    else us = {{q->u_min, 255}, {0, q->u_max}};
    if (q->v_max >= q->v_min) vs.push_back({q->v_min, q->v_max});
    else vs = {{q->v_min, 255}, {0, q->v_max}};
    // Both ends are divided before subtracting, so partly used words count in full. In mode 0 with
    // page_x 64 and u from 10 to 21, the columns start at 64 + 2 = 66 and number 5 - 2 + 1 = 4.
    std::vector<Rect> rects;
    for (auto [va, vb] : vs)
        for (auto [ua, ub] : us)
            for (const Rect& r : physical_rects(q->page_x + ua / t, q->page_y + va, ub / t - ua / t + 1, vb - va + 1))
                rects.push_back(r);
    return rects;
}

// Starts from a sampled rectangle and cuts away the fragments one after another; it is covered if
// nothing remains. Several fragments may therefore cover it together, while a single overwritten
// word makes the answer false.
bool covers(const Upload& u, const std::vector<Rect>& rects) {
    for (const Rect& r : rects) {
        std::vector<Fragment> rest{{r.x, r.y, r.w, r.h, 0, 0}};
        for (const Fragment& f : u.fragments) {
            if (rest.empty()) break;
            std::vector<Fragment> next;
            for (const Fragment& piece : rest) subtract_fragment(piece, {f.x, f.y, f.w, f.h}, next);
            rest.swap(next);
        }
        if (!rest.empty()) return false;
    }
    return true;
}

// Finds where the first sampled word lies within the upload, in words and not in texels. In a
// fragment at x = 0 with sx = 24, VRAM column 10 gives 34. Callers test covers first, so a
// fragment holding that word exists.
void origin_of(const Upload& u, const HdTextureDrawQuery* q, uint16_t* ox, uint16_t* oy) {
    const uint32_t t = texels_per_word(q->mode);
    uint32_t k = (q->page_x + q->u_min / t) & 1023, m = (q->page_y + q->v_min) & 511;
    *ox = *oy = 0;
    for (const Fragment& f : u.fragments)
        if (f.x <= k && k < f.x + f.w && f.y <= m && m < f.y + f.h) {
            *ox = static_cast<uint16_t>(k - f.x + static_cast<uint32_t>(f.sx));
            *oy = static_cast<uint16_t>(m - f.y + static_cast<uint32_t>(f.sy));
            return;
        }
}

// VRAM is required in mode 2 as well, although no palette is read there.
bool valid_query(const HdTextureDrawQuery* q) {
    return q && q->mode <= 2 && q->vram && q->vram_words >= HD_TEXTURE_VRAM_WORDS;
}

}  // namespace

extern "C" {

// Returns -1 for a query it cannot use, 0 for no match, 1 for a match and 2 for an ambiguous one.
// In the case of 2 the fields of out are left at their defaults.
int hd_texture_pack_match(const HdTexturePack* pack, const HdTextureDrawQuery* q, HdTextureMatch* out) {
    if (out) *out = HdTextureMatch{};
    if (!pack || !valid_query(q)) return -1;
    std::vector<Rect> rects = sampled_rects(q);
    if (rects.empty()) return -1;
    uint32_t clut = q->mode == 2 ? 0 : hd_texture_hash_clut(q->vram, q->vram_words, q->clut_x, q->clut_y, q->mode);
    const EntryRecord* hit = nullptr;
    const Upload* hit_upload = nullptr;
    for (uint64_t serial : upload_index_collect(pack, rects)) {
        auto found = pack->serial_map.find(serial);
        if (found == pack->serial_map.end()) continue;
        const Upload& u = *found->second;
        auto e = pack->entries.find(static_cast<uint64_t>(u.hash) << 32 | clut);
        // The entry for the exact palette goes first; the index entry is tried just for palette
        // modes. Mode 2 looks up clut 0 and nothing else.
        if (e == pack->entries.end() && q->mode != 2) e = pack->entries.find(static_cast<uint64_t>(u.hash) << 32 | 0xFFFFFFFFu);
        // The lookup in the entries comes before covers, which is the costlier test.
        if (e == pack->entries.end() || !covers(u, rects)) continue;
        // A second covering upload with an entry makes the result ambiguous rather than letting
        // the order decide. Uploads tracked live do not share words, but a loaded blob is checked
        // for overlap within one upload, not between uploads.
        if (e->second.ambiguous || hit) {
            if (out) *out = HdTextureMatch{};
            return 2;
        }
        hit = &e->second;
        hit_upload = &u;
    }
    if (!hit) return 0;
    if (out) {
        out->hash = hit->hash;
        out->clut = hit->clut;
        out->path = hit->path.c_str();
        out->alias = hit->alias.c_str();
        out->upload_serial = hit_upload->serial;
        out->upload_width = hit_upload->width;
        out->upload_height = hit_upload->height;
        origin_of(*hit_upload, q, &out->origin_x, &out->origin_y);
    }
    return 1;
}

// Like hd_texture_pack_match but without asking for a replacement, so it also works for textures
// the pack lacks. The covering upload with the lowest serial wins, and path and alias keep their
// defaults.
int hd_texture_pack_find_upload(const HdTexturePack* pack, const HdTextureDrawQuery* q, HdTextureMatch* out) {
    if (out) *out = HdTextureMatch{};
    if (!pack || !valid_query(q)) return -1;
    std::vector<Rect> rects = sampled_rects(q);
    if (rects.empty()) return -1;
    for (uint64_t serial : upload_index_collect(pack, rects)) {
        auto found = pack->serial_map.find(serial);
        if (found == pack->serial_map.end() || !covers(*found->second, rects)) continue;
        const Upload& u = *found->second;
        if (out) {
            out->hash = u.hash;
            out->clut = q->mode == 2 ? 0 : hd_texture_hash_clut(q->vram, q->vram_words, q->clut_x, q->clut_y, q->mode);
            out->upload_serial = u.serial;
            out->upload_width = u.width;
            out->upload_height = u.height;
            origin_of(u, q, &out->origin_x, &out->origin_y);
        }
        return 1;
    }
    return 0;
}

// A pack without entries: uploads can be tracked and found with hd_texture_pack_find_upload, while
// hd_texture_pack_match has nothing to return. It is freed with hd_texture_pack_destroy.
HdTexturePack* hd_texture_pack_create_tracker(void) { return new HdTexturePack(); }

int hd_texture_pack_match_draw(const HdTexturePack* pack, uint32_t texpage, uint32_t clut_x, uint32_t clut_y,
                               uint8_t u_min, uint8_t u_max, uint8_t v_min, uint8_t v_max,
                               const uint16_t* vram, uint64_t vram_words, HdTextureMatch* out) {
    // Bits 0 to 3 give the page column in steps of 64 words, bit 4 the page row in steps of 256,
    // bits 7 and 8 the mode. For 0x95 that is column 320, row 256 and mode 1.
    uint32_t mode = (texpage >> 7) & 3;
    if (mode == 3) {
        if (out) *out = HdTextureMatch{};
        return -1;
    }
    HdTextureDrawQuery q{static_cast<uint16_t>((texpage & 15) * 64), static_cast<uint16_t>(((texpage >> 4) & 1) * 256),
                         static_cast<uint8_t>(mode), u_min, u_max, v_min, v_max,
                         static_cast<uint16_t>(clut_x), static_cast<uint16_t>(clut_y), vram, vram_words};
    return hd_texture_pack_match(pack, &q, out);
}

// Gives the words as they were uploaded, even if part of that area has since been overwritten in
// VRAM. The pointer belongs to the upload and ends with it, for instance when an invalidation
// removes its last fragment.
int hd_texture_pack_upload_pixels(const HdTexturePack* pack, uint64_t serial, const uint16_t** words,
                                  uint16_t* width, uint16_t* height) {
    if (!pack) return 0;
    auto it = pack->serial_map.find(serial);
    // Uploads restored from a tracking blob carry no pixels.
    if (it == pack->serial_map.end() ||
        it->second->pixels.size() != static_cast<size_t>(it->second->width) * it->second->height)
        return 0;
    if (words) *words = it->second->pixels.data();
    if (width) *width = it->second->width;
    if (height) *height = it->second->height;
    return 1;
}

// Returns 0 if there is no unambiguous entry and -1 if the cache gives no image.
int hd_texture_pack_decoded(HdTexturePack* pack, uint32_t hash, uint32_t clut, const uint8_t** rgba,
                            uint32_t* width, uint32_t* height) {
    if (!pack) return 0;
    const uint64_t key = static_cast<uint64_t>(hash) << 32 | clut;
    auto e = pack->entries.find(key);
    if (e == pack->entries.end() || e->second.ambiguous) return 0;
    psx_texdecode::ImageRef image = pack->cache.decode_now(key, e->second.path);
    if (!image) return -1;
    // Holding this reference keeps the pixels handed out below alive. The next successful call
    // replaces it, so the caller must not keep the pointer beyond that.
    pack->last_decoded = image;
    if (rgba) *rgba = image->pixels.data();
    if (width) *width = image->width;
    if (height) *height = image->height;
    return 1;
}

// -1 covers a null pack and a missing or ambiguous entry; otherwise the answer is what the cache
// returns.
int hd_texture_pack_request_decode(HdTexturePack* pack, uint32_t hash, uint32_t clut) {
    if (!pack) return -1;
    const uint64_t key = static_cast<uint64_t>(hash) << 32 | clut;
    auto e = pack->entries.find(key);
    if (e == pack->entries.end() || e->second.ambiguous) return -1;
    return pack->cache.request(key, e->second.path);
}

// Asks the cache by key without looking at the entries. The output is reset first, so it does not
// hold stale values when there is no pack.
int hd_texture_pack_acquire_decoded(HdTexturePack* pack, uint32_t hash, uint32_t clut, HdTexturePixels* pixels) {
    if (!pixels) return -1;
    *pixels = HdTexturePixels{};
    if (!pack) return -1;
    return pack->cache.acquire(static_cast<uint64_t>(hash) << 32 | clut, pixels);
}

void hd_texture_pixels_release(HdTexturePixels* pixels) { psx_texdecode::pixels_release(pixels); }

void hd_texture_pack_set_decode_budget(HdTexturePack* pack, uint64_t bytes) {
    if (pack) pack->cache.set_budget(bytes);
}

void hd_texture_pack_wait_decodes(HdTexturePack* pack) {
    if (pack) pack->cache.wait_decodes();
}

int hd_texture_pack_preload(HdTexturePack* pack, uint64_t cap, uint32_t workers, HdTexturePreloadStats* stats) {
    if (stats) *stats = HdTexturePreloadStats{};
    if (!pack) return -1;
    std::vector<psx_texdecode::PreloadJob> jobs;
    try {
        // The jobs come in the order of the unordered map, so which textures come first is
        // unspecified. Ambiguous entries are left out, as they are in
        // hd_texture_pack_request_decode.
        for (const auto& [key, e] : pack->entries)
            if (!e.ambiguous) jobs.push_back({key, e.path});
    } catch (...) {
        return -1;
    }
    return pack->cache.preload(jobs, cap, workers, stats);
}

}  // extern "C"

namespace {

// Saving and parsing test the same limits, so a state too large to load is refused when it is
// saved.
constexpr uint64_t kBlobMaxUploads = 8192, kBlobMaxFragments = 0x40000, kBlobMaxBytes = 8u << 20;
// The header is a 4-byte tag, a 4-byte version, the 8-byte next serial and the 8-byte upload
// count. An upload takes 8 + 4 + 2 + 2 + 4 bytes and a fragment six 16-bit fields.
constexpr uint64_t kBlobHeader = 24, kBlobUpload = 20, kBlobFragment = 12;

void append_u16_le(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void append_u32_le(std::vector<uint8_t>& out, uint32_t v) {
    append_u16_le(out, v & 0xFFFF);
    append_u16_le(out, v >> 16);
}
void append_u64_le(std::vector<uint8_t>& out, uint64_t v) {
    append_u32_le(out, static_cast<uint32_t>(v));
    append_u32_le(out, static_cast<uint32_t>(v >> 32));
}

// Reads little-endian values and refuses to pass the end. The wider reads test the whole length up
// front, so a failed read leaves the position where it was.
struct BlobCursor {
    const uint8_t* p;
    const uint8_t* end;
    bool take_u16(uint32_t* v) {
        if (end - p < 2) return false;
        *v = static_cast<uint32_t>(p[0] | p[1] << 8);
        p += 2;
        return true;
    }
    bool take_u32_le(uint32_t* v) {
        uint32_t lo, hi;
        if (end - p < 4 || !take_u16(&lo) || !take_u16(&hi)) return false;
        *v = lo | hi << 16;
        return true;
    }
    bool take_u64(uint64_t* v) {
        uint32_t lo, hi;
        if (end - p < 8 || !take_u32_le(&lo) || !take_u32_le(&hi)) return false;
        *v = lo | static_cast<uint64_t>(hi) << 32;
        return true;
    }
};

// The piece must lie inside VRAM and inside its upload. The start is tested before it is
// subtracted, as the unsigned difference would wrap otherwise: at x = 1000 a width of up to 24
// passes.
bool fragment_fits(const Fragment& f, uint32_t width, uint32_t height) {
    return f.w >= 1 && f.h >= 1 && f.x < 1024 && f.y < 512 && f.w <= 1024 - f.x && f.h <= 512 - f.y && f.sx >= 0 &&
           f.sy >= 0 && static_cast<uint32_t>(f.sx) < width && static_cast<uint32_t>(f.sy) < height &&
           f.w <= width - static_cast<uint32_t>(f.sx) && f.h <= height - static_cast<uint32_t>(f.sy);
}

// Validates the whole blob and writes next_serial and out just on success. With a null out it
// checks without keeping the uploads.
bool parse_tracking_state(const uint8_t* data, uint64_t size, uint64_t* next_serial, std::list<Upload>* out) {
    if (!data || size < kBlobHeader || size > kBlobMaxBytes) return false;
    if (std::memcmp(data, "HDT1", 4) != 0) return false;
    BlobCursor c{data + 4, data + size};
    uint32_t version;
    uint64_t next, count;
    if (!c.take_u32_le(&version) || version != 1 || !c.take_u64(&next) || next == 0 || !c.take_u64(&count) ||
        count > kBlobMaxUploads)
        return false;
    std::list<Upload> uploads;
    std::unordered_set<uint64_t> serials;
    uint64_t fragments = 0, largest = 0;
    for (uint64_t i = 0; i < count; i++) {
        Upload u;
        uint32_t hash, width, height, nfrag;
        if (!c.take_u64(&u.serial) || u.serial == 0 || !c.take_u32_le(&hash) || !c.take_u16(&width) ||
            !c.take_u16(&height) || width < 1 || width > 1024 || height < 1 || height > 512 ||
            !c.take_u32_le(&nfrag) || nfrag < 1)
            return false;
        // The sum is 64 bits wide and tested before the fragments are read, so a large count ends
        // here instead of growing the vector.
        fragments += nfrag;
        if (fragments > kBlobMaxFragments) return false;
        for (uint32_t k = 0; k < nfrag; k++) {
            uint32_t v[6];
            for (uint32_t& field : v)
                if (!c.take_u16(&field)) return false;
            Fragment f{v[0], v[1], v[2], v[3], static_cast<int32_t>(v[4]), static_cast<int32_t>(v[5])};
            if (!fragment_fits(f, width, height)) return false;
            // Fragments of one upload describe separate words, so an overlap marks a malformed
            // blob.
            for (const Fragment& g : u.fragments)
                if (overlaps({f.x, f.y, f.w, f.h}, {g.x, g.y, g.w, g.h})) return false;
            u.fragments.push_back(f);
        }
        // Serials are the keys of serial_map, where a duplicate would hide one of the two uploads.
        if (!serials.insert(u.serial).second) return false;
        largest = std::max(largest, u.serial);
        u.hash = hash;
        u.width = static_cast<uint16_t>(width);
        u.height = static_cast<uint16_t>(height);
        u.box = box_of(u.fragments);
        if (out) uploads.push_back(std::move(u));
    }
    // Bytes left over are refused. So is a next serial not above the largest one in use, since
    // later uploads would then repeat a serial.
    if (c.p != c.end || largest >= next) return false;
    *next_serial = next;
    if (out) out->swap(uploads);
    return true;
}

}  // namespace

extern "C" {

int hd_texture_pack_tracking_state_save(const HdTexturePack* pack, uint8_t** data, uint64_t* size) {
    if (!data || !size) return 0;
    *data = nullptr;
    *size = 0;
    try {
        // A null pack saves as an empty state with next serial 1, which is 24 bytes long.
        const uint64_t next = pack ? pack->next_serial : 1;
        if (next == 0) return 0;
        uint64_t count = pack ? pack->uploads.size() : 0, fragments = 0;
        if (count > kBlobMaxUploads) return 0;
        if (pack)
            for (const Upload& u : pack->uploads) {
                // The ranges the parser insists on are tested before writing, so a state that
                // would be turned down on loading fails here.
                if (u.serial == 0 || u.serial >= next || u.width < 1 || u.width > 1024 || u.height < 1 ||
                    u.height > 512 || u.fragments.empty())
                    return 0;
                for (const Fragment& f : u.fragments)
                    if (!fragment_fits(f, u.width, u.height)) return 0;
                fragments += u.fragments.size();
            }
        // Two uploads with three fragments between them take 24 + 40 + 36 = 100 bytes.
        const uint64_t total = kBlobHeader + kBlobUpload * count + kBlobFragment * fragments;
        if (fragments > kBlobMaxFragments || total > kBlobMaxBytes) return 0;
        std::vector<uint8_t> out;
        out.reserve(static_cast<size_t>(total));
        out.insert(out.end(), {'H', 'D', 'T', '1'});
        append_u32_le(out, 1);
        append_u64_le(out, next);
        append_u64_le(out, count);
        if (pack)
            for (const Upload& u : pack->uploads) {
                append_u64_le(out, u.serial);
                append_u32_le(out, u.hash);
                append_u16_le(out, u.width);
                append_u16_le(out, u.height);
                append_u32_le(out, static_cast<uint32_t>(u.fragments.size()));
                for (const Fragment& f : u.fragments)
                    for (uint32_t v : {f.x, f.y, f.w, f.h, static_cast<uint32_t>(f.sx), static_cast<uint32_t>(f.sy)})
                        append_u16_le(out, v);
            }
        // Catches a record layout that no longer agrees with the size constants.
        if (out.size() != total) return 0;
        // The result is a malloc block that passes to the caller, to be released with free.
        auto* buffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(total)));
        if (!buffer) return 0;
        std::memcpy(buffer, out.data(), out.size());
        *data = buffer;
        *size = total;
        return 1;
    } catch (...) {
        return 0;
    }
}

int hd_texture_pack_tracking_state_check(const uint8_t* data, uint64_t size) {
    uint64_t next;
    try {
        return parse_tracking_state(data, size, &next, nullptr) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// Parses into a local list first, so a blob that is refused leaves the pack as it was. Without a
// pack it just validates.
int hd_texture_pack_tracking_state_load(HdTexturePack* pack, const uint8_t* data, uint64_t size) {
    try {
        uint64_t next;
        std::list<Upload> uploads;
        if (!parse_tracking_state(data, size, &next, pack ? &uploads : nullptr)) return 0;
        if (!pack) return 1;
        // The former uploads stay alive in the local list until the function returns, by which
        // time the rebuild has replaced the pointers to them.
        pack->uploads.swap(uploads);
        // Taken from the blob, so it may be lower than before; serials obtained before the load
        // can then refer to other uploads.
        pack->next_serial = next;
        upload_index_rebuild(pack);
        return 1;
    } catch (...) {
        return 0;
    }
}

uint64_t hd_texture_pack_next_upload_serial(const HdTexturePack* pack) { return pack ? pack->next_serial : 0; }

}  // extern "C"
