// Text translation (see the header): table loading and language choice, the dispatch hook that
// relocates translated copies of Shift-JIS records, the periodic in-place patches, the VRAM glyph
// patches and the diagnostic JSON. Every table use takes g_mtx; the two switches and the counters
// are read without it as a cheap gate.
#include "content/text_xlate.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <unordered_map>

#include "config/toml_file.h"
#include "core/cpu_state.h"
#include "core/dirty_ram.h"
#include "core/kernel_patch_ranges.h"
#include "core/memory.h"
#include "core/psx_ram_geometry.h"
#include "core/psx_video_timing.h"
#include "debug/debug_json.h"
#include "exec/interp_hooks.h"
#include "gpu/gpu_render.h"
#include "platform/text_number.h"

namespace fs = std::filesystem;

namespace {

// Which terminator ends a record: one zero byte, the two bytes FF FF, or none. With kTermNone an
// in-place message gets neither padding nor terminator, while a relocated copy still ends in a
// zero byte.
enum Term : uint32_t { kTermNone = 0, kTermNul = 1, kTermFfff = 2 };

struct XlateEntry {
    std::string text;
    Term term = kTermNul;
};
// A message rewritten where it lies. src serves twice: its bytes must be found at ram_addr before
// anything is written, and its size is the room the new text is cut or padded to. applied stops
// further tries until the tables are loaded again.
struct MsgInplace {
    uint32_t ram_addr = 0;
    std::vector<uint8_t> src;
    std::string text;
    Term term = kTermNul;
    uint8_t applied = 0;
};
// A label in a field of fixed size. width is in bytes and at least src.size(), so a translation
// may also use the room behind the source bytes.
struct GlyphLabel {
    uint32_t addr = 0, width = 0;
    std::vector<uint8_t> src;
    std::string text;
    uint8_t patched = 0;
};
// A block of w by h 16-bit VRAM pixels; src and dst each hold w * h of them, row by row. applied
// counts writes and is no done flag, because a later upload can bring the source picture back.
struct VramPatch {
    int32_t x = 0, y = 0;
    uint32_t w = 0;
    int32_t h = 0;
    std::vector<uint16_t> src, dst;
    uint64_t applied = 0;
};
struct MsgSep {
    uint32_t addr = 0;
    uint8_t done = 0;
};
// One distinct record seen at run time, keyed in g_inv by the hash of its full content. Only the
// first 96 bytes are kept: a 200-byte record has stored 96 and length 200. addr, pc and ra follow
// the latest sighting, frame stays at the first, and xl tells whether g_table has the same hash.
struct XlateCapture {
    uint8_t bytes[96] = {};
    uint8_t stored = 0;
    uint16_t length = 0;
    uint32_t addr = 0, pc = 0, ra = 0, frame = 0;
    uint64_t count = 0;
    uint32_t term = 0;
    uint8_t xl = 0;
};

std::mutex g_mtx;
std::string g_lang = "en";
std::string g_dir;
// Keyed by the hash of the source bytes without their terminator, so a text is recognised at
// whatever address it is passed from.
std::unordered_map<uint64_t, XlateEntry> g_table;
std::vector<MsgInplace> g_msg_inplace;
std::vector<GlyphLabel> g_glyph_labels;
std::vector<VramPatch> g_vram_patches;
std::vector<MsgSep> g_msg_seps;
std::unordered_map<uint64_t, XlateCapture> g_inv;
std::atomic<uint8_t> g_capture_on{0}, g_apply_armed{0};
// The three pending counts fall as patches find their source bytes, and let periodic_patches skip
// a finished list without locking. g_vram_patch_n is the number loaded and does not fall, since
// those patches can apply repeatedly.
int32_t g_glyph_pending = 0, g_msg_inplace_pending = 0, g_msg_sep_pending = 0, g_vram_patch_n = 0;
std::atomic<uint64_t> g_calls{0}, g_hits{0};
// Start addresses of the last 32 relocated copies, with zero for an unused place; the 33rd copy
// overwrites the first.
uint32_t g_scratch_ring[32] = {};
std::atomic<uint32_t> g_scratch_pos{0};

constexpr size_t kMaxRecord = 512;
constexpr size_t kMaxCaptures = 60000;
// Each argument register gets its own relocation slot below the stack pointer, so two translated
// arguments of one call never overwrite each other's copy.
constexpr uint32_t kSlotBytes = 0x210;

bool env_first_is(const char* name, char c) {
    const char* v = std::getenv(name);
    return v && v[0] == c;
}

// --- tables ---------------------------------------------------------------------------------

const toml::value* member(const toml::value& t, const std::string& key) {
    if (!t.is_table()) return nullptr;
    const auto& tab = t.as_table();
    const auto it = tab.find(key);
    return it == tab.end() ? nullptr : &it->second;
}
bool get_string(const toml::value& t, const std::string& key, std::string* out) {
    const toml::value* v = member(t, key);
    if (!v || !v->is_string()) return false;
    *out = v->as_string().str;
    return true;
}
// The integer is cut to 32 bits, so 0x80012345 fits and -1 becomes 0xFFFFFFFF. On false *out is
// untouched, which is how callers keep their defaults.
bool get_int(const toml::value& t, const std::string& key, uint32_t* out) {
    const toml::value* v = member(t, key);
    if (!v || !v->is_integer()) return false;
    *out = static_cast<uint32_t>(v->as_integer());
    return true;
}
// The text for the current language, else "en": empty when neither is there or the chosen one is
// empty (an empty language text does not fall back).
std::string pick_text(const toml::value& t, const std::string& suffix) {
    std::string s;
    if (get_string(t, g_lang + suffix, &s)) return s;
    if (get_string(t, "en" + suffix, &s)) return s;
    return "";
}
// A missing key keeps the preset "nul", and an unknown word is treated the same way.
Term term_of(const toml::value& t) {
    std::string s = "nul";
    get_string(t, "term", &s);
    if (s == "ffff" || s == "FFFF") return kTermFfff;
    if (s == "none") return kTermNone;
    return kTermNul;
}

const toml::array* array_of(const toml::value& root, const char* key) {
    const toml::value* v = member(root, key);
    return v && v->is_array() ? &v->as_array() : nullptr;
}

// The caller holds g_mtx.
void load_tables_locked() {
    g_table.clear();
    g_glyph_labels.clear();
    g_vram_patches.clear();
    g_msg_inplace.clear();
    g_msg_seps.clear();
    g_glyph_pending = g_vram_patch_n = g_msg_inplace_pending = g_msg_sep_pending = 0;
    // Captures outlive a reload, so their marks are cleared before the early return below can
    // leave old ones standing; the end of the function sets them again from the new table.
    for (auto& [hash, cap] : g_inv) cap.xl = 0;
    std::error_code ec;
    if (g_dir.empty() || !fs::exists(fs::path(g_dir), ec)) {
        g_apply_armed = 0;
        return;
    }
    // With these languages the "entry" records still load, which lets captures be marked as
    // translated, but the label, VRAM and separator lists are skipped and g_apply_armed ends up
    // off.
    const bool no_replacement = g_lang.empty() || g_lang == "jp" || g_lang == "off";
    // Files load in name order, so which duplicate wins never depends on how the platform lists
    // the folder.
    std::vector<fs::path> files;
    for (fs::directory_iterator it(fs::path(g_dir), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fe;
        if (it->is_regular_file(fe) && it->path().extension() == ".toml") files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    size_t entries = 0, labels = 0, patches = 0, parsed = 0;
    for (const fs::path& file : files) {
        toml::value root;
        try {
            root = AmbertideV4::parse_toml_file(file);
        } catch (const std::exception&) {
            // A file that does not parse is dropped as a whole; the others still load.
            continue;
        }
        ++parsed;
        if (const toml::array* a = array_of(root, "entry"))
            for (const toml::value& e : *a) {
                std::string hex;
                if (!get_string(e, "src_hex", &hex)) continue;
                const std::vector<uint8_t> src = hex_to_bytes(hex);
                if (src.empty()) continue;
                const std::string text = pick_text(e, "");
                if (text.empty()) continue;
                uint32_t ram = 0;
                get_int(e, "ram_addr", &ram);
                // An entry with an address is only patched in place and never enters the hash
                // table. A missing or zero address makes it a relocatable text.
                if (ram) {
                    g_msg_inplace.push_back(MsgInplace{ram, src, text, term_of(e), 0});
                    continue;
                }
                // A later duplicate replaces an earlier one: with the same source in a.toml and
                // b.toml, the text of b.toml wins.
                g_table[text_xlate_hash(src.data(), src.size())] = XlateEntry{text, term_of(e)};
                ++entries;
            }
        if (no_replacement) continue;
        if (const toml::array* a = array_of(root, "glyph_label"))
            for (const toml::value& e : *a) {
                std::string hex;
                uint32_t addr = 0;
                if (!get_int(e, "addr", &addr) || !get_string(e, "src_hex", &hex)) continue;
                const std::vector<uint8_t> src = hex_to_bytes(hex);
                if (src.empty()) continue;
                const std::string text = pick_text(e, "");
                if (text.empty()) continue;
                uint32_t width = static_cast<uint32_t>(src.size());
                get_int(e, "width", &width);
                // Without a "width" key the field is exactly as long as the source. A narrower
                // width is refused, because the source bytes would not fit the field they are
                // looked for in.
                if (!addr || !width || width < src.size()) continue;
                g_glyph_labels.push_back(GlyphLabel{addr, width, src, text, 0});
                ++labels;
            }
        if (const toml::array* a = array_of(root, "vram_patch"))
            for (const toml::value& e : *a) {
                std::string hex;
                if (!get_string(e, "src_hex", &hex)) continue;
                // The presets turn into -1 as signed numbers, so a patch that lacks x or y fails
                // the range check below, and one that lacks w or h fails on zero.
                uint32_t x = 0xFFFFFFFFu, y = 0xFFFFFFFFu, w = 0, h = 0;
                get_int(e, "x", &x);
                get_int(e, "y", &y);
                get_int(e, "w", &w);
                get_int(e, "h", &h);
                const int32_t sx = static_cast<int32_t>(x), sy = static_cast<int32_t>(y), sh = static_cast<int32_t>(h);
                // VRAM is 1024 by 512 halfwords. The sums are 64-bit so that a huge w cannot wrap
                // past the limit: x = 1000 with w = 24 just fits, w = 25 does not.
                if (!(w > 0 && sh > 0 && sx >= 0 && sy >= 0 && sx + static_cast<int64_t>(w) <= 1024 &&
                      sy + static_cast<int64_t>(sh) <= 512))
                    continue;
                VramPatch p{sx, sy, w, sh, hex_to_halfwords(hex), {}, 0};
                std::string dst;
                if (get_string(e, g_lang + "_hex", &dst) || get_string(e, "en_hex", &dst)) p.dst = hex_to_halfwords(dst);
                const size_t n = static_cast<size_t>(w) * static_cast<size_t>(sh);
                // The patch loops index both arrays by j * w + i without checking, so each must
                // hold exactly w * h values. A patch with no usable replacement has an empty dst
                // and is dropped here too.
                if (p.src.size() != n || p.dst.size() != n) continue;
                g_vram_patches.push_back(std::move(p));
                ++patches;
            }
        if (const toml::array* a = array_of(root, "msg_sep"))
            for (const toml::value& e : *a) {
                uint32_t addr = 0;
                if (get_int(e, "addr", &addr) && addr) g_msg_seps.push_back(MsgSep{addr, 0});
            }
    }
    g_glyph_pending = static_cast<int32_t>(g_glyph_labels.size());
    g_vram_patch_n = static_cast<int32_t>(g_vram_patches.size());
    g_msg_inplace_pending = static_cast<int32_t>(g_msg_inplace.size());
    g_msg_sep_pending = static_cast<int32_t>(g_msg_seps.size());
    // Replacement needs a language that allows it and at least one filled list; with neither this
    // nor capture on, attach_hook removes the hook.
    g_apply_armed = !no_replacement && (!g_table.empty() || !g_glyph_labels.empty() || !g_vram_patches.empty() ||
                                        !g_msg_inplace.empty() || !g_msg_seps.empty());
    for (auto& [hash, cap] : g_inv) cap.xl = g_table.count(hash) ? 1 : 0;
    std::fprintf(stderr,
                 "[xlate] loaded %zu entries + %zu glyph-labels + %zu vram-patches + %zu msg-inplace from %zu file(s) in "
                 "%s (lang=%s apply=%s)\n",
                 entries, labels, patches, g_msg_inplace.size(), parsed, g_dir.c_str(), g_lang.c_str(),
                 g_apply_armed ? "on" : "off");
}

// The interpreter reports every transfer it dispatches; a function entry is one reached by a
// call: the return address follows a JAL to this target or a JALR.
void on_transfer(CPUState* cpu, uint32_t pc) {
    // A call leaves its return address behind the delay slot, so the call instruction sits 8 bytes
    // before ra.
    const uint32_t ra = cpu->gpr[31], at = ra - 8;
    uint8_t* ram = memory_get_ram_ptr();
    // pc == ra is a return. Without this test, the return from a JALR call would pass for a new
    // entry, because the JALR is still found at ra - 8.
    if (!ram || pc == ra || !((at & 0x1F800000u) == 0) || (at & 3)) return;
    uint32_t w;
    std::memcpy(&w, ram + ((at & psx_ram_mask()) & 0x1FFFFFFFu), 4);
    // A JAL carries 26 bits of word address and takes the top four bits from its delay slot's
    // address. The word 0x0C008000 at 0x80010000 gives 0x80000000 + 0x20000 = 0x80020000. For a
    // JALR the target was in a register, so only the instruction itself is checked.
    const bool jal = (w >> 26) == 3 && ((at + 4) & 0xF0000000u) + ((w & 0x03FFFFFFu) << 2) == pc;
    const bool jalr = (w >> 26) == 0 && (w & 63) == 9;
    if (jal || jalr) text_xlate_on_dispatch(cpu, pc);
}

// The dispatch hook is attached only while it has something to do.
void attach_hook() {
    // Starts from a copy of the current hooks, so that setting this one leaves the others as they
    // are.
    InterpHooks h = interp_hooks();
    h.text_function_entry = g_apply_armed || g_capture_on ? on_transfer : nullptr;
    interp_set_hooks(&h);
}

// --- guest memory ---------------------------------------------------------------------------

bool in_ram(uint32_t a) { return (a & 0x1F800000u) == 0; }
uint8_t* ram_byte(uint8_t* ram, uint32_t a) { return ram + ((a & psx_ram_mask()) & 0x1FFFFFFFu); }
// RAM is the low 8 MiB of each 512 MiB segment, so a span no longer than that lies in RAM exactly
// when both its ends do: checked at the ends, a table's huge width costs nothing per pass.
bool span_in_ram(uint32_t a, uint32_t len) {
    if (len == 0) return true;
    if (len > 0x00800000u) return false;
    const uint32_t last = a + (len - 1);
    // The first comparison rejects a span that wraps past the end of the address space.
    return last >= a && in_ram(a) && in_ram(last);
}
bool lead(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
bool trail(uint8_t c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }
// What a record may start with: printable ASCII, a half-width katakana byte or the lead byte of a
// pair.
bool textish(uint8_t c) { return (c >= 0x20 && c <= 0x7E) || (c >= 0xA1 && c <= 0xDF) || lead(c); }

// Copies the bytes at a into out, up to but not including the terminator, and names that
// terminator. The result is true only if the bytes look like text; on false, out may hold a
// partial record and term may be unset.
bool sj_read_record(uint8_t* ram, uint32_t a, std::vector<uint8_t>* out, Term* term) {
    out->clear();
    if (!in_ram(a) || !textish(*ram_byte(ram, a))) return false;
    size_t pairs = 0, chars = 0;
    for (uint32_t i = 0;;) {
        // The terminator must start at offset 511 or earlier, which bounds the scan when the
        // pointer leads to data that is not text.
        if (i > 511) return false;
        const uint32_t p = a + i;
        // The end of RAM counts as a zero terminator, and the order of the test keeps the byte
        // beyond it from being read.
        if (!in_ram(p) || *ram_byte(ram, p) == 0) {
            *term = kTermNul;
            break;
        }
        const uint8_t c = *ram_byte(ram, p);
        const bool next_in = in_ram(p + 1);
        const uint8_t n = next_in ? *ram_byte(ram, p + 1) : 0;
        if (c == 0xFF && next_in && n == 0xFF) {
            *term = kTermFfff;
            break;
        }
        if (lead(c) && next_in && trail(n)) {
            if (out->size() + 2 > kMaxRecord) return false;
            out->push_back(c);
            out->push_back(n);
            i += 2;
            ++pairs;
            ++chars;
            continue;
        }
        if (out->size() + 1 > kMaxRecord) return false;
        out->push_back(c);
        if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA1 && c <= 0xDF)) ++chars;
        ++i;
    }
    // Needs two pairs or three characters, where a pair counts as one character: "Yes" passes,
    // while "OK" or one pair followed by one letter does not.
    return pairs > 1 || chars > 2;
}

// A stricter test than the reader's, applied only to captures, so that the inventory fills with
// likely Japanese text and not with ASCII or chance byte runs.
bool sj_capture_worthy(const std::vector<uint8_t>& b) {
    if (b.size() <= 3) return false;
    size_t pairs = 0, common = 0, common_bytes = 0, kana = 0;
    for (size_t i = 0; i < b.size();) {
        if (lead(b[i]) && i + 1 < b.size() && trail(b[i + 1])) {
            const uint8_t l = b[i], t = b[i + 1];
            ++pairs;
            if ((l >= 0x81 && l <= 0x83) || (l >= 0x88 && l <= 0x9F) || (l >= 0xE0 && l <= 0xEA)) {
                ++common;
                common_bytes += 2;
            }
            // Lead 83 counts whole, lead 82 from trail 4F on; that range also takes in the
            // full-width digits and letters.
            if (l == 0x83 || (l == 0x82 && t > 0x4E)) ++kana;
            i += 2;
        } else {
            ++i;
        }
    }
    // At least four in five pairs must have a common lead byte, and those pairs must make up half
    // of the record. Two kana pairs with four ASCII bytes pass (2 * 4 >= 8); with five they fail
    // (8 < 9).
    return kana >= 2 && pairs >= 1 && 5 * common >= 4 * pairs && 2 * common_bytes >= b.size();
}

// The full-width pair of an ASCII character, or 0 (the full-width space then).
uint16_t ascii_pair(uint32_t c) {
    // Adding the offset gives the second byte of the pair: 'A' is 0x41 + 0x1F = 0x60, so 0x8260;
    // 'a' is 0x61 + 0x20 = 0x81, so 0x8281.
    if (c >= 'A' && c <= 'Z') return static_cast<uint16_t>(0x8200 | (c + 0x1F));
    if (c >= 'a' && c <= 'z') return static_cast<uint16_t>(0x8200 | (c + 0x20));
    if (c >= '0' && c <= '9') return static_cast<uint16_t>(0x8200 | (c + 0x1F));
    static const struct {
        uint8_t a;
        uint16_t sj;
    } kPunct[] = {{0x21, 0x8149}, {0x22, 0x8168}, {0x24, 0x8190}, {0x25, 0x8193}, {0x26, 0x8195}, {0x27, 0x8166},
                  {0x28, 0x8169}, {0x29, 0x816A}, {0x2A, 0x8196}, {0x2B, 0x817B}, {0x2C, 0x8143}, {0x2D, 0x817C},
                  {0x2E, 0x8144}, {0x2F, 0x815E}, {0x3A, 0x8146}, {0x3B, 0x8147}, {0x3C, 0x8183}, {0x3D, 0x8181},
                  {0x3E, 0x8184}, {0x3F, 0x8148}, {0x40, 0x8197}, {0x5B, 0x816D}, {0x5D, 0x816E}, {0x5F, 0x8151}};
    for (const auto& p : kPunct)
        if (p.a == c) return p.sj;
    return 0x8140;
}

// Code points of UTF-8 as the transcoder reads them: a bad sequence is one full-width space.
// mode 0: run-time copies (controls kept as one byte); 1: in-place messages; 2: glyph labels.
std::vector<uint8_t> encode(const std::string& text, int mode, bool little_endian) {
    std::vector<uint8_t> out;
    auto pair = [&](uint16_t sj) {
        const uint8_t hi = static_cast<uint8_t>(sj >> 8), lo = static_cast<uint8_t>(sj);
        if (little_endian) out.insert(out.end(), {lo, hi});
        else out.insert(out.end(), {hi, lo});
    };
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        uint32_t cp;
        const uint8_t c = s[i];
        if (c < 0x80) {
            cp = c;
            i += 1;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
            cp = (c & 0x1Fu) << 6 | (s[i + 1] & 0x3Fu);
            i += 2;
        } else if ((c & 0xF0) == 0xE0 && i + 2 < n && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80) {
            cp = (c & 0x0Fu) << 12 | (s[i + 1] & 0x3Fu) << 6 | (s[i + 2] & 0x3Fu);
            i += 3;
        } else {
            // Only this one byte is skipped, so a four-byte sequence, which no branch above
            // accepts, yields four spaces.
            pair(0x8140);
            i += 1;
            continue;
        }
        if (cp == 10 || cp == 12 || cp == 13) {
            // A relocated copy keeps the control as a single byte, since text_xlate_on_dispatch
            // can only expand it once the terminator is known. An in-place message gets its final
            // two-byte code here, and a label gets a space.
            if (mode == 0) out.push_back(static_cast<uint8_t>(cp));
            else if (mode == 1) out.insert(out.end(), cp == 10 ? std::initializer_list<uint8_t>{0xFE, 0xFF}
                                                   : cp == 12 ? std::initializer_list<uint8_t>{0x30, 0xFC}
                                                              : std::initializer_list<uint8_t>{0x10, 0xFC});
            else pair(0x8140);
            continue;
        }
        // Full-width forms are folded to ASCII first, for example U+FF21 - 0xFEE0 = 0x41, 'A'. Any
        // other character beyond ASCII, accented letters included, becomes a full-width space.
        if (cp >= 0xFF01 && cp <= 0xFF5E) cp -= 0xFEE0;
        pair(cp < 0x80 ? ascii_pair(cp) : 0x8140);
    }
    return out;
}

void bless(uint32_t addr, uint32_t len) {
    for (uint32_t i = 0; i < len; i++) psx_kernel_bless_note_range(addr + i, 1);
}
// Each byte's address is masked on its own, so a span that crosses the end of the mask wraps
// instead of running off the buffer. Each write is also reported to the dirty tracking by its
// offset in RAM. The caller must have checked that the span lies in RAM.
void write_bytes(uint8_t* ram, uint32_t addr, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); i++) {
        uint8_t* at = ram_byte(ram, addr + static_cast<uint32_t>(i));
        *at = bytes[i];
        dirty_ram_note_ram_written(static_cast<uint32_t>(at - ram), 1);
    }
    bless(addr, static_cast<uint32_t>(bytes.size()));
}
// Tells whether the source bytes are at addr right now, which is the condition for each in-place
// write: until the game has loaded that data, the address may hold something else.
bool holds(uint8_t* ram, uint32_t addr, const std::vector<uint8_t>& src) {
    if (!span_in_ram(addr, static_cast<uint32_t>(src.size()))) return false;
    for (size_t i = 0; i < src.size(); i++)
        if (*ram_byte(ram, addr + static_cast<uint32_t>(i)) != src[i]) return false;
    return true;
}

