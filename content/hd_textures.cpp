// Glue of the HD texture session (see the header). The session itself (gpu_hd_textures*.cpp)
// follows VRAM and answers draws; this file turns the GPU's hook calls into session calls, keeps
// the software renderer's console-colour copies of handed-out images, and runs the hash-pair dump
// folder, which needs a tracker pack of its own when no pack is loaded.
#include "content/hd_textures.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "content/gpu_hd_textures.h"
#include "content/named_texture_pack.h"
#include "content/png_writer.h"
#include "content/text_xlate.h"
#include "core/state_contents.h"
#include "gpu/gpu.h"
#include "gpu/gpu_hooks.h"
#include "platform/atomic_file.h"
#include "state/boot_state.h"

namespace fs = std::filesystem;

namespace {

struct Converted {
    std::vector<uint16_t> texels;
    uint32_t width, height;
};
// The glue's own part: the hash-pair dump folder with its tracker (when no hash-pair pack is
// loaded), and the console-colour copies of images for the software renderer. Outside the
// machine's records: it owns containers; the reset below clears the tracking it holds.
struct Glue {
    HdTexturePack* tracker = nullptr;
    fs::path dump_dir;
    bool dumping = false;
    std::unordered_set<uint64_t> dumped;
    uint64_t dumped_count = 0;
    std::string dump_error;
    std::map<std::pair<uint64_t, uint64_t>, Converted> converted;  // (identity, generation)
};
// The last software draw's answer: it must outlive the hook call that hands it to the GPU.
struct HdTexturesState {
    GpuHdReplacement current{};
};
Glue g;
HdTexturesState g_hd_draw;
uint64_t g_configures = 0;
// Outlive sessions: the folders last configured, for switching replacements and dumps again.
std::string g_folder, g_dump_folder;
bool g_synchronous = false;

HdTexturePack* dump_pack() {
    HdTexturePack* p = gpu_hd_textures_hash_pair_pack();
    return p ? p : g.tracker;
}
bool legacy_dumping() { return g.dumping && g.dump_error.empty(); }

int active() { return gpu_hd_textures_active() || g.tracker ? 1 : 0; }
int dump_enabled() { return gpu_hd_textures_dump_enabled() || legacy_dumping() ? 1 : 0; }
void set_vram(uint16_t* vram) {
    gpu_hd_textures_set_vram(vram);
    hd_texture_pack_reset_tracking(g.tracker);
}
// The tracker forgets what the rectangle held, as the session's packs do.
void tracker_forget(int x, int y, int w, int h) {
    if (!g.tracker || w <= 0 || h <= 0) return;
    if (w > 1024 || h > 512) hd_texture_pack_reset_tracking(g.tracker);
    else hd_texture_pack_invalidate(g.tracker, static_cast<uint32_t>(x) & 1023, static_cast<uint32_t>(y) & 511,
                                    static_cast<uint32_t>(w), static_cast<uint32_t>(h));
}
void invalidate(int x, int y, int w, int h) {
    gpu_hd_textures_invalidate(x, y, w, h);
    tracker_forget(x, y, w, h);
}
void track_upload(int x, int y, int w, int h, const uint16_t* pixels) {
    gpu_hd_textures_track_upload(x, y, w, h);
    if (!g.tracker || !pixels || w <= 0 || h <= 0) return;
    hd_texture_pack_track_upload(g.tracker, static_cast<uint32_t>(x) & 1023, static_cast<uint32_t>(y) & 511,
                                 static_cast<uint32_t>(w), static_cast<uint32_t>(h), pixels,
                                 static_cast<uint64_t>(w) * static_cast<uint64_t>(h), nullptr);
}
void begin_upload(int x, int y, int w, int h) {
    gpu_hd_textures_begin_upload(x, y, w, h);
    tracker_forget(x, y, w, h);
}
void begin_copy(int sx, int sy, int dx, int dy, int w, int h) {
    gpu_hd_textures_begin_copy(sx, sy, dx, dy, w, h);
    if (w < 1 || h < 1) w = h = 1025;  // the tracking cannot follow it: forget all
    tracker_forget(dx, dy, w, h);
}
void end_copy() { gpu_hd_textures_end_copy(); }

uint8_t expand5(uint32_t c) { return static_cast<uint8_t>((c & 31) << 3 | (c & 31) >> 2); }

// The whole upload as the draw's CLUT shows it; colour 0 is the console's transparent texel.
std::vector<uint8_t> upload_rgba(const uint16_t* words, uint32_t w, uint32_t h, uint8_t mode, uint32_t clut_x,
                                 uint32_t clut_y, uint32_t* out_w) {
    const uint32_t t = mode == 0 ? 4 : mode == 1 ? 2 : 1;
    *out_w = w * t;
    std::vector<uint8_t> rgba(static_cast<size_t>(*out_w) * h * 4);
    const uint16_t* clut_row = gpu_get_vram() + (clut_y & 511) * 1024;
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < *out_w; x++) {
            uint16_t word = words[y * w + x / t], c;
            if (mode == 0) c = clut_row[(clut_x + ((word >> (4 * (x & 3))) & 15)) & 1023];
            else if (mode == 1) c = clut_row[(clut_x + ((word >> (8 * (x & 1))) & 255)) & 1023];
            else c = word;
            uint8_t* p = &rgba[(static_cast<size_t>(y) * *out_w + x) * 4];
            p[0] = expand5(c);
            p[1] = expand5(c >> 5);
            p[2] = expand5(c >> 10);
            p[3] = c ? 255 : 0;
        }
    return rgba;
}

