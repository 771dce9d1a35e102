// The HD texture session (see the header): configure, reload, shutdown, the dump switch and the
// diagnostics. The draw lookups and compositions live in gpu_hd_textures_draw.cpp and the VRAM
// tracking and residency blob in gpu_hd_textures_tracking.cpp; all three share the file-level
// state of gpu_hd_textures_internal.h. The renderer is reached only through the hook table it
// fills, since it sits above this folder.
#include "content/gpu_hd_textures.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>

#include "content/gpu_hd_textures_internal.h"
#include "content/hd_texture_pack.h"
#include "content/named_texture_pack.h"

namespace fs = std::filesystem;

namespace hdtex {

// Process-wide state behind the functions below. A null session means no pack is open. The
// renderer hooks, the generation, the VRAM pointer and the synchronous and suppress switches sit
// beside the session, so they outlive any one pack.
HdState g_hd;

// Cuts the text to fit and still terminates it; a null buffer or a zero size is a no-op, so
// callers may pass an optional error buffer straight through.
void put_text(char* buffer, uint64_t size, const std::string& text) {
    if (buffer && size) std::snprintf(buffer, static_cast<size_t>(size), "%s", text.c_str());
}

// Takes null, so callers hand over the previous session without testing it. The packs go before
// the struct that holds their handles.
void destroy_session(GpuHdTextureSession* s) {
    if (!s) return;
    hd_texture_pack_destroy(s->hash_pair_pack);
    named_texture_pack_destroy(s->named_pack);  // writes its pending dumps first
    delete s;
}

// Each hook is optional: with none registered these three helpers do nothing, and sessions still
// open and close.
void renderer_sync(const char* reason) {
    if (g_hd.renderer.render_thread_sync) g_hd.renderer.render_thread_sync(reason);
}
void renderer_clear() {
    if (g_hd.renderer.clear_cache) g_hd.renderer.clear_cache();
}
void renderer_mode(int on) {
    if (g_hd.renderer.set_mode) g_hd.renderer.set_mode(on);
}

}  // namespace hdtex

using namespace hdtex;