// Goes through the labels, messages and separators that are still waiting. One whose source bytes
// are absent stays pending for a later pass; a finished one is not looked at again until the
// tables are reloaded.
void periodic_patches(uint8_t* ram) {
    if (g_glyph_pending > 0) {
        std::lock_guard<std::mutex> lock(g_mtx);
        int32_t left = 0;
        for (GlyphLabel& l : g_glyph_labels) {
            if (l.patched) continue;
            if (!span_in_ram(l.addr, l.width) || !holds(ram, l.addr, l.src)) {
                ++left;
                continue;
            }
            // Characters are two bytes, so an odd last byte is left alone. With width 9, "Status"
            // encodes to 12 bytes and is cut to 8, "Stat"; with width 12, "Hi" takes 4 bytes and
            // is filled up with four full-width spaces, so that no source text shows behind it.
            const uint32_t even = l.width & ~1u;
            std::vector<uint8_t> b = encode(l.text, 2, true);
            b.resize(std::min<size_t>(b.size(), even));
            if (b.empty()) {
                ++left;
                continue;
            }
            while (b.size() + 2 <= even) b.insert(b.end(), {0x40, 0x81});
            write_bytes(ram, l.addr, b);
            dirty_ram_text_bless(l.addr, ram_byte(ram, l.addr), static_cast<uint32_t>(b.size()));
            l.patched = 1;
        }
        g_glyph_pending = left;
    }
    if (g_msg_inplace_pending > 0) {
        std::lock_guard<std::mutex> lock(g_mtx);
        int32_t left = 0;
        for (MsgInplace& m : g_msg_inplace) {
            if (m.applied) continue;
            if (!holds(ram, m.ram_addr, m.src)) {
                ++left;
                continue;
            }
            const size_t L = m.src.size();
            // Mode 1 gives two bytes for each character, so cutting by two never splits one. With
            // L = 7, ten encoded bytes shrink to 8 and then 6.
            std::vector<uint8_t> b = encode(m.text, 1, true);
            while (b.size() > L) b.resize(b.size() >= 2 ? b.size() - 2 : 0);
            // Nothing fits, so the message is marked done and left as it is, rather than tried
            // again on each pass.
            if (b.empty()) {
                m.applied = 1;
                continue;
            }
            // Padding puts the terminator back where the source text ended: with L = 8, "Hi" grows
            // from 4 to 8 bytes and FF FF lands at offsets 8 and 9. This counts on src being given
            // without its terminator.
            if (m.term != kTermNone)
                while (b.size() + 2 <= L) b.insert(b.end(), {0x40, 0x81});
            if (m.term == kTermFfff) b.insert(b.end(), {0xFF, 0xFF});
            else if (m.term == kTermNul) b.push_back(0);
            if (!span_in_ram(m.ram_addr, static_cast<uint32_t>(b.size()))) {
                ++left;
                continue;
            }
            write_bytes(ram, m.ram_addr, b);
            const uint32_t size = static_cast<uint32_t>(b.size()) - (m.term == kTermFfff ? 2 : m.term == kTermNul ? 1 : 0);
            if (span_in_ram(m.ram_addr, size + 2))
                dirty_ram_text_bless(m.ram_addr, ram_byte(ram, m.ram_addr), size + 2);
            m.applied = 1;
        }
        g_msg_inplace_pending = left;
    }
    // Splits a message by turning a full-width space into an FF FF terminator. It runs after the
    // in-place messages, so a space that their padding has just written can be replaced in the
    // same pass.
    if (g_msg_sep_pending > 0) {
        std::lock_guard<std::mutex> lock(g_mtx);
        int32_t left = 0;
        for (MsgSep& s : g_msg_seps) {
            if (s.done) continue;
            if (!holds(ram, s.addr, {0x40, 0x81})) {
                ++left;
                continue;
            }
            write_bytes(ram, s.addr, {0xFF, 0xFF});
            dirty_ram_text_bless(s.addr, ram_byte(ram, s.addr), 2);
            s.done = 1;
        }
        g_msg_sep_pending = left;
    }
}