// A hash-pair dump of the draw's upload into the dump folder, each texture and CLUT once.
void legacy_dump(int texpage, int clut_x, int clut_y, const GpuHdUvRange* range) {
    HdTexturePack* pack = dump_pack();
    HdTextureMatch m;
    const uint16_t* vram = gpu_get_vram();
    if (hd_texture_pack_match_draw(pack, static_cast<uint32_t>(texpage), static_cast<uint32_t>(clut_x),
                                   static_cast<uint32_t>(clut_y), static_cast<uint8_t>(range->u_min),
                                   static_cast<uint8_t>(range->u_max), static_cast<uint8_t>(range->v_min),
                                   static_cast<uint8_t>(range->v_max), vram, HD_TEXTURE_VRAM_WORDS, &m) != 0)
        return;  // replaced already, ambiguous, or not a texture draw
    const uint8_t mode = static_cast<uint8_t>((texpage >> 7) & 3);
    const HdTextureDrawQuery q{static_cast<uint16_t>((texpage & 15) * 64), static_cast<uint16_t>(((texpage >> 4) & 1) * 256),
                               mode, static_cast<uint8_t>(range->u_min), static_cast<uint8_t>(range->u_max),
                               static_cast<uint8_t>(range->v_min), static_cast<uint8_t>(range->v_max),
                               static_cast<uint16_t>(clut_x), static_cast<uint16_t>(clut_y), vram, HD_TEXTURE_VRAM_WORDS};
    if (hd_texture_pack_find_upload(pack, &q, &m) != 1) return;
    const uint64_t key = static_cast<uint64_t>(m.hash) << 32 | m.clut;
    if (!g.dumped.insert(key).second) return;
    const uint16_t* words = nullptr;
    uint16_t w = 0, h = 0;
    if (!hd_texture_pack_upload_pixels(pack, m.upload_serial, &words, &w, &h)) return;
    uint32_t out_w = 0;
    std::vector<uint8_t> rgba = upload_rgba(words, w, h, mode, static_cast<uint32_t>(clut_x),
                                            static_cast<uint32_t>(clut_y), &out_w);
    char name[32];
    std::snprintf(name, sizeof name, "%08x-%08x.png", m.hash, m.clut);
    const fs::path target = g.dump_dir / name;
    std::string err;
    bool existed = false;
    // An earlier run's file stays: it may have been edited.
    if (!psx::atomic_create_file(target, png_encode_rgba(out_w, h, rgba.data()), &err, &existed)) {
        g.dump_error = "cannot write texture dump PNG " + target.string() + ": " + err;
        std::fprintf(stderr, "ambertide: %s; texture dumping stopped\n", g.dump_error.c_str());
        return;
    }
    if (!existed) g.dumped_count++;
}

