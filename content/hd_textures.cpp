#include "content/hd_textures.h"

#include "content/named_texture_pack.h"
#include "content/png_writer.h"
#include "gpu/gpu.h"
#include "gpu/gpu_hooks.h"
#include "platform/atomic_file.h"
#include "state/boot_state.h"

#include <chrono>
#include <cstring>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Converted {
    std::vector<uint16_t> texels;
    uint32_t width, height;
};
// The session: the loaded pack (either style, with its VRAM tracking on the heap), the dump
// folder and the converted pictures. Outside the machine's records: it owns containers and the
// pack's worker; the reset below clears the tracking it holds.
struct Session {
    HdTexturePack* pack = nullptr;
    NamedTexturePack* named = nullptr;  // a named-style pack, in place of a hash-pair-style one
    bool replacing = false;
    fs::path dump_dir;
    bool dumping = false;
    uint16_t* vram = nullptr;
    std::unordered_set<uint64_t> dumped;
    uint64_t dumped_count = 0;
    std::string dump_error;
    bool synchronous = false;
    std::unordered_map<uint64_t, Converted> converted;  // replacement pictures as console colours
};
// What the tracking holds between calls: a copy waiting for its end, the last draw's answer.
struct HdTexturesState {
    bool named_copy_pending = false;
    GpuHdReplacement current{};
};
Session g;
HdTexturesState g_hd;
uint64_t g_configures = 0;  // outlives sessions: every configure gets its own number
// Outlive sessions too: the folders last configured, for switching replacements and dumps again.
std::string g_folder, g_dump_folder;

int active() { return g.pack || g.named ? 1 : 0; }
int dump_enabled() { return g.dumping && g.dump_error.empty() ? 1 : 0; }
void reset_tracking() {
    hd_texture_pack_reset_tracking(g.pack);
    named_texture_pack_reset_tracking(g.named);
    g_hd.named_copy_pending = false;
}
void set_vram(uint16_t* vram) {
    g.vram = vram;
    reset_tracking();
}
void invalidate(int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return;
    if (w > 1024 || h > 512) {
        reset_tracking();
        return;
    }
    const uint32_t ux = static_cast<uint32_t>(x) & 1023, uy = static_cast<uint32_t>(y) & 511;
    hd_texture_pack_invalidate(g.pack, ux, uy, static_cast<uint32_t>(w), static_cast<uint32_t>(h));
    named_texture_pack_invalidate(g.named, ux, uy, static_cast<uint32_t>(w), static_cast<uint32_t>(h));
}
void track_upload(int x, int y, int w, int h, const uint16_t* pixels) {
    if (w <= 0 || h <= 0) return;
    const uint32_t ux = static_cast<uint32_t>(x) & 1023, uy = static_cast<uint32_t>(y) & 511;
    hd_texture_pack_track_upload(g.pack, ux, uy, static_cast<uint32_t>(w), static_cast<uint32_t>(h), pixels,
                                 static_cast<uint64_t>(w) * static_cast<uint64_t>(h), nullptr);
    named_texture_pack_track_upload(g.named, ux, uy, static_cast<uint32_t>(w), static_cast<uint32_t>(h), g.vram,
                                    g.vram ? HD_TEXTURE_VRAM_WORDS : 0);
}
void begin_upload(int x, int y, int w, int h) { invalidate(x, y, w, h); }
void begin_copy(int sx, int sy, int dx, int dy, int w, int h) {
    g_hd.named_copy_pending = false;
    if (w < 1 || w > 1024 || h < 1 || h > 512) {
        reset_tracking();
        return;
    }
    hd_texture_pack_invalidate(g.pack, static_cast<uint32_t>(dx) & 1023, static_cast<uint32_t>(dy) & 511,
                               static_cast<uint32_t>(w), static_cast<uint32_t>(h));
    if (!g.named) return;
    // The named style follows copied words; when it cannot, the destination is forgotten.
    g_hd.named_copy_pending =
        named_texture_pack_begin_copy(g.named, static_cast<uint32_t>(sx) & 1023, static_cast<uint32_t>(sy) & 511,
                                      static_cast<uint32_t>(dx) & 1023, static_cast<uint32_t>(dy) & 511,
                                      static_cast<uint32_t>(w), static_cast<uint32_t>(h), g.vram,
                                      g.vram ? HD_TEXTURE_VRAM_WORDS : 0) > 0;
    if (!g_hd.named_copy_pending)
        named_texture_pack_invalidate(g.named, static_cast<uint32_t>(dx) & 1023, static_cast<uint32_t>(dy) & 511,
                                      static_cast<uint32_t>(w), static_cast<uint32_t>(h));
}
void end_copy() {
    if (!g_hd.named_copy_pending) return;
    g_hd.named_copy_pending = false;
    named_texture_pack_end_copy(g.named, g.vram, HD_TEXTURE_VRAM_WORDS);
}