// True when v points into a recent relocated copy, at its start or further in. The game may hand
// such a pointer on to other functions, and without this test the copy would be read as a new
// record. The span 0x204 covers 512 bytes of text and a two-byte terminator.
bool in_scratch(uint32_t v) {
    for (uint32_t e : g_scratch_ring)
        if (e && v >= e && v < e + 0x204u) return true;
    return false;
}

bool has_stray_control(const std::vector<uint8_t>& b) {
    for (size_t i = 0; i < b.size();) {
        if (lead(b[i]) && i + 1 < b.size() && trail(b[i + 1])) {
            i += 2;
            continue;
        }
        const uint8_t c = b[i++];
        // Bytes 0x0A and 0x10 are the only controls let through; zero cannot occur, since it ends
        // the record.
        if ((c >= 0x01 && c <= 0x09) || (c >= 0x0B && c <= 0x0F) || (c >= 0x11 && c <= 0x1F)) return true;
    }
    return false;
}

// Applies the patches that lie wholly inside the given rectangle, or all of them when `all` is
// set. A patch at x = 320 with w = 16 is skipped if the upload covers only 320 to 327. The caller
// holds g_mtx.
int vram_patches_apply_locked(int x, int y, int w, int h, bool all) {
    int applied = 0;
    for (VramPatch& p : g_vram_patches) {
        if (!all && !(p.x >= x && p.y >= y && p.x + static_cast<int>(p.w) <= x + w && p.y + p.h <= y + h)) continue;
        bool same = true;
        for (int j = 0; j < p.h && same; j++)
            for (uint32_t i = 0; i < p.w && same; i++)
                same = gr_vram_read(p.x + static_cast<int>(i), p.y + j) == p.src[static_cast<size_t>(j) * p.w + i];
        // The whole block must match before a pixel is written. Once replaced it normally no
        // longer matches, so the patch rests until the source is uploaded again.
        if (!same) continue;
        for (int j = 0; j < p.h; j++)
            for (uint32_t i = 0; i < p.w; i++)
                gr_vram_write(p.x + static_cast<int>(i), p.y + j, p.dst[static_cast<size_t>(j) * p.w + i]);
        ++p.applied;
        ++applied;
    }
    return applied;
}