void observe_draw(int texpage, int clut_x, int clut_y, const GpuHdUvRange* range, uint32_t window, int semi) {
    if (!range) return;
    gpu_hd_textures_observe_draw(static_cast<uint16_t>(texpage), static_cast<uint16_t>(clut_x),
                                 static_cast<uint16_t>(clut_y), range->u_min, range->v_min, range->u_max, range->v_max,
                                 window, semi);
    if (legacy_dumping()) legacy_dump(texpage, clut_x, clut_y, range);
}

// Console colours of a decoded picture: clear pixels become the transparent colour 0, and opaque
// black keeps the mask bit so it is not taken for transparent.
std::vector<uint16_t> console_colours(const uint8_t* rgba, uint32_t w, uint32_t h, uint32_t stride) {
    std::vector<uint16_t> out(static_cast<size_t>(w) * h);
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) {
            const uint8_t* p = rgba + static_cast<size_t>(y) * stride + x * 4u;
            if (p[3] < 128) continue;
            const uint16_t c = static_cast<uint16_t>(p[0] >> 3 | (p[1] >> 3) << 5 | (p[2] >> 3) << 10);
            out[static_cast<size_t>(y) * w + x] = c ? c : 0x8000;
        }
    return out;
}

// The software renderer's replacement: the session's image as console colours, converted once
// per image and generation.
const GpuHdReplacement* draw_replacement(int texpage, int clut_x, int clut_y, const GpuHdUvRange* range, int semi) {
    if (!range || !gpu_hd_textures_replacements_enabled()) return nullptr;
    GpuHdTextureImage img;
    const int ok = gpu_hd_textures_acquire_draw(static_cast<uint16_t>(texpage), static_cast<uint16_t>(clut_x),
                                                static_cast<uint16_t>(clut_y), range->u_min, range->v_min, range->u_max,
                                                range->v_max, 0, semi, &img);
    if (!ok) {
        gpu_hd_textures_release_image(&img);
        return nullptr;
    }
    const auto key = std::make_pair(img.identity, img.generation);
    auto it = g.converted.find(key);
    if (it == g.converted.end()) {
        if (!img.pixels) {
            gpu_hd_textures_release_image(&img);
            return nullptr;
        }
        if (g.converted.size() > 4096) g.converted.clear();  // a bound, not a cache policy
        it = g.converted.emplace(key, Converted{console_colours(img.pixels, img.width, img.height, img.row_bytes),
                                                img.width, img.height})
                 .first;
    }
    g_hd_draw.current = GpuHdReplacement{img.origin_u, img.origin_v, static_cast<int>(img.span_w),
                                         static_cast<int>(img.span_h), static_cast<int>(it->second.width),
                                         static_cast<int>(it->second.height), it->second.texels.data()};
    gpu_hd_textures_release_image(&img);
    gpu_hd_textures_note_applied();  // this renderer draws with it, as the OpenGL one counts its own
    return &g_hd_draw.current;
}

int state_capture(uint8_t** blob, size_t* size) {
    uint64_t n = 0;
    const int ok = gpu_hd_textures_residency_save(blob, &n);
    *size = static_cast<size_t>(n);
    return ok ? 1 : (*size = 0, 1);  // no tracking to keep is not a failed save
}
int state_restore(const uint8_t* blob, size_t size) {
    // VRAM is the state's now: track again what still holds a replacement, then take the saved
    // tracking when it fits this pack and this VRAM.
    gpu_hd_textures_restage();
    return gpu_hd_textures_residency_load(blob, size);
}