HdTextureDrawQuery draw_query(int texpage, int clut_x, int clut_y, const GpuHdUvRange* range) {
    return HdTextureDrawQuery{static_cast<uint16_t>((texpage & 15) * 64), static_cast<uint16_t>(((texpage >> 4) & 1) * 256),
                              static_cast<uint8_t>((texpage >> 7) & 3), static_cast<uint8_t>(range->u_min),
                              static_cast<uint8_t>(range->u_max), static_cast<uint8_t>(range->v_min),
                              static_cast<uint8_t>(range->v_max), static_cast<uint16_t>(clut_x),
                              static_cast<uint16_t>(clut_y), g.vram, HD_TEXTURE_VRAM_WORDS};
}

uint8_t expand5(uint32_t c) { return static_cast<uint8_t>((c & 31) << 3 | (c & 31) >> 2); }

// The whole upload as the draw's CLUT shows it; colour 0 is the console's transparent texel.
std::vector<uint8_t> upload_rgba(const uint16_t* words, uint32_t w, uint32_t h, uint8_t mode, uint32_t clut_x,
                                 uint32_t clut_y, uint32_t* out_w) {
    const uint32_t t = mode == 0 ? 4 : mode == 1 ? 2 : 1;
    *out_w = w * t;
    std::vector<uint8_t> rgba(static_cast<size_t>(*out_w) * h * 4);
    const uint16_t* clut_row = g.vram + (clut_y & 511) * 1024;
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

void observe_draw(int texpage, int clut_x, int clut_y, const GpuHdUvRange* range, uint32_t, int semi) {
    if (!dump_enabled() || !g.vram || !range) return;
    if (g.named) {
        // Named-style dumps go to the pack's own dumps folder.
        const HdTextureDrawQuery q = draw_query(texpage, clut_x, clut_y, range);
        char error[256] = "";
        const int r = named_texture_pack_dump_draw(g.named, &q, semi, error, sizeof error);
        if (r < 0) {
            g.dump_error = error;
            std::fprintf(stderr, "ambertide: %s; texture dumping stopped\n", error);
        }
        return;
    }
    HdTextureMatch m;
    if (hd_texture_pack_match_draw(g.pack, static_cast<uint32_t>(texpage), static_cast<uint32_t>(clut_x),
                                   static_cast<uint32_t>(clut_y), static_cast<uint8_t>(range->u_min),
                                   static_cast<uint8_t>(range->u_max), static_cast<uint8_t>(range->v_min),
                                   static_cast<uint8_t>(range->v_max), g.vram, HD_TEXTURE_VRAM_WORDS, &m) != 0)
        return;  // replaced already, ambiguous, or not a texture draw
    const uint8_t mode = static_cast<uint8_t>((texpage >> 7) & 3);
    const HdTextureDrawQuery q = draw_query(texpage, clut_x, clut_y, range);
    if (hd_texture_pack_find_upload(g.pack, &q, &m) != 1) return;
    const uint64_t key = static_cast<uint64_t>(m.hash) << 32 | m.clut;
    if (!g.dumped.insert(key).second) return;
    const uint16_t* words = nullptr;
    uint16_t w = 0, h = 0;
    if (!hd_texture_pack_upload_pixels(g.pack, m.upload_serial, &words, &w, &h)) return;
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

// Console colours of a decoded picture: clear pixels become the transparent colour 0, and opaque
// black keeps the mask bit so it is not taken for transparent.
std::vector<uint16_t> console_colours(const uint8_t* rgba, uint32_t w, uint32_t h) {
    std::vector<uint16_t> out(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < out.size(); i++) {
        const uint8_t* p = rgba + i * 4;
        if (p[3] < 128) continue;
        const uint16_t c = static_cast<uint16_t>(p[0] >> 3 | (p[1] >> 3) << 5 | (p[2] >> 3) << 10);
        out[i] = c ? c : 0x8000;
    }
    return out;
}

const GpuHdReplacement* named_replacement(int texpage, int clut_x, int clut_y, const GpuHdUvRange* range, int semi) {
    const HdTextureDrawQuery q = draw_query(texpage, clut_x, clut_y, range);
    NamedTextureMatch m;
    if (named_texture_pack_match_draw(g.named, &q, semi, &m) != 1) return nullptr;
    const uint64_t key = m.entry_id | 1ull << 63;  // apart from the hash-pair keys
    auto it = g.converted.find(key);
    if (it == g.converted.end()) {
        int r = named_texture_pack_request_decode(g.named, m.entry_id);
        if (r == 0 && g.synchronous) {
            named_texture_pack_wait_decodes(g.named);
            r = named_texture_pack_request_decode(g.named, m.entry_id);
        }
        HdTexturePixels px;
        if (r != 1 || named_texture_pack_acquire_decoded(g.named, m.entry_id, &px) != 1) return nullptr;
        it = g.converted.emplace(key, Converted{console_colours(px.pixels, px.width, px.height), px.width, px.height})
                 .first;
        named_texture_pixels_release(&px);
    }
    g_hd.current.u0 = m.region_x;
    g_hd.current.v0 = m.region_y;
    g_hd.current.w = m.region_width;
    g_hd.current.h = m.region_height;
    g_hd.current.img_w = static_cast<int>(it->second.width);
    g_hd.current.img_h = static_cast<int>(it->second.height);
    g_hd.current.texels = it->second.texels.data();
    return &g_hd.current;
}

const GpuHdReplacement* draw_replacement(int texpage, int clut_x, int clut_y, const GpuHdUvRange* range, int semi) {
    if (!g.replacing || !g.vram || !range) return nullptr;
    if (g.named) return named_replacement(texpage, clut_x, clut_y, range, semi);
    HdTextureMatch m;
    if (hd_texture_pack_match_draw(g.pack, static_cast<uint32_t>(texpage), static_cast<uint32_t>(clut_x),
                                   static_cast<uint32_t>(clut_y), static_cast<uint8_t>(range->u_min),
                                   static_cast<uint8_t>(range->u_max), static_cast<uint8_t>(range->v_min),
                                   static_cast<uint8_t>(range->v_max), g.vram, HD_TEXTURE_VRAM_WORDS, &m) != 1)
        return nullptr;
    const uint64_t key = static_cast<uint64_t>(m.hash) << 32 | m.clut;
    auto it = g.converted.find(key);
    if (it == g.converted.end()) {
        const uint8_t* rgba = nullptr;
        uint32_t w = 0, h = 0;
        if (g.synchronous) {
            if (hd_texture_pack_decoded(g.pack, m.hash, m.clut, &rgba, &w, &h) != 1) return nullptr;
            it = g.converted.emplace(key, Converted{console_colours(rgba, w, h), w, h}).first;
        } else {
            // The console's texels are drawn until the worker's decode lands.
            if (hd_texture_pack_request_decode(g.pack, m.hash, m.clut) != 1) return nullptr;
            HdTexturePixels px;
            if (hd_texture_pack_acquire_decoded(g.pack, m.hash, m.clut, &px) != 1) return nullptr;
            it = g.converted.emplace(key, Converted{console_colours(px.pixels, px.width, px.height), px.width, px.height})
                     .first;
            hd_texture_pixels_release(&px);
        }
    }
    const uint32_t w = it->second.width, h = it->second.height;
    const int mode = (texpage >> 7) & 3, t = mode == 0 ? 4 : mode == 1 ? 2 : 1;
    // The draw's first texel lies at (origin x * t + u_min % t, origin y) of the upload's picture.
    g_hd.current.u0 = range->u_min - (m.origin_x * t + range->u_min % t);
    g_hd.current.v0 = range->v_min - m.origin_y;
    g_hd.current.w = m.upload_width * t;
    g_hd.current.h = m.upload_height;
    g_hd.current.img_w = static_cast<int>(w);
    g_hd.current.img_h = static_cast<int>(h);
    g_hd.current.texels = it->second.texels.data();
    return &g_hd.current;
}

// A folder with "replacements" or "config.yaml", or the "replacements" folder itself.
bool named_style(const std::string& root) {
    std::error_code ec;
    const fs::path p(root);
    return fs::is_directory(p / "replacements", ec) || fs::is_regular_file(p / "config.yaml", ec) ||
           p.filename() == "replacements";
}

constexpr uint32_t kResidencyHeader = 16;
constexpr uint64_t kPreloadCap = 512ull << 20;

uint32_t vram_crc() { return hd_texture_crc32_words_le(g.vram, HD_TEXTURE_VRAM_WORDS); }

int state_capture(uint8_t** blob, size_t* size) {
    uint64_t n = 0;
    const int ok = hd_textures_residency_save(blob, &n);
    *size = static_cast<size_t>(n);
    return ok ? 1 : (*size = 0, 1);  // no tracking to keep is not a failed save
}
int state_restore(const uint8_t* blob, size_t size) { return hd_textures_residency_load(blob, size); }

}  // namespace

int hd_textures_residency_save(uint8_t** blob, uint64_t* size) {
    if (!blob) {
        if (size) *size = 0;
        return 0;
    }
    *blob = nullptr;
    if (!size) return 0;
    *size = 0;
    if (!g.pack || !g.vram) return 0;
    uint8_t* state = nullptr;
    uint64_t state_size = 0;
    if (!hd_texture_pack_tracking_state_save(g.pack, &state, &state_size)) return 0;
    auto* out = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(state_size + kResidencyHeader)));
    if (!out) {
        std::free(state);
        return 0;
    }
    const uint32_t head[4] = {0x52444850u /* "PHDR" */, 2, vram_crc(), hd_texture_pack_identity(g.pack)};
    for (int i = 0; i < 4; i++)
        for (int b = 0; b < 4; b++) out[4 * i + b] = static_cast<uint8_t>(head[i] >> (8 * b));
    std::memcpy(out + kResidencyHeader, state, static_cast<size_t>(state_size));
    std::free(state);
    *blob = out;
    *size = state_size + kResidencyHeader;
    return 1;
}