int appendf(char* buf, int size, int at, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
// Returns the new end of the text, at most size - 1, so calls can be chained without checking for
// overflow. With size 100 and at 90, a 30-character piece is cut to 9 characters and the result is
// 99. A formatting error leaves the position unchanged.
int appendf(char* buf, int size, int at, const char* fmt, ...) {
    if (at >= size) return at;
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf + at, static_cast<size_t>(size - at), fmt, ap);
    va_end(ap);
    return n < 0 ? at : std::min(size - 1, at + n);
}

std::string escaped(const std::string& s) {
    std::vector<char> out(s.size() * 6 + 1);
    json_escape_string(out.data(), out.size(), s.c_str());
    return out.data();
}

}  // namespace

// One character that is not a hex digit, even a space, makes the whole result empty, which callers
// treat as a missing value. A single digit left at the end is dropped: "414" gives just 0x41.
std::vector<uint8_t> hex_to_bytes(const std::string& text) {
    const auto digit = text_hex_digit;
    std::vector<uint8_t> out;
    for (char c : text)
        if (digit(c) < 0) return {};
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<uint8_t>(digit(text[i]) << 4 | digit(text[i + 1])));
    return out;
}

std::vector<uint16_t> hex_to_halfwords(const std::string& text) {
    const std::vector<uint8_t> b = hex_to_bytes(text);
    if (b.empty() || b.size() % 2) return {};
    std::vector<uint16_t> out(b.size() / 2);
    // The low byte comes first, as in the console's memory: "3412" gives 0x1234.
    for (size_t i = 0; i < out.size(); i++) out[i] = static_cast<uint16_t>(b[2 * i] | b[2 * i + 1] << 8);
    return out;
}