namespace {

// 512 MiB (536,870,912 bytes), one budget shared by both packs rather than a limit for each.
constexpr uint64_t kPreloadCap = 512ull << 20;

// The last component of a folder text, trailing separators ignored.
std::string last_component(const fs::path& p) {
    // A path ending in a separator has an empty filename, so "packs/GAME/" steps up to
    // "packs/GAME" and yields "GAME". The root test ends the loop on a path such as "/", which is
    // its own parent.
    fs::path q = p;
    while (!q.empty() && q.filename().empty() && q.has_parent_path() && q != q.root_path()) q = q.parent_path();
    return q.filename().string();
}

// The error_code overload does not throw for a path that can't be examined; that case simply
// counts as absent.
bool exists_quietly(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// The length test comes first, since the unsigned subtraction would wrap for a text shorter than
// the suffix.
bool ends_with(const std::string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// Fills the named pack first and gives the hash-pair pack what remains of the budget. A negative
// result reads as an error, 1 as complete, anything else as partial; `rh` starts at 1 so that a
// folder without a hash-pair pack can still report complete.
void preload(GpuHdTextureSession* s) {
    const auto start = std::chrono::steady_clock::now();
    NamedTexturePreloadStats named{};
    const int rn = named_texture_pack_preload(s->named_pack, kPreloadCap, 4, &named);
    HdTexturePreloadStats hp{};
    int rh = 1;
    if (s->hash_pair_pack) {
        // If the named pack took 200 MiB, 312 MiB are left. The test keeps the unsigned
        // subtraction from wrapping once the cap is reached.
        const uint64_t left = named.bytes >= kPreloadCap ? 0 : kPreloadCap - named.bytes;
        rh = hd_texture_pack_preload(s->hash_pair_pack, left, 4, &hp);
    }
    const long long ms =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count() /
        1000000;
    const uint32_t total = named.total + hp.total;
    // Stays silent when there was nothing to load, but an error is still printed with a total of
    // zero.
    if (total == 0 && rn >= 0 && rh >= 0) return;
    const char* suffix = rn < 0 || rh < 0 ? " (preload error)" : rn == 1 && rh == 1 ? " (complete)" : " (partial)";
    std::printf("ambertide: texture pack: preloaded %d/%d images (%.1f MiB) in %lld ms%s; %d over the %u MiB preload "
                "cap, %d failed (%d worker errors); the rest decode on demand\n",
                static_cast<int>(named.preloaded + hp.preloaded), static_cast<int>(total),
                static_cast<double>(named.bytes + hp.bytes) / 1048576.0, ms, suffix,
                static_cast<int>(named.over_cap + hp.over_cap), static_cast<unsigned>(kPreloadCap >> 20),
                static_cast<int>(named.failed + hp.failed), static_cast<int>(named.worker_errors + hp.worker_errors));
    std::fflush(stdout);
}

// Carries the old session's tracking into the new one (a reload of the same folder). The text of
// a failure, else empty.
std::string carry_tracking(GpuHdTextureSession* old_s, GpuHdTextureSession* s) {
    // The destination is the first argument: the new pack receives the old pack's tracking.
    if (!named_texture_pack_copy_tracking(s->named_pack, old_s->named_pack))
        return "Could not preserve texture-upload tracking during reload.";
    // Hash-pair tracking needs a pack on both sides; otherwise the named copy above is all there
    // is to carry, which counts as success.
    if (!old_s->hash_pair_pack || !s->hash_pair_pack) return "";
    uint8_t* blob = nullptr;
    uint64_t size = 0;
    if (!hd_texture_pack_tracking_state_save(old_s->hash_pair_pack, &blob, &size))
        return "Could not save hash-pair texture-upload tracking during reload.";
    const int ok = hd_texture_pack_tracking_state_load(s->hash_pair_pack, blob, size);
    // The save hands over a heap block that this function must free, so it is released before the
    // load result is looked at.
    std::free(blob);
    if (!ok) return "Could not restore hash-pair texture-upload tracking during reload.";
    s->restage_list = old_s->restage_list;
    return "";
}

// Steps 3 to 11 of configure; throws file-system errors. The new session on success, else null
// with the text in `why`.
GpuHdTextureSession* build_and_install(const std::string& folder, bool replacing, bool dumping, char* error, uint64_t error_size,
                           std::string& why) {
    // The new session is built completely beside the old one, and g_hd.session changes only at the
    // end. A failure at any earlier step therefore leaves the old session installed.
    auto* s = new GpuHdTextureSession;
    s->folder = folder;
    s->replacing = replacing;
    s->dumping = dumping;
    struct Guard {
        // Holds a reference to the pointer, not a copy, so setting `s` to null later disarms it.
        // Until then each early return and each exception destroys the half-built session.
        GpuHdTextureSession*& s;
        ~Guard() { destroy_session(s); }
    } guard{s};
    const fs::path path = fs::path(folder);
    // Decides whether a hash-pair pack that fails to open is fatal. A Hashes.ini in the folder or
    // its parent, or a folder name such as "GAME-texture-replacements", marks it as meant for that
    // format.
    const bool required = exists_quietly(path / "Hashes.ini") || exists_quietly(path.parent_path() / "Hashes.ini") ||
                          ends_with(last_component(path), "-texture-replacements");
    if (required) {
        if (!hd_texture_pack_create(folder.c_str(), &s->hash_pair_pack, error, error_size)) {
            // Copied out because configure later writes `why` back into this same buffer.
            why = error && error_size ? error : "";
            return nullptr;
        }
    } else {
        // Failing here is normal for a folder of named textures, so the message goes to a scratch
        // buffer and the null handle selects the named-only path.
        char ignored[256] = "";
        if (!hd_texture_pack_create(folder.c_str(), &s->hash_pair_pack, ignored, sizeof ignored)) s->hash_pair_pack = nullptr;
    }
    if (!s->hash_pair_pack) {
        // Given ".../GAME/replacements", the root is GAME, so dumps lands beside replacements
        // instead of inside it. Existing directories are left alone; a failure throws and is
        // caught in configure.
        const fs::path root = last_component(path) == "replacements" ? path.parent_path() : path;
        fs::create_directories(root / "replacements");
        fs::create_directories(root / "dumps");
    }
    // Opened even when a hash-pair pack exists: later code uses named_pack without a null test.
    if (!named_texture_pack_create(folder.c_str(), &s->named_pack, error, error_size)) {
        why = error && error_size ? error : "";
        return nullptr;
    }
    if (replacing) preload(s);
    GpuHdTextureSession* old_s = g_hd.session;
    if (old_s) {
        renderer_clear();
        char text[256] = "";
        // The old pack's dumps must be written before it can be replaced. On failure the switch is
        // abandoned and the text is also kept on the old session, where the diagnostics show it.
        if (named_texture_pack_flush_dumps(old_s->named_pack, text, sizeof text) < 0) {
            old_s->error_text = text;
            why = text;
            return nullptr;
        }
        // Tracking carries over only from a session that was active on the same folder. The texts
        // are compared exactly, so "pack" and "pack/" count as different folders.
        if ((old_s->replacing || old_s->dumping) && old_s->folder == folder) {
            why = carry_tracking(old_s, s);
            if (!why.empty()) return nullptr;
        }
    }
    // No step from here on reports a failure. The old session is destroyed last, once g_hd.session
    // no longer points to it.
    renderer_mode(replacing || dumping ? 1 : 0);
    renderer_clear();
    GpuHdTextureSession* installed = s;
    s = nullptr;  // the guard no longer owns it
    g_hd.session = installed;
    destroy_session(old_s);
    return installed;
}

// Replacement and ambiguous counts come from the hash-pair pack when there is one; the ignored
// count and the notes come from the named pack either way.
void report(const GpuHdTextureSession* s) {
    NamedTexturePackInfo named;
    named_texture_pack_get_info(s->named_pack, &named);
    uint64_t replacements = named.replacements, ambiguous = named.ambiguous;
    if (s->hash_pair_pack) {
        HdTexturePackInfo info;
        hd_texture_pack_get_info(s->hash_pair_pack, &info);
        replacements = info.replacements;
        ambiguous = info.ambiguous;
    }
    std::printf("ambertide: texture pack '%s': %zu replacements, %zu ambiguous, %zu ignored\n", s->folder.c_str(),
                static_cast<size_t>(replacements), static_cast<size_t>(ambiguous), static_cast<size_t>(named.ignored));
    std::fflush(stdout);
    if (named.notes && *named.notes) std::fprintf(stderr, "ambertide: texture pack: %s\n", named.notes);
}

}  // namespace

extern "C" {

void gpu_hd_textures_set_renderer(const GpuHdRendererHooks* hooks) {
    // The table is copied, so the caller's need not outlive the call; null unregisters the hooks.
    g_hd.renderer = hooks ? *hooks : GpuHdRendererHooks{};
}

// Returns 1 on success, or 0 with the reason in `error`. An empty folder with both switches off
// means shut down, and with either on it is an error. A folder with both off still opens a
// session, though an inactive one. Exceptions are turned into text so that none crosses the C
// interface.
int gpu_hd_textures_configure(const char* folder, int replacements, int dump, char* error, uint64_t error_size) {
    if (error && error_size) error[0] = 0;
    if (!folder || !*folder) {
        if (replacements || dump) {
            put_text(error, error_size, "Select an external texture-pack directory.");
            return 0;
        }
        gpu_hd_textures_shutdown();
        return 1;
    }
    try {
        std::string why;
        const GpuHdTextureSession* s = build_and_install(folder, replacements != 0, dump != 0, error, error_size, why);
        if (!s) {
            put_text(error, error_size, why);
            return 0;
        }
        // Advances only after a successful install, so a holder of pack pointers can compare
        // generations to see that they were replaced.
        ++g_hd.generation;
        report(s);
        return 1;
    } catch (const std::exception& e) {
        put_text(error, error_size, e.what());
        return 0;
    }
}

int gpu_hd_textures_reload(char* error, uint64_t error_size) {
    if (error && error_size) error[0] = 0;
    if (!g_hd.session) {
        put_text(error, error_size, "No texture-pack session is active.");
        return 0;
    }
    // A local copy, because a successful configure deletes the current session together with its
    // folder text.
    const std::string folder = g_hd.session->folder;
    return gpu_hd_textures_configure(folder.c_str(), g_hd.session->replacing, g_hd.session->dumping, error,
                                     error_size);
}

// The renderer leaves the mode and drops its cache while the packs still exist, and the global
// pointer is cleared before they are destroyed. The generation advances even if no session was
// open.
void gpu_hd_textures_shutdown(void) {
    renderer_mode(0);
    renderer_clear();
    GpuHdTextureSession* old_s = g_hd.session;
    g_hd.session = nullptr;
    destroy_session(old_s);
    ++g_hd.generation;
}

void gpu_hd_textures_set_dump_enabled(int on) {
    GpuHdTextureSession* s = g_hd.session;
    if (!s || s->dumping == (on != 0)) return;
    // Waits for the render thread before the tracking, the dumps or the flags are touched.
    renderer_sync("hd_set_dump");
    int mode = 1;
    if (on) {
        // Nothing was tracked while the session was inactive.
        if (!s->replacing) gpu_hd_textures_reset_tracking();
    } else {
        char text[256] = "";
        // If the flush fails, `dumping` stays true, so a later call to switch it off passes the
        // early test and tries again.
        if (named_texture_pack_flush_dumps(s->named_pack, text, sizeof text) < 0) {
            s->error_text = text;
            s->dump_failed = true;
            return;
        }
        // Switching dumps off keeps the renderer's mode on while replacements still need it.
        mode = s->replacing ? 1 : 0;
    }
    renderer_mode(mode);
    s->dumping = on != 0;
    s->dump_failed = false;
}

void gpu_hd_textures_get_diag(GpuHdTextureDiag* out) {
    if (!out) return;
    *out = GpuHdTextureDiag{};
    GpuHdTextureSession* s = g_hd.session;
    if (!s) {
        out->root = "";
        out->diagnostic = "";
        return;
    }
    renderer_sync("hd_diag");
    *out = s->counters;
    // Filled in after the counters, since that assignment overwrites the whole struct. The root
    // text belongs to the session and is valid only as long as it is.
    out->root = s->folder.c_str();
    out->active = s->replacing || s->dumping;
    out->replacements = s->replacing;
    out->dump = s->dumping && !s->dump_failed;
    out->format = s->hash_pair_pack ? 1 : 2;
    NamedTexturePackInfo info;
    named_texture_pack_get_info(s->named_pack, &info);
    out->dumped_textures = info.dumps_queued;
    out->pending_dump_sources = info.pending_dump_sources;
    out->decoded_images = info.decoded_images;
    out->decode_evictions = info.decode_evictions;
    out->decoded_bytes = info.decoded_bytes;
    out->replacement_count = info.replacements;
    if (s->hash_pair_pack) {
        HdTexturePackInfo hp;
        hd_texture_pack_get_info(s->hash_pair_pack, &hp);
        out->replacement_count = hp.replacements;
    }
    std::string text = info.notes ? info.notes : "";
    // Notes "a" and error "b" give "a; b"; the separator is left out when there are no notes.
    if (!s->error_text.empty()) text += (text.empty() ? "" : "; ") + s->error_text;
    // A text is added only when it differs from the last one, so repeated polling does not grow
    // the list. The list owns the text that is returned.
    if (s->diagnostic_texts.empty() || s->diagnostic_texts.back() != text) s->diagnostic_texts.push_back(text);
    out->diagnostic = s->diagnostic_texts.back().c_str();
}

int gpu_hd_textures_replacements_enabled(void) { return g_hd.session && g_hd.session->replacing ? 1 : 0; }
int gpu_hd_textures_dump_enabled(void) { return g_hd.session && g_hd.session->dumping ? 1 : 0; }
int gpu_hd_textures_active(void) {
    return g_hd.session && (g_hd.session->replacing || g_hd.session->dumping) ? 1 : 0;
}
void gpu_hd_textures_bind_vram(uint16_t* vram) { g_hd.native_vram = vram; }
void gpu_hd_textures_suppress_dumps(int on) { g_hd.dumps_suppressed = on != 0; }
void gpu_hd_textures_note_applied(void) {
    if (g_hd.session) ++g_hd.session->counters.applied_draws;
}
void gpu_hd_textures_note_gl_cache(int evicted) {
    if (!g_hd.session) return;
    if (evicted) ++g_hd.session->counters.gl_evictions;
    else ++g_hd.session->counters.gl_uploads;
}
unsigned gpu_hd_textures_debug_uploads_at(int x, int y, char* text, size_t size) {
    if (text && size) text[0] = 0;
    // Negative coordinates are rejected before the casts, where -1 would become 4,294,967,295.
    if (!g_hd.session || x < 0 || y < 0) return 0;
    // The tracking changes on the render thread while it records: hold it for the read.
    renderer_sync("hd_uploads");
    return static_cast<unsigned>(hd_texture_pack_debug_uploads_at(g_hd.session->hash_pair_pack, static_cast<uint32_t>(x),
                                                                  static_cast<uint32_t>(y), text, size));
}
void gpu_hd_textures_set_synchronous_decode(int on) { g_hd.synchronous = on != 0; }
uint64_t gpu_hd_textures_generation(void) { return g_hd.generation; }

}  // extern "C"

// Null without a session and also when the folder opened as named textures only. The pointer lasts
// until the next successful configure or shutdown.
HdTexturePack* gpu_hd_textures_hash_pair_pack(void) { return g_hd.session ? g_hd.session->hash_pair_pack : nullptr; }
NamedTexturePack* gpu_hd_textures_named_pack(void) { return g_hd.session ? g_hd.session->named_pack : nullptr; }
const uint16_t* gpu_hd_textures_vram(void) { return g_hd.native_vram; }
// Gives an empty text, not null, when no session is open.
const char* gpu_hd_textures_folder(void) { return g_hd.session ? g_hd.session->folder.c_str() : ""; }
uint64_t gpu_hd_textures_restage_count(void) { return g_hd.session ? g_hd.session->restage_list.size() : 0; }

const PsxStateRecord* gpu_hd_textures_state_records(size_t* count) {
    // The open pack session and the serials naming what renderers cache: a reset keeps them.
    static const PsxStateRecord kRecords[] = {PSX_STATE_RECORD("hd_texture_session", hdtex::g_hd, PSX_STATE_SESSION)};
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