int hd_textures_residency_load(const uint8_t* blob, uint64_t size) {
    if (!blob || size < kResidencyHeader || !g.pack || !g.vram) return 0;
    auto word = [&](int i) {
        return static_cast<uint32_t>(blob[4 * i]) | static_cast<uint32_t>(blob[4 * i + 1]) << 8 |
               static_cast<uint32_t>(blob[4 * i + 2]) << 16 | static_cast<uint32_t>(blob[4 * i + 3]) << 24;
    };
    if (word(0) != 0x52444850u || word(1) != 2 || word(3) != hd_texture_pack_identity(g.pack) || word(2) != vram_crc())
        return 0;
    if (!hd_texture_pack_tracking_state_check(blob + kResidencyHeader, size - kResidencyHeader)) return 0;
    return hd_texture_pack_tracking_state_load(g.pack, blob + kResidencyHeader, size - kResidencyHeader);
}

void hd_textures_shutdown(void) {
    boot_state_set_content_hooks(nullptr);
    gpu_set_content_hooks(nullptr);
    hd_texture_pack_destroy(g.pack);
    named_texture_pack_destroy(g.named);  // writes its pending dumps first
    g = Session{};
}

namespace {

// A reload keeps what the game has in VRAM: the old packs' tracking moves to the new ones.
void carry_tracking(HdTexturePack* old_pack, const NamedTexturePack* old_named) {
    if (g.named && old_named && !named_texture_pack_copy_tracking(g.named, old_named))
        std::fprintf(stderr, "ambertide: Could not carry named-style texture-upload tracking over the reload.\n");
    if (!g.pack || !old_pack) return;
    uint8_t* blob = nullptr;
    uint64_t size = 0;
    if (!hd_texture_pack_tracking_state_save(old_pack, &blob, &size)) {
        std::fprintf(stderr, "ambertide: Could not save hash-pair texture-upload tracking during reload.\n");
        return;
    }
    if (!hd_texture_pack_tracking_state_load(g.pack, blob, size))
        std::fprintf(stderr, "ambertide: Could not restore hash-pair texture-upload tracking during reload.\n");
    std::free(blob);
}

bool configure(const HdTexturesConfig& config, std::string* error) {
    g.vram = gpu_get_vram();
    if (!config.pack_root.empty()) {
        char msg[512];
        const int made = named_style(config.pack_root)
                             ? named_texture_pack_create(config.pack_root.c_str(), &g.named, msg, sizeof msg)
                             : hd_texture_pack_create(config.pack_root.c_str(), &g.pack, msg, sizeof msg);
        if (!made) {
            if (error) *error = std::string("texture pack ") + config.pack_root + ": " + msg;
            return false;
        }
        g.replacing = true;
        g_configures++;
        g.synchronous = config.synchronous_decode;
        // Most images are ready before the first frame that needs them; the rest decode on demand.
        const auto start = std::chrono::steady_clock::now();
        HdTexturePreloadStats st{};
        const int r = g.named ? named_texture_pack_preload(g.named, kPreloadCap, 4, &st)
                              : hd_texture_pack_preload(g.pack, kPreloadCap, 4, &st);
        const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                   start).count();
        if (st.total > 0 || r < 0)
            std::printf("ambertide: texture pack: preloaded %u/%u images (%.1f MiB) in %lld ms%s; %u over the %u MiB "
                        "preload cap, %u failed (%u worker errors); the rest decode on demand\n",
                        st.preloaded, st.total, static_cast<double>(st.bytes) / 1048576.0, ms,
                        r < 0 ? " (preload error)" : r == 1 ? " (complete)" : " (partial)", st.over_cap,
                        static_cast<unsigned>(kPreloadCap >> 20), st.failed, st.worker_errors);
    }
    if (!config.dump_dir.empty()) {
        std::error_code ec;
        fs::create_directories(config.dump_dir, ec);
        if (ec) {
            if (error) *error = "cannot create texture dump directory: " + ec.message();
            hd_textures_shutdown();
            return false;
        }
        g.dump_dir = config.dump_dir;
        g.dumping = true;
        if (!g.pack && !g.named) g.pack = hd_texture_pack_create_tracker();
    }
    if (!g.pack && !g.named) return true;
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
    gpu_set_content_hooks(&h);
    BootStateContentHooks sh{state_capture, state_restore};
    boot_state_set_content_hooks(&sh);
    return true;
}

}  // namespace