// This is 64-bit FNV-1a. Table keys and run-time lookups must both use it over the same bytes,
// without the terminator, or no entry is found.
uint64_t text_xlate_hash(const uint8_t* bytes, size_t length) {
    uint64_t h = 14695981039346656037ull;
    for (size_t i = 0; i < length; i++) h = (h ^ bytes[i]) * 1099511628211ull;
    return h;
}

std::string text_xlate_transcode(const std::string& utf8) {
    // Read once, at the first call; a later change of the variable has no effect.
    static const bool le = env_first_is("PSX_XLATE_LE", '1');
    const std::vector<uint8_t> b = encode(utf8, 0, le);
    return std::string(b.begin(), b.end());
}

void text_xlate_reset_for_test(void) {
    std::lock_guard<std::mutex> lock(g_mtx);
    g_lang = "en";
    g_dir.clear();
    g_table.clear();
    g_msg_inplace.clear();
    g_glyph_labels.clear();
    g_vram_patches.clear();
    g_msg_seps.clear();
    g_inv.clear();
    g_capture_on = 0;
    g_apply_armed = 0;
    g_glyph_pending = g_msg_inplace_pending = g_msg_sep_pending = g_vram_patch_n = 0;
    g_calls = 0;
    g_hits = 0;
    std::memset(g_scratch_ring, 0, sizeof g_scratch_ring);
    g_scratch_pos = 0;
    attach_hook();
}