void vram_uploaded(int x, int y, int w, int h) { text_xlate_vram_upload(x, y, w, h); }

bool folder_exists(const std::string& folder, std::string* error) {
    std::error_code ec;
    if (fs::is_directory(fs::path(folder), ec)) return true;
    if (error) *error = "texture pack " + folder + ": HD asset root is not a directory";
    return false;
}

void drop_legacy() {
    hd_texture_pack_destroy(g.tracker);
    g = Glue{};
}

}  // namespace

void hd_textures_install_hooks(void) {
    static bool installed = false;
    if (installed) return;
    installed = true;
    GpuContentHooks h{};
    h.hd_active = active;
    h.hd_dump_enabled = dump_enabled;
    h.hd_set_vram = set_vram;
    h.hd_invalidate = invalidate;
    h.hd_track_upload = track_upload;
    h.hd_begin_upload = begin_upload;
    h.hd_begin_copy = begin_copy;
    h.hd_end_copy = end_copy;
    h.hd_observe_draw = observe_draw;
    h.hd_draw_replacement = draw_replacement;
    h.vram_uploaded = vram_uploaded;
    gpu_set_content_hooks(&h);
    BootStateContentHooks sh{state_capture, state_restore};
    boot_state_set_content_hooks(&sh);
    if (!gpu_hd_textures_vram()) gpu_hd_textures_bind_vram(gpu_get_vram());
}

void hd_textures_note(int kind, int a, int b, int c, int d, int e, int f) {
    switch (kind) {
        case 0: invalidate(a, b, c, d); break;
        case 1: {
            // The dump-only tracker wants the upload's words; the session reads its own VRAM.
            std::vector<uint16_t> words;
            const uint16_t* vram = gpu_hd_textures_vram();
            if (g.tracker && vram && c > 0 && d > 0 && c <= 1024 && d <= 512) {
                words.resize(static_cast<size_t>(c) * static_cast<size_t>(d));
                for (int y = 0; y < d; y++)
                    for (int x = 0; x < c; x++)
                        words[static_cast<size_t>(y) * c + x] = vram[((b + y) & 511) * 1024 + ((a + x) & 1023)];
            }
            track_upload(a, b, c, d, words.empty() ? nullptr : words.data());
            break;
        }
        case 2: begin_upload(a, b, c, d); break;
        case 3: begin_copy(e, f, a, b, c, d); break;
        case 4: end_copy(); break;
        default: break;
    }
}

int hd_textures_residency_save(uint8_t** blob, uint64_t* size) { return gpu_hd_textures_residency_save(blob, size); }
int hd_textures_residency_load(const uint8_t* blob, uint64_t size) {
    return gpu_hd_textures_residency_load(blob, size);
}

void hd_textures_shutdown(void) {
    gpu_hd_textures_shutdown();
    drop_legacy();
}

bool hd_textures_configure(const HdTexturesConfig& config, std::string* error) {
    hd_textures_install_hooks();  // binds the GPU's VRAM unless a renderer bound its own
    gpu_hd_textures_set_synchronous_decode(config.synchronous_decode);
    g_synchronous = config.synchronous_decode;
    drop_legacy();
    if (!config.pack_root.empty()) {
        if (!folder_exists(config.pack_root, error)) {
            hd_textures_shutdown();
            return false;
        }
        char msg[512] = "";
        if (!gpu_hd_textures_configure(config.pack_root.c_str(), 1, 0, msg, sizeof msg)) {
            if (error) *error = "texture pack " + config.pack_root + ": " + msg;
            hd_textures_shutdown();
            return false;
        }
        g_folder = config.pack_root;
        ++g_configures;
    } else {
        gpu_hd_textures_shutdown();
    }
    if (!config.dump_dir.empty()) {
        g_dump_folder = config.dump_dir;
        if (!gpu_hd_textures_hash_pair_pack() && gpu_hd_textures_named_pack()) {
            gpu_hd_textures_set_dump_enabled(1);  // named-style dumps go to the pack's own folder
            return true;
        }
        std::error_code ec;
        fs::create_directories(config.dump_dir, ec);
        if (ec) {
            if (error) *error = "cannot create texture dump directory: " + ec.message();
            hd_textures_shutdown();
            return false;
        }
        g.dump_dir = config.dump_dir;
        g.dumping = true;
        if (!gpu_hd_textures_hash_pair_pack()) g.tracker = hd_texture_pack_create_tracker();
    }
    return true;
}