bool hd_textures_configure(const HdTexturesConfig& config, std::string* error) {
    HdTexturePack* old_pack = g.pack;
    NamedTexturePack* old_named = g.named;
    g.pack = nullptr;
    g.named = nullptr;
    hd_textures_shutdown();
    const bool ok = configure(config, error);
    if (ok) {
        carry_tracking(old_pack, old_named);
        if (!config.pack_root.empty()) g_folder = config.pack_root;
        if (!config.dump_dir.empty()) g_dump_folder = config.dump_dir;
    }
    hd_texture_pack_destroy(old_pack);
    named_texture_pack_destroy(old_named);
    return ok;
}

void hd_textures_reset_tracking(void) {
    reset_tracking();
    psx_record_reset(g_hd);
}

const PsxStateRecord* hd_textures_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("hd_textures", g_hd, PSX_STATE_CACHE),
        PSX_STATE_RECORD("hd_textures.configures", g_configures, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

bool hd_textures_configure_from_environment(std::string* error) {
    const char* root = std::getenv("AMBERTIDE_HD_TEXTURE_ROOT");
    const char* dump = std::getenv("AMBERTIDE_HD_TEXTURE_DUMP");
    const char* sync = std::getenv("AMBERTIDE_HD_TEXTURE_SYNC");
    HdTexturesConfig config{root ? root : "", dump ? dump : "", sync && std::strcmp(sync, "1") == 0};
    if (config.pack_root.empty() && config.dump_dir.empty()) return true;
    if (!hd_textures_configure(config, error)) return false;
    HdTexturePackInfo info;
    hd_texture_pack_get_info(hd_textures_pack(), &info);
    if (g.named) {
        NamedTexturePackInfo named;
        named_texture_pack_get_info(g.named, &named);
        std::printf("ambertide: texture pack %s: %llu replacements, %llu ambiguous, %llu files ignored%s%s\n",
                    named.root, static_cast<unsigned long long>(named.replacements),
                    static_cast<unsigned long long>(named.ambiguous), static_cast<unsigned long long>(named.ignored),
                    *named.notes ? ": " : "", named.notes);
    } else if (!config.pack_root.empty())
        std::printf("ambertide: texture pack %s: %llu replacements, %llu ambiguous, %llu aliases\n", info.root,
                    static_cast<unsigned long long>(info.replacements), static_cast<unsigned long long>(info.ambiguous),
                    static_cast<unsigned long long>(info.aliases));
    if (!config.dump_dir.empty()) std::printf("ambertide: dumping textures to %s\n", config.dump_dir.c_str());
    std::fflush(stdout);
    return true;
}

HdTexturePack* hd_textures_pack(void) { return g.pack; }
uint64_t hd_textures_replacing_generation(void) { return g.replacing ? g_configures : 0; }
NamedTexturePack* hd_textures_named_pack(void) { return g.named; }
uint64_t hd_textures_dumped_count(void) { return g.dumped_count; }
const std::string& hd_textures_dump_error(void) { return g.dump_error; }

void hd_textures_get_diag(HdTexturesDiag* out) {
    *out = HdTexturesDiag{};
    out->root = g_folder;
    out->dump_dir = g.dumping ? g.dump_dir.string() : g_dump_folder;
    out->active = active() != 0;
    out->replacements = g.replacing;
    out->dump = dump_enabled() != 0;
    out->format = g.named ? 2 : g.replacing ? 1 : 0;
    if (g.named) {
        NamedTexturePackInfo info;
        named_texture_pack_get_info(g.named, &info);
        out->replacement_count = info.replacements;
    } else if (g.replacing && g.pack) {
        HdTexturePackInfo info;
        hd_texture_pack_get_info(g.pack, &info);
        out->replacement_count = info.replacements;
    }
    out->dumped_textures = g.dumped_count;
    out->note = g.dump_error;
}

bool hd_textures_reconfigure(bool replacements, bool dump, std::string* error) {
    if (g_folder.empty()) {
        if (error) *error = "no texture pack folder";
        return false;
    }
    const std::string dumps = g_dump_folder.empty() ? (fs::path(g_folder) / "dumps").string() : g_dump_folder;
    const HdTexturesConfig config{replacements ? g_folder : "", dump ? dumps : "", g.synchronous};
    if (!replacements && !dump) {
        hd_textures_shutdown();
        return true;
    }
    return hd_textures_configure(config, error);
}