extern "C" {

void text_xlate_init(const char* base, const char* lang) {
    {
        std::lock_guard<std::mutex> lock(g_mtx);
        const char* env = std::getenv("PSX_LANG");
        // PSX_LANG wins over the argument, and with neither the current language stays.
        if (env && *env) g_lang = env;
        else if (lang && *lang) g_lang = lang;
        if (base && *base) g_dir = (fs::path(base) / "translations").string();
        if (env_first_is("PSX_XLATE_CAPTURE", '1')) g_capture_on = 1;
        else if (env_first_is("PSX_XLATE_CAPTURE", '0')) g_capture_on = 0;
        load_tables_locked();
    }
    // Must follow the table load, because the hook depends on g_apply_armed, which the load sets.
    attach_hook();
}

void text_xlate_set_language(const char* lang) {
    {
        std::lock_guard<std::mutex> lock(g_mtx);
        const char* env = std::getenv("PSX_LANG");
        // A null argument without PSX_LANG gives the empty language, which turns replacement off.
        // Text already patched in RAM is not restored by a switch, and since it no longer equals
        // the source bytes, its patch waits until the game loads the original again.
        const std::string next = env && *env ? env : lang ? lang : "";
        if (next == g_lang) return;
        g_lang = next;
        load_tables_locked();
    }
    attach_hook();
}

// Looks at the four argument registers of a function call. A register that points to a known
// record is redirected to a translated copy written below the stack, so the original text in RAM
// stays untouched; with capture on, the records seen are also collected.
void text_xlate_on_dispatch(CPUState* cpu, uint32_t pc) {
    (void)pc;
    const bool apply = g_apply_armed != 0, capture = g_capture_on != 0;
    if (!apply && !capture) return;
    uint8_t* ram = memory_get_ram_ptr();
    if (!ram || !cpu) return;
    const uint64_t n = g_calls.fetch_add(1);
    // Runs on the first call and then on every 512th, which keeps the comparison of all waiting
    // patches off the path of ordinary calls.
    if (apply && n % 512 == 0) periodic_patches(ram);
    static const bool allow_nul = env_first_is("PSX_XLATE_ALLOW_NUL", '1');
    std::vector<uint8_t> rec;
    for (int r = 4; r <= 7; r++) {
        const uint32_t v = cpu->gpr[r];
        if (!in_ram(v) || !textish(*ram_byte(ram, v)) || in_scratch(v)) continue;
        Term term;
        if (!sj_read_record(ram, v, &rec, &term)) continue;
        const uint64_t hash = text_xlate_hash(rec.data(), rec.size());
        if (capture) {
            // Only a pointer to the start of a record is captured: the text before it must have
            // ended with a zero or FF FF, or RAM must begin here. Otherwise each pointer into the
            // middle of a message would add its own tail to the inventory.
            const bool boundary = !in_ram(v - 1) || *ram_byte(ram, v - 1) == 0 ||
                                  (*ram_byte(ram, v - 1) == 0xFF && in_ram(v - 2) && *ram_byte(ram, v - 2) == 0xFF);
            if (boundary && sj_capture_worthy(rec)) {
                std::lock_guard<std::mutex> lock(g_mtx);
                auto it = g_inv.find(hash);
                if (it != g_inv.end()) {
                    ++it->second.count;
                    it->second.addr = v;
                    it->second.pc = pc;
                    it->second.ra = cpu->gpr[31];
                } else if (g_inv.size() < kMaxCaptures) {
                    XlateCapture c;
                    c.stored = static_cast<uint8_t>(std::min<size_t>(rec.size(), 96));
                    std::memcpy(c.bytes, rec.data(), c.stored);
                    c.length = static_cast<uint16_t>(rec.size());
                    c.addr = v;
                    c.pc = pc;
                    c.ra = cpu->gpr[31];
                    c.frame = static_cast<uint32_t>(psx_video_timing_frame_count());
                    c.count = 1;
                    c.term = term;
                    c.xl = g_table.count(hash) ? 1 : 0;
                    g_inv.emplace(hash, c);
                }
            }
        }
        if (!apply) continue;
        XlateEntry entry;
        {
            std::lock_guard<std::mutex> lock(g_mtx);
            const auto it = g_table.find(hash);
            if (it == g_table.end()) continue;
            entry = it->second;
        }
        // A record that ends in zero and holds control bytes keeps its original text unless
        // PSX_XLATE_ALLOW_NUL is set; records ending in FF FF are not held to this.
        if (!allow_nul && term == kTermNul && has_stray_control(rec)) continue;
        const std::string sj = text_xlate_transcode(entry.text);
        if (sj.empty()) continue;
        // "nul" is also the default for an entry, so it means that the record's own terminator is
        // used; "ffff" or "none" in the table overrides it.
        const Term eff = entry.term == kTermNul ? term : entry.term;
        std::vector<uint8_t> bytes;
        for (unsigned char c : sj) {
            // Testing single bytes is enough, because both bytes of a pair are 0x40 or higher and
            // cannot be mistaken for a control. A line break exists only in FF FF text and is
            // dropped elsewhere.
            if (c == 0x0A) {
                if (eff == kTermFfff) bytes.insert(bytes.end(), {0xFE, 0xFF});
            } else if (c == 0x0C) {
                bytes.insert(bytes.end(), {0x30, 0xFC});
            } else if (c == 0x0D) {
                bytes.insert(bytes.end(), {0x10, 0xFC});
            } else {
                bytes.push_back(c);
            }
        }
        const uint32_t sp = cpu->gpr[29];
        if (bytes.empty() || bytes.size() > kMaxRecord || sp <= 0x80000FFFu) continue;
        // With sp = 0x801FFF00 the first argument's copy goes to 0x801FF600 and the second's to
        // 0x801FF3F0. A slot of 0x210 bytes holds 512 of text, two of terminator and up to seven
        // lost by rounding the address down to 8.
        const uint32_t base = sp - 0x900u - static_cast<uint32_t>(r - 4) * kSlotBytes;
        if (!in_ram(base)) continue;
        const uint32_t d = base & ~7u;
        if (!span_in_ram(d, static_cast<uint32_t>(bytes.size()) + 2)) continue;
        if (eff == kTermFfff) bytes.insert(bytes.end(), {0xFF, 0xFF});
        else bytes.push_back(0);
        write_bytes(ram, d, bytes);
        // Recorded before the register is changed, so the functions this call passes the pointer
        // on to will recognise the copy.
        g_scratch_ring[g_scratch_pos.fetch_add(1) % 32] = d;
        cpu->gpr[r] = d;
        ++g_hits;
    }
}

// Compares what VRAM holds now, so it has to be called after the uploaded pixels have arrived. The
// test before the lock keeps uploads cheap when there is nothing to patch.
void text_xlate_vram_upload(int x, int y, int w, int h) {
    if (g_vram_patch_n <= 0 || !g_apply_armed) return;
    std::lock_guard<std::mutex> lock(g_mtx);
    vram_patches_apply_locked(x, y, w, h, false);
}

// Writes JSON into buf and returns its length; a null cmd means "stats", and an unknown one lists
// the captures. The lists stop early when space runs low, so that the closing bracket still has
// room.
int text_xlate_debug_json(const char* cmd, char* buf, int size) {
    if (!buf || size <= 0) return 0;
    buf[0] = 0;
    const std::string c = cmd ? cmd : "stats";
    std::lock_guard<std::mutex> lock(g_mtx);
    int at = 0;
    if (c == "reload") {
        load_tables_locked();
        at = appendf(buf, size, at, "{\"reloaded\":true,\"entries\":%zu}", g_table.size());
    } else if (c == "stats") {
        size_t glyph_patched = 0, msg_patched = 0;
        uint64_t vram_applied = 0;
        for (const GlyphLabel& l : g_glyph_labels) glyph_patched += l.patched;
        for (const MsgInplace& m : g_msg_inplace) msg_patched += m.applied;
        for (const VramPatch& p : g_vram_patches) vram_applied += p.applied;
        at = appendf(buf, size, at,
                     "{\"lang\":\"%s\",\"apply\":%s,\"capture\":%s,\"table_entries\":%zu,\"distinct_captured\":%zu,"
                     "\"calls\":%llu,\"hits\":%llu,\"glyph_labels\":%zu,\"glyph_patched\":%zu,\"glyph_pending\":%d,"
                     "\"vram_patches\":%zu,\"vram_applied\":%llu,\"msg_inplace\":%zu,\"msg_inplace_patched\":%zu,"
                     "\"msg_inplace_pending\":%d}",
                     escaped(g_lang).c_str(), g_apply_armed ? "true" : "false", g_capture_on ? "true" : "false",
                     g_table.size(), g_inv.size(), static_cast<unsigned long long>(g_calls.load()),
                     static_cast<unsigned long long>(g_hits.load()), g_glyph_labels.size(), glyph_patched,
                     g_glyph_pending, g_vram_patches.size(), static_cast<unsigned long long>(vram_applied),
                     g_msg_inplace.size(), msg_patched, g_msg_inplace_pending);
    } else if (c == "vpatch") {
        // Tries all patches at once, whatever was uploaded last, which also reaches pictures that
        // were in VRAM before the tables were loaded.
        const int now = g_apply_armed ? vram_patches_apply_locked(0, 0, 0, 0, true) : 0;
        at = appendf(buf, size, at, "{\"applied_now\":%d,\"patches\":[", now);
        bool first = true;
        for (const VramPatch& p : g_vram_patches) {
            if (at >= size - 159) break;
            at = appendf(buf, size, at, "%s{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"applied\":%llu}", first ? "" : ",",
                         p.x, p.y, static_cast<int>(p.w), p.h, static_cast<unsigned long long>(p.applied));
            first = false;
        }
        at = appendf(buf, size, at, "]}");
    } else if (c == "glyph") {
        at = appendf(buf, size, at, "[");
        bool first = true;
        for (const GlyphLabel& l : g_glyph_labels) {
            if (at >= size - 255) break;
            at = appendf(buf, size, at, "%s{\"addr\":\"%08x\",\"width\":%u,\"patched\":%s,\"en\":\"%s\"}",
                         first ? "" : ",", l.addr, l.width, l.patched ? "true" : "false", escaped(l.text).c_str());
            first = false;
        }
        at = appendf(buf, size, at, "]");
    } else {
        const bool todo = c == "todo";
        at = appendf(buf, size, at, "[");
        bool first = true;
        for (const auto& [hash, r] : g_inv) {
            if (todo && r.xl) continue;
            // A row has at most 192 hex digits and fewer than 200 other characters, so 511 free
            // bytes always hold a complete one.
            if (at >= size - 511) break;
            at = appendf(buf, size, at,
                         "%s{\"hash\":\"%016llx\",\"addr\":\"%08x\",\"pc\":\"%08x\",\"ra\":\"%08x\",\"len\":%u,"
                         "\"count\":%llu,\"term\":\"%s\",\"xl\":%s,\"hex\":\"",
                         first ? "" : ",", static_cast<unsigned long long>(hash), r.addr, r.pc, r.ra,
                         static_cast<unsigned>(r.length), static_cast<unsigned long long>(r.count),
                         r.term == kTermFfff ? "ffff" : "nul", r.xl ? "true" : "false");
            for (uint8_t i = 0; i < r.stored && at < size - 4; i++) at = appendf(buf, size, at, "%02x", r.bytes[i]);
            at = appendf(buf, size, at, "\"}");
            first = false;
        }
        at = appendf(buf, size, at, "]");
    }
    return at;
}

}  // extern "C"