void hd_textures_reset_tracking(void) {
    gpu_hd_textures_reset_tracking();
    hd_texture_pack_reset_tracking(g.tracker);
    psx_record_reset(g_hd_draw);
}

const PsxStateRecord* hd_textures_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("hd_textures", g_hd_draw, PSX_STATE_CACHE),
        PSX_STATE_RECORD("hd_textures.configures", g_configures, PSX_STATE_SETTINGS),
        PSX_STATE_OBJECT("hd_textures.folder", g_folder, PSX_STATE_SETTINGS),
        PSX_STATE_OBJECT("hd_textures.dump_folder", g_dump_folder, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("hd_textures.synchronous", g_synchronous, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

const PsxStateRecord* hd_textures_glue_state_records(size_t* count) {
    // The dump folder and its tracker are configured for the session, and the console-colour
    // copies follow its pack; the machine's reset clears only the tracking inside.
    static const PsxStateRecord kRecords[] = {PSX_STATE_RECORD("hd_textures.glue", g, PSX_STATE_SESSION)};
    *count = 1;
    return kRecords;
}

bool hd_textures_configure_from_environment(std::string* error) {
    const char* root = std::getenv("AMBERTIDE_HD_TEXTURE_ROOT");
    const char* dump = std::getenv("AMBERTIDE_HD_TEXTURE_DUMP");
    const char* sync = std::getenv("AMBERTIDE_HD_TEXTURE_SYNC");
    HdTexturesConfig config{root ? root : "", dump ? dump : "", sync && std::strcmp(sync, "1") == 0};
    if (config.pack_root.empty() && config.dump_dir.empty()) return true;
    if (!hd_textures_configure(config, error)) return false;
    if (g.dumping) std::printf("ambertide: dumping textures to %s\n", config.dump_dir.c_str());
    std::fflush(stdout);
    return true;
}

HdTexturePack* hd_textures_pack(void) { return dump_pack(); }
NamedTexturePack* hd_textures_named_pack(void) {
    return gpu_hd_textures_hash_pair_pack() ? nullptr : gpu_hd_textures_named_pack();
}
uint64_t hd_textures_dumped_count(void) { return g.dumped_count; }
const std::string& hd_textures_dump_error(void) { return g.dump_error; }

void hd_textures_get_diag(HdTexturesDiag* out) {
    *out = HdTexturesDiag{};
    GpuHdTextureDiag d;
    gpu_hd_textures_get_diag(&d);
    out->root = *d.root ? d.root : g_folder;
    out->dump_dir = g.dumping ? g.dump_dir.string() : g_dump_folder;
    out->active = d.active || legacy_dumping();
    out->replacements = d.replacements;
    out->dump = d.dump || legacy_dumping();
    out->format = static_cast<int>(d.format);
    out->replacement_count = d.replacement_count;
    out->dumped_textures = d.dumped_textures + g.dumped_count;
    out->note = *d.diagnostic ? d.diagnostic : g.dump_error;
}

bool hd_textures_reconfigure(bool replacements, bool dump, std::string* error) {
    if (g_folder.empty()) {
        if (error) *error = "no texture pack folder";
        return false;
    }
    if (!replacements && !dump) {
        hd_textures_shutdown();
        return true;
    }
    hd_textures_install_hooks();
    gpu_hd_textures_set_synchronous_decode(g_synchronous);
    char msg[512] = "";
    if (gpu_hd_textures_configure(g_folder.c_str(), replacements, dump, msg, sizeof msg)) return true;
    if (error) *error = msg;
    return false;
}
