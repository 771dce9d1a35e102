// Host side of replays (see the header).
#include "host/replay/replay_host.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "cdrom/cdrom.h"
#include "cdrom/disc_identity.h"
#include "config/user_settings.h"
#include "core/crc32.h"
#include "core/memory.h"
#include "core/netplay_probe.h"
#include "core/psx_cycles.h"
#include "core/psx_sha256.h"
#include "core/psx_video_timing.h"
#include "core/state_contents.h"
#include "diag/crash_trace.h"
#include "exec/bios_hle.h"
#include "exec/idle_skip.h"
#include "exec/overlay_loader.h"
#include "exec/scheduler.h"
#include "gpu/gpu_render.h"
#include "host/cards/memcard.h"
#include "host/disc/disc_select.h"
#include "host/disc/disc_tray.h"
#include "host/input/pad_sampling.h"
#include "host/osd/host_osd.h"
#include "host/video/frame_pacing.h"
#include "host/video/live_video.h"
#include "mods/mod_runtime.h"
#include "platform/host_time.h"
#include "sio/sio.h"
#include "state/disc_digest_cache.h"
#include "state/input_route_session.h"
#include "state/replay_digest.h"
#include "state/replay_session.h"
#include "state/replay_settings.h"
#include "state/rewind.h"
#include "state/rollback_selfcheck.h"
#include "state/savestate.h"

namespace {

using namespace psx;

struct Identity {
    const CPUState* cpu = nullptr;
    std::string disc_path, serial, bios_stem;
    bool digest_cached = false;
    int digest_kind = 0;
    uint8_t digest[32] = {};
    std::string saved_settings;
    // What ties a replay to a build: the running executable's SHA-256 and the BIOS file's CRC-32,
    // each set only when its file was read to the end; hashed once a process.
    std::string bios_file, exe_sha256;
    uint32_t bios_crc32 = 0;
    bool bios_crc_ok = false, product_hashed = false;
};
Identity s_id;
// Guards s_id's disc and digest: the prefetch thread hashes the disc while the emulation thread
// may ask for an identity, which then waits for it.
std::mutex s_id_mutex;
std::thread s_prefetch;

// Caller holds s_id_mutex.
void product_hash_locked() {
    if (s_id.product_hashed) return;
    s_id.product_hashed = true;
    uint8_t d[32];
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec && psx_sha256_file(exe, d) == PSX_FILE_HASH_OK) s_id.exe_sha256 = sha256_hex(d);
    if (s_id.bios_file.empty()) return;
    std::ifstream f(s_id.bios_file, std::ios::binary);
    if (!f) return;
    std::vector<char> buf(1u << 20);
    uint32_t crc = 0xFFFFFFFFu;
    while (f) {
        f.read(buf.data(), (std::streamsize)buf.size());
        crc = crc32_update(crc, buf.data(), (uint64_t)f.gcount());
    }
    s_id.bios_crc_ok = f.eof();
    if (s_id.bios_crc_ok) s_id.bios_crc32 = ~crc;
}

// Caller holds s_id_mutex. Computes the mounted disc's digest unless one is held; true when one
// is held afterwards. `err`, when given, receives the digest's error text (null on success).
bool replay_identity_prefetch_disc_digest(const char** err = nullptr) {
    if (err) *err = nullptr;
    if (s_id.digest_cached) return true;
    const char* e = disc_digest_path(s_id.disc_path, &s_id.digest_kind, s_id.digest, true);
    if (err) *err = e;
    s_id.digest_cached = e == nullptr;
    return s_id.digest_cached;
}

void prefetch_join() {
    if (s_prefetch.joinable()) s_prefetch.join();
}

// Hashes the mounted disc ahead of the first recording, so starting one does not stall on a
// large image. A cancelled or failed digest leaves nothing cached.
void replay_digest_prefetch_start() {
    static bool registered = false;
    prefetch_join();
    if (!registered) registered = true, std::atexit(replay_digest_thread_join);
    s_prefetch = std::thread([] {
        std::lock_guard<std::mutex> lock(s_id_mutex);
        product_hash_locked();
        if (!s_id.disc_path.empty()) replay_identity_prefetch_disc_digest();
    });
}

// The player's cards while a power-on replay plays with its own.
bool s_cards_swapped = false;

int cards_capture(uint8_t* dst, uint32_t* absent) {
    if (!memcard_replay_supported()) return 0;
    *absent = 0;
    for (int slot = 0; slot < 2; ++slot)
        if (memcard_export_raw(slot, dst + (size_t)slot * kReplayCardBytes) != 0) *absent |= 1u << slot;
    return 1;
}

int cards_install(const uint8_t* images, uint32_t mask) {
    if (memcard_replay_begin(images, mask) != 0) return 0;
    s_cards_swapped = true;
    return 1;
}

// Switches read once a session (replay_host_start): the first character '1' turns them on.
struct Switches {
    bool no_pin = false, digest_parts = false;
    bool load_slot = false;        // PSX_LOAD_SLOT set: the session starts from a slot, not power-on
    unsigned long input_seed = 0;  // PSX_REPLAY_TEST_INPUT_SEED, base 10; 0 off
    bool input_seed_set = false;   // set and not empty
};
Switches s_sw;

bool first_is_1(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] == '1';
}

// Compiled code switched off (tier hold of holder 0) from the anchor, the anchor's load or the
// power-on start of a replay while it runs: the modules one machine has compiled and another has
// not cannot make the replay diverge.
bool s_pinned = false;
bool pin() {
    if (s_sw.no_pin || s_pinned) return true;
    s_pinned = overlay_loader_tier_hold(0) != 0;
    return s_pinned;
}
void unpin() {
    if (!s_pinned) return;
    overlay_loader_tier_release(0);
    s_pinned = false;
}

// Microseconds per boundary (shifted left 8, or-ed with the session state) and guest cycles
// (shifted left 1, or-ed with PAL), written at exit to PSX_REPLAY_FRAME_TIMES.
struct FrameTimes {
    std::string path;
    std::vector<uint64_t> times, cycles;
    std::chrono::steady_clock::time_point last{};
    uint64_t last_cycles = 0;
    bool started = false;
};
FrameTimes s_ft;

// The scripted test pattern of a seeded recording: one direction and one face button held on
// some eight-frame spans, nothing on the others.
struct SeededInput {
    uint32_t seed = 0;
    uint32_t counter = 0;
    uint16_t word = 0xFFFF;
};
SeededInput s_seeded;

uint16_t seeded_word() {
    SeededInput& s = s_seeded;
    if (s.counter++ % 8 == 0) {
        s.seed = s.seed * 1664525u + 1013904223u;
        s.word = 0xFFFF;
        if (s.seed & (1u << 20))
            s.word = (uint16_t)~((1u << (4 + ((s.seed >> 28) & 3))) | (1u << (12 + ((s.seed >> 24) & 3))));
    }
    return s.word;
}

// What the replay driver keeps from one frame boundary to the next.
struct ReplayFrameHost {
    bool initialised = false, exit_at_end = false;
    bool fast = false, fast_latched = false;  // fast playback, and whether it holds the latch now
    int latch_before = 0;                      // the player's latch while fast playback holds it
    std::string play, record, verdict;
    long long record_at = -1, record_frames = 0, frames_recorded = 0, vblank = 0;
    int last_state = 0;
    bool scripted = false;  // a record file was given, or a power-on recording by switch
    void reset() { *this = ReplayFrameHost(); }
};
ReplayFrameHost s_replay_frame_host;

int host_identity(ReplayIdentity* id, std::string* reason) {
    std::lock_guard<std::mutex> lock(s_id_mutex);
    if (s_id.serial.empty() || s_id.bios_stem.empty()) {
        *reason = "a disc with a boot serial and a BIOS file are required";
        return 0;
    }
    if (const char* err = nullptr; !replay_identity_prefetch_disc_digest(&err)) return *reason = err, 0;
    id->present = true;
    id->revision = replay_build_revision();
    id->serial = s_id.serial;
    id->bios_stem = s_id.bios_stem;
    id->boot_mode = route_boot_mode_name(psx_bios_hle_enabled(), psx_bios_hle_boot_skip_enabled());
    id->digest_kind = (uint32_t)s_id.digest_kind;
    std::memcpy(id->digest, s_id.digest, 32);
    return 1;
}

}  // namespace

// RAM as the replay's digests read it: with the game-entry low-RAM view its first 16 bytes are the
// kept copy, so the storage itself cannot serve.
const uint8_t* replay_host_ram() {
    const uint8_t* ram = memory_get_ram_ptr();
    const uint8_t* low = memory_low_ram_view();
    if (low == ram) return ram;
    static std::vector<uint8_t> copy;
    copy.assign(ram, ram + memory_get_ram_bytes());
    std::memcpy(copy.data(), low, 16);
    return copy.data();
}

namespace {

// The automatic movie skip is the host frame's, a part above this one: start-up hands its access in.
int (*s_movie_skip_get)(void) = nullptr;
void (*s_movie_skip_set)(int) = nullptr;

// The committed mod plan's fingerprint as a replay names it: printable characters only, at most 200.
std::string mods_fingerprint() {
    std::string fp;
    for (const char c : AmbertideV4::mod_runtime_session_plan_fp())
        if (c >= 0x21 && c <= 0x7E && fp.size() < 200) fp += c;
    return fp.empty() ? "none" : fp;
}

}  // namespace

void replay_host_set_movie_skip_access(int (*get)(void), void (*set)(int)) {
    s_movie_skip_get = get;
    s_movie_skip_set = set;
}

void replay_host_settings_capture(std::string* out) {
    char b[512];
    std::snprintf(b, sizeof b,
                  "cd_speed=%d\ncd_instant_rate=%d\nturbo_loads=%d\nturbo_load_wall=%d\np1_connected=%d\n"
                  "p1_config_capable=%d\nmods=%s\ncd_game_speed=%d\nauto_skip_fmv=%d\nidle_skip=%d\np1_analog=%d\n"
                  "p2_connected=%d\np2_config_capable=%d\np2_analog=%d\ngame_entry_low_ram=kept\nlow_ram_stores=all\n",
                  cdrom_get_speed(), cdrom_get_instant_rate(), frame_pacing().turbo_loads_enabled,
                  frame_pacing().turbo_load_wall_multiplier, sio_get_pad_connected(0) ? 1 : 0,
                  sio_get_pad_config_capable(0) ? 1 : 0, mods_fingerprint().c_str(), cdrom_get_game_speed(),
                  s_movie_skip_get && s_movie_skip_get() ? 1 : 0, psx_idle_skip_is_enabled() ? 1 : 0,
                  sio_get_pad_analog(0) ? 1 : 0, sio_get_pad_connected(1) ? 1 : 0,
                  sio_get_pad_config_capable(1) ? 1 : 0, sio_get_pad_analog(1) ? 1 : 0);
    *out = b;
}

// Values have been range-checked by the session before this runs. A text without the low-RAM key
// (recorded before it was written) leaves the view as it stands: those replays were recorded with
// the live view.
void replay_host_settings_apply_text(const std::string& text, std::string* mismatch) {
    const auto note = [&](const std::string& what) {
        if (mismatch) *mismatch += (mismatch->empty() ? "" : ", ") + what;
    };
    replay_settings_each(text, [&](const std::string& key, const std::string& value) {
        const int v = std::atoi(value.c_str());
        const int port = key.size() > 1 && (key[1] == '1' || key[1] == '2') ? key[1] - '1' : -1;
        const std::string field = port >= 0 ? key.substr(2) : std::string();
        if (key == "cd_speed") cdrom_set_speed(v);
        else if (key == "cd_instant_rate") { if (v > 0) cdrom_set_instant_rate(v); }
        else if (key == "turbo_loads") frame_pacing_set_turbo_loads_enabled(v != 0);
        else if (key == "turbo_load_wall") frame_pacing_set_turbo_load_wall_multiplier(v);
        else if (key == "cd_game_speed") cdrom_set_game_speed(v);
        else if (key == "auto_skip_fmv") { if (s_movie_skip_set) s_movie_skip_set(v != 0); }
        else if (key == "idle_skip") psx_idle_skip_set_switch(v != 0);
        else if (key == "mods") { if (value != mods_fingerprint()) note("enabled mods"); }
        else if (key == "game_entry_low_ram") memory_set_low_ram_view_old(value != "kept");
        else if (key == "low_ram_stores") { if (value != "all") note("low_ram_stores"); }
        else if (port >= 0 && key[0] == 'p' && field == "_connected") sio_set_pad_connected(port, v != 0);
        else if (port >= 0 && key[0] == 'p' && field == "_config_capable") sio_set_pad_config_capable(port, v != 0);
        else if (port >= 0 && key[0] == 'p' && field == "_analog") {
            if ((sio_get_pad_analog(port) != 0) != (v != 0)) sio_set_pad_analog(port, v != 0, 128, 128, 128, 128);
        } else note(key);
        return true;
    });
}

namespace {

int slot_base(std::string* dir, std::string* base) {
    const std::string p = savestate_slot_file(0, -1, "pst");
    if (p.empty()) return 0;
    const std::filesystem::path path(p);
    const std::string name = path.filename().string();
    const size_t slot = name.rfind("_slot");
    if (name.rfind("state_", 0) != 0 || slot == std::string::npos || slot < 6) return 0;
    *dir = path.parent_path().string();
    *base = "replay_" + name.substr(6, slot - 6);
    return 1;
}

// The replays folder: power-on recordings go there and slot replays are exported there.
std::string replays_folder() {
    const char* root = savestate_root_dir();
    const char* folder = savestate_dir();
    return std::string(root && *root ? root : folder && *folder ? folder : ".") + "/replays";
}

}  // namespace

// The replay session's machine (ReplayHost): each entry is one of these.
void replay_host_osd(const char* text, int ms) {
    std::printf("replay_osd: %s\n", text);
    std::fflush(stdout);
    host_osd_push(text, ms);
}

// A replay carries one pad per port, the cards as plain images and its anchor as a save state:
// whatever it could not carry or would fight over the input refuses the recording.
int replay_host_can_record(std::string* reason) {
    if (psx_netplay_active()) return *reason = "netplay is active", 0;
    if (input_route_session_recording()) return *reason = "a route is recording", 0;
    if (input_route_session_owns_ports() && !s_replay_frame_host.scripted)
        return *reason = "an input route is playing", 0;
    if (sio_get_multitap()) return *reason = "a multitap is attached", 0;
    if (psx_selfcheck_enabled()) return *reason = "a deterministic self-check owns input", 0;
    if (!memcard_replay_supported())
        return *reason = "extended memory cards are not supported by this replay format", 0;
    if (!savestate_configured() || savestate_slot_file(0, -1, "pst").empty())
        return *reason = "save states are not available for this game", 0;
    if (psx_rewind_is_open()) return *reason = "rewind is open", 0;
    for (int port = 0; port < 2; ++port)
        if (sio_get_port_device(port) != SIO_DEV_PAD)
            return *reason = "port " + std::to_string(port + 1) + " needs a pad or the keyboard", 0;
    return 1;
}

int replay_host_identity(ReplayIdentity* id, std::string* reason) { return host_identity(id, reason); }

int replay_host_request_anchor() {
    const bool took = !s_pinned;
    if (!pin()) return 0;
    const int ok = savestate_request_anchor();
    if (!ok && took) unpin();
    return ok;
}

int replay_host_take_anchor(uint8_t** img, size_t* n) { return savestate_take_anchor(img, n); }

int replay_host_load_anchor(const uint8_t* img, size_t n) {
    const bool took = !s_pinned;
    if (!pin()) return 0;
    const int ok = savestate_request_load_blob_quiet(img, n);
    if (!ok && took) unpin();
    return ok;
}

int replay_host_take_load_result() {
    return savestate_take_load_completed() ? 1 : savestate_take_load_failed() ? -1 : 0;
}

uint64_t replay_host_cycle() { return psx_cycles_count(); }

int replay_host_state_digest(ReplayStateDigest* d) {
    if (const char* off = std::getenv("PSX_REPLAY_NO_DIGESTS"); off && off[0] == '1') return 0;
    if (!s_sw.digest_parts) return replay_state_digest(s_id.cpu, d, replay_session_digest_scheme()) ? 1 : 0;
    CoreDigestParts parts;
    netplay_core_digest_parts(s_id.cpu, &parts);
    std::printf("replay_digest_parts: cpu=%08x clock_irq=%08x timers=%08x ram=%08x dirty=%08x pc=%08x\n", parts.cpu,
                parts.clock_irq, parts.timers, parts.ram, parts.dirty, s_id.cpu ? s_id.cpu->pc : 0u);
    long long us[4] = {};
    const bool ok = replay_state_digest(s_id.cpu, d, replay_session_digest_scheme(), us);
    std::printf("replay_digest_us: core=%lld av=%lld aux=%lld ext=%lld\n", us[0], us[1], us[2], us[3]);
    return ok ? 1 : 0;
}

int replay_host_thumb(uint32_t* px) {
    savestate_render_thumb(px);
    return 1;
}

// The title the launcher picked the game under; empty when none was given, where the picker
// falls back to the product's own name, which names no game.
const char* replay_host_game_title() {
    const std::string& name = disc_select_game_name();
    return name == "Ambertide" ? "" : name.c_str();
}

int replay_host_frame_rate() { return psx_video_timing_is_pal() ? 50 : 60; }

// Only while the first boundary starts a replay, and not when a slot is to be loaded at start
// (that start is no power-on).
int replay_host_at_power_on() {
    return s_replay_frame_host.initialised && s_replay_frame_host.vblank == 0 && !s_sw.load_slot ? 1 : 0;
}

int replay_host_cards_capture(uint8_t* dst, uint32_t* absent) { return cards_capture(dst, absent); }
int replay_host_cards_install(const uint8_t* images, uint32_t mask) { return cards_install(images, mask); }

void replay_host_cards_restore() {
    if (s_cards_swapped) memcard_replay_end();
    s_cards_swapped = false;
}

void replay_host_settings_apply(const std::string& text, std::string* mismatch) {
    replay_host_settings_capture(&s_id.saved_settings);
    replay_host_settings_apply_text(text, mismatch);
}

void replay_host_settings_restore() { replay_host_settings_apply_text(s_id.saved_settings, nullptr); }

void replay_host_product(std::string* out) {
    out->clear();
    {
        std::lock_guard<std::mutex> lock(s_id_mutex);
        product_hash_locked();
        char line[96];
        if (!s_id.exe_sha256.empty()) *out += "exe_sha256=" + s_id.exe_sha256 + "\n";
        std::snprintf(line, sizeof line, "codegen=%08x\n", overlay_loader_codegen_hash());
        *out += line;
        if (s_id.bios_crc_ok) std::snprintf(line, sizeof line, "bios_crc32=%08x\n", s_id.bios_crc32), *out += line;
    }
    const int backend = gr_backend();
    *out += std::string("renderer=") +
            (backend == GPU_BACKEND_VULKAN   ? "vulkan"
             : backend == GPU_BACKEND_OPENGL ? "opengl"
                                             : "software") +
            "\n";
    *out += "platform=linux-x64\n";
    if (s_sw.input_seed_set && s_replay_frame_host.scripted)
        *out += "input_seed=" + std::to_string(s_sw.input_seed) + "\n";
}

int replay_host_slot_base(std::string* dir, std::string* base) { return slot_base(dir, base); }

int replay_host_export_dir(std::string* out) { return *out = replays_folder(), 1; }

void replay_host_disc_serial(std::string* out) { replay_host_disc(nullptr, out); }

namespace {

const ReplayHost kHost = {
    replay_host_osd,
    replay_host_can_record,
    replay_host_identity,
    replay_host_request_anchor,
    replay_host_take_anchor,
    replay_host_load_anchor,
    replay_host_take_load_result,
    replay_host_ram,
    replay_host_cycle,
    replay_host_state_digest,
    replay_host_thumb,
    replay_host_game_title,
    replay_host_frame_rate,
    replay_host_at_power_on,
    replay_host_power_on_begin,
    replay_host_cards_capture,
    replay_host_cards_install,
    replay_host_cards_restore,
    replay_host_settings_capture,
    replay_host_settings_apply,
    replay_host_settings_restore,
    replay_host_product,
    replay_host_slot_base,
    replay_host_export_dir,
    replay_host_disc_serial,
};

std::string env_text(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

[[noreturn]] void end_process(const char* origin, int code) {
    std::fflush(stdout);
    psx_crash_trace_set_exit_origin(origin);
    std::exit(code);
}

// The self-check's machine: snapshots and loads through the save-state machinery, which takes
// them at its own safe point, and the fine digest parts it compares.
static_assert(kReplayFineParts == kSelfCheckParts, "the self-check compares the fine parts one for one");
uint32_t s_selfcheck_core = 0;  // the last digest's combined core, taken in the same pass
const SelfCheckHost kSelfCheckHost = {
    [] { return savestate_request_anchor(); },
    [](uint8_t** img, size_t* n) { return savestate_take_anchor(img, n); },
    [](const uint8_t* img, size_t n) { return savestate_request_load_blob_quiet(img, n); },
    [] { return savestate_take_load_completed() ? 1 : savestate_take_load_failed() ? -1 : 0; },
    [](uint32_t parts[kSelfCheckParts]) { replay_fine_digest_parts(s_id.cpu, parts, &s_selfcheck_core); },
    [](int slot, const SelfCheckPad& p) {
        const PsxNetPad pad = {p.buttons, p.sticks[0], p.sticks[1], p.sticks[2], p.sticks[3], p.type, 1};
        if (slot == 0) psx_pad_apply_to_sio(0, &pad);
    },
    nullptr,
    [] { return savestate_pending(); },
    [] { return psx_netplay_active(); },
    nullptr,
    overlay_loader_set_load_freeze,
    [](SelfCheckMachine* m) {
        if (!s_id.cpu) return 0;
        std::memcpy(m->gpr, s_id.cpu->gpr, sizeof m->gpr);
        m->pc = s_id.cpu->pc, m->core = s_selfcheck_core, m->cycles_since_vblank = interrupts_get_cycles_since_vblank();
        m->cycle = psx_cycles_count(), m->host_frame = psx_video_timing_frame_count();
        m->overlay = overlay_loader_get_inprogress() != 0, m->frozen = overlay_loader_load_frozen() != 0;
        return 1;
    },
};

}  // namespace

static bool g_launcher_record_replay = false;
static std::string g_replay_cli_path, g_replay_cli_verdict;
static bool g_replay_cli_fast = false;

bool replay_host_launcher_record(void) { return g_launcher_record_replay; }
void replay_host_set_launcher_record(bool record) { g_launcher_record_replay = record; }
void replay_host_set_cli(const std::string& path, const std::string& verdict, bool fast) {
    g_replay_cli_path = path;
    g_replay_cli_verdict = verdict;
    g_replay_cli_fast = fast;
}

void replay_digest_thread_join() {
    disc_digest_cache_cancel(1);
    prefetch_join();
    disc_digest_cache_cancel(0);
}

bool replay_host_prefetch_wait() {
    prefetch_join();
    std::lock_guard<std::mutex> lock(s_id_mutex);
    return s_id.digest_cached;
}

void replay_host_start(const CPUState* cpu, const std::string& disc_path, const std::string& serial,
                       const std::string& bios_path) {
    replay_digest_thread_join();
    s_id = Identity();
    s_id.cpu = cpu;
    s_id.disc_path = disc_path;
    replay_identity_follow_disc(serial, disc_path);
    s_id.bios_file = bios_path;
    s_id.bios_stem = bios_path.empty() ? std::string("hle") : std::filesystem::path(bios_path).stem().string().substr(0, 127);
    s_replay_frame_host.reset();
    unpin();
    s_sw = Switches{};
    s_sw.no_pin = first_is_1("PSX_REPLAY_NO_OVERLAY_PIN");
    s_sw.digest_parts = first_is_1("PSX_REPLAY_DIGEST_PARTS");
    s_sw.load_slot = std::getenv("PSX_LOAD_SLOT") != nullptr;
    if (const char* v = std::getenv("PSX_REPLAY_TEST_INPUT_SEED"); v && *v) {
        s_sw.input_seed_set = true;
        s_sw.input_seed = std::strtoul(v, nullptr, 10);
    }
    s_seeded = SeededInput{};
    s_seeded.seed = (uint32_t)s_sw.input_seed;
    replay_session_set_host(&kHost);
    if (const char* on = std::getenv("PSX_RB_SELFCHECK"); on && on[0] && on[0] != '0' && savestate_configured()) {
        // Its windows load through the rewind's long jump, which only the HLE scheduler has.
        if (!psx_hle_scheduler_enabled()) {
            std::fprintf(stderr, "ambertide: selfcheck disabled \xE2\x80\x94 requires the HLE scheduler (rewind longjmp)\n");
        } else {
            if (psx_idle_skip_switch() > 0) {
                psx_idle_skip_set_switch(0);
                std::fprintf(stderr, "ambertide: selfcheck \xE2\x80\x94 idle_skip forced off\n");
            }
            selfcheck_start(&kSelfCheckHost, selfcheck_settings_from_env());
        }
    }
}

void replay_identity_follow_disc(const std::string& serial, const std::string& disc_path) {
    // A digest still being computed is for the old disc: stop it before the disc changes.
    replay_digest_thread_join();
    {
        std::lock_guard<std::mutex> lock(s_id_mutex);
        s_id.disc_path = disc_path;
        s_id.serial = serial.empty() ? std::filesystem::path(disc_path).stem().string().substr(0, 127) : serial.substr(0, 127);
        s_id.digest_cached = false;
    }
    input_route_session_set_disc(s_id.serial.c_str(), disc_path.c_str());
    replay_digest_prefetch_start();
}

void replay_host_disc(std::string* disc_path, std::string* serial) {
    std::lock_guard<std::mutex> lock(s_id_mutex);
    if (disc_path) *disc_path = s_id.disc_path;
    if (serial) *serial = s_id.serial;
}

void disc_change_hook(void* ctx, int disc, const char* path, int result) {
    if (result != 0 || !path) return;
    if (auto* c = static_cast<ReplayDiscChangeContext*>(ctx)) {
        if (c->selected_disc) *c->selected_disc = disc;
        if (c->disc_path) *c->disc_path = path;
    }
    // The tray's hook ends a replay, follows the disc, keeps the choice and tells the player.
    replay_disc_tray_startup_hook(nullptr, disc, path, result);
}

// After a swap: a recording or playback of the old disc ends, later recordings name the new one,
// the choice is kept in settings.toml for the next start, and the player is told.
void replay_disc_tray_startup_hook(void*, int disc, const char* path, int result) {
    if (result != PSX_DISC_TRAY_OK || disc < 1) return;
    psx::replay_session_shutdown();
    // The ended replay's hold on compiled code goes with it, not at the next frame.
    replay_overlay_unpin_if_idle();
    const std::string image = path ? path : "";
    replay_identity_follow_disc(AmbertideV4::identify_disc(image, "", 0, false, false, nullptr).boot_serial, image);
    video_settings_update(video_player_settings_path(), "disc choice", [&](AmbertideV4::UserSettings& us) {
        us.selected = disc;
        us.has_selected = true;
        if (path) us.disc_path = path, us.has_disc_path = true;
    });
    char text[32];
    std::snprintf(text, sizeof text, "Disc %d inserted", disc);
    host_osd_push(text, 2500);
    std::printf("ambertide: disc %d inserted (%s)\n", disc, path ? path : "");
}

std::string disc_digest_callback(const std::filesystem::path& image) {
    int kind = 0;
    uint8_t d[32];
    if (!input_route_session_asset_digest(image.string().c_str(), &kind, d) || kind != 1) return {};
    return sha256_hex(d);
}

void replay_host_set_digest_cache(const std::string& path) {
    // A prefetch already started read the old path: stop it and hash again through the new cache.
    // With none started yet the disc's own start hashes through the new cache, and nothing waits.
    const bool started = s_prefetch.joinable();
    replay_digest_thread_join();
    disc_digest_cache_set_path(path.c_str());
    if (started) replay_digest_prefetch_start();
}

int replay_host_feed_p1(uint16_t buttons, const uint8_t sticks[4]) {
    uint16_t b = 0xFFFF;
    uint8_t out[4];
    const int fed = replay_session_boundary(buttons, sticks, &b, out);
    if (fed || replay_session_held_input(&b, out)) {
        input_pad_sampling_set_replay_p1(b, out);
    }
    return fed;
}

void replay_frame_times_write(void) {
    if (s_ft.path.empty()) return;
    FILE* f = std::fopen(s_ft.path.c_str(), "wb");
    if (!f) return;
    std::fputs("vblank,us,state,cycles,pal\n", f);
    for (size_t i = 0; i < s_ft.times.size() && i < s_ft.cycles.size(); ++i)
        std::fprintf(f, "%zu,%llu,%u,%llu,%u\n", i, (unsigned long long)(s_ft.times[i] >> 8), (unsigned)(s_ft.times[i] & 0xFF),
                     (unsigned long long)(s_ft.cycles[i] >> 1), (unsigned)(s_ft.cycles[i] & 1));
    std::fclose(f);
}

void replay_overlay_unpin_if_idle(void) {
    if (replay_session_state() == 0) unpin();
}

// The REC indicator blinks on this millisecond clock; tests give their own.
static uint64_t (*s_rec_clock)(void) = psx_host_mono_ms;
void replay_host_set_rec_clock(uint64_t (*ms)(void)) { s_rec_clock = ms ? ms : psx_host_mono_ms; }

void replay_frame_boundary(void) {
    ReplayFrameHost& d = s_replay_frame_host;
    FrameTimes& ft = s_ft;
    const auto now_t = std::chrono::steady_clock::now();
    const uint64_t now_c = psx_cycles_count();
    if (!d.initialised) {
        if (const char* v = std::getenv("PSX_REPLAY_FRAME_TIMES"); v && *v && !ft.started) {
            ft.started = true;
            ft.path = v;
            ft.times.reserve(65536);
            ft.cycles.reserve(65536);
            std::atexit(replay_frame_times_write);
        }
    } else if (!ft.path.empty()) {
        const uint64_t us = (uint64_t)std::chrono::duration_cast<std::chrono::microseconds>(now_t - ft.last).count();
        ft.times.push_back(us << 8 | (uint64_t)(replay_session_state() & 0xFF));
        ft.cycles.push_back((now_c - ft.last_cycles) << 1 | (psx_video_timing_is_pal() ? 1u : 0u));
    }
    ft.last = now_t;
    ft.last_cycles = now_c;
    host_osd_set_rec(replay_session_rec_visible(s_rec_clock()));
    if (!d.initialised) {
        d.initialised = true;
        d.play = !g_replay_cli_path.empty() ? g_replay_cli_path : env_text("PSX_REPLAY_FILE");
        d.record = env_text("PSX_REPLAY_RECORD_FILE");
        if (const char* v = std::getenv("PSX_REPLAY_RECORD_AT")) d.record_at = std::atoll(v);
        if (const char* v = std::getenv("PSX_REPLAY_RECORD_FRAMES")) d.record_frames = std::atoll(v);
        d.exit_at_end = env_text("PSX_REPLAY_EXIT_AT_END") == "1";
        d.verdict = !g_replay_cli_verdict.empty() ? g_replay_cli_verdict : env_text("PSX_REPLAY_VERDICT");
        d.fast = g_replay_cli_fast || env_text("PSX_REPLAY_FAST") == "1";
        d.scripted = !d.record.empty() || env_text("PSX_REPLAY_RECORD_BOOT") == "1";
        if (!d.verdict.empty()) replay_session_set_verdict_path(d.verdict.c_str());
        if (d.play.empty() && (g_launcher_record_replay || env_text("PSX_REPLAY_RECORD_BOOT") == "1")) {
            // From power-on into the replays folder, under a name of its own.
            std::string path;
            std::error_code ec;
            const std::string folder = replays_folder();
            std::filesystem::create_directories(folder, ec);
            // Named after the game as the launcher shows it, else the disc.
            const std::string stem = *replay_host_game_title() ? replay_host_game_title() : s_id.serial;
            if (!replay_session_boot_path(folder, stem, std::time(nullptr), &path)) {
                replay_host_osd("Replay not recorded: no free file name in the replays folder", 2600);
                if (d.exit_at_end) end_process("replay_not_recorded", 5);
            } else {
                d.record = path;
                if (!replay_session_record_power_on(path.c_str()) && d.exit_at_end) end_process("replay_not_recorded", 5);
            }
        }
    }
    if (!d.play.empty()) {
        const std::string p = d.play;
        d.play.clear();
        if (!replay_session_play_file(p.c_str()) && d.exit_at_end) end_process("replay_not_played", 4);
    }
    if (!d.record.empty() && d.record_at >= 0 && d.record_at == d.vblank) {
        if (!replay_session_record_to(d.record.c_str()) && d.exit_at_end) end_process("replay_not_recorded", 5);
    }
    ++d.vblank;
    const int state = replay_session_state();
    if (state == 0) unpin();
    if (state != 0 || d.last_state != 0) {
        PsxNetPad live;
        capture_pad_slot_view(0, &live, false, true);
        uint8_t sticks[4] = {live.lx, live.ly, live.rx, live.ry};
        uint16_t buttons = live.buttons;
        if (s_sw.input_seed != 0 && d.scripted && (state == 1 || state == 2)) {
            buttons = seeded_word();
            std::memset(sticks, 0x80, sizeof sticks);
        }
        if (replay_host_feed_p1(buttons, sticks) && state == 2 && d.record_frames > 0 &&
            ++d.frames_recorded == d.record_frames)
            replay_session_toggle_record();
    }
    const int now = replay_session_state();
    if (now == 0) unpin();
    // Fast playback holds the fast-forward latch while the replay loads or plays, and gives the
    // player's own latch back afterwards.
    const bool playing = now == 3 || now == 4;
    if (d.fast && playing != d.fast_latched) {
        d.fast_latched = playing;
        if (playing) d.latch_before = frame_pacing().manual_turbo_latched, frame_pacing_set_manual_turbo_latched(1);
        else frame_pacing_set_manual_turbo_latched(d.latch_before);
    }
    if (d.exit_at_end && now == 0 && d.last_state != 0) {
        int code = 4;
        if (d.last_state == 1 || d.last_state == 2) code = std::filesystem::exists(d.record) ? 0 : 5;
        else code = replay_session_last_result() == kReplayInSync ? 0 : replay_session_last_result() == kReplayDiverged ? 3 : 4;
        end_process("replay_end", code);
    }
    d.last_state = now;
}

// A power-on recording or playback starts at the first frame boundary, where the machine is at
// power-on already; compiled code stays off for it as for an anchored one.
void replay_host_power_on_begin() { pin(); }

namespace {

void psx_contents(std::string& out, const Identity& id) {
    psx_contents_of(out, id.cpu, id.disc_path, id.serial, id.bios_stem, id.digest_cached, id.digest_kind, id.digest,
                    id.saved_settings, id.bios_file, id.exe_sha256, id.bios_crc32, id.bios_crc_ok, id.product_hashed);
}
void psx_contents(std::string& out, const FrameTimes& f) {
    psx_contents_of(out, f.path, f.times, f.cycles, f.last, f.last_cycles, f.started);
}
void psx_contents(std::string& out, const ReplayFrameHost& d) {
    psx_contents_of(out, d.initialised, d.exit_at_end, d.fast, d.fast_latched, d.latch_before, d.play, d.record,
                    d.verdict, d.record_at, d.record_frames, d.frames_recorded, d.vblank, d.last_state, d.scripted);
}

}  // namespace

// The recording or playback the process drives lasts the session: its identity, driver, pinned
// tier, swapped cards, seeded input and frame-time log are the session's.
const PsxStateRecord* replay_host_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("replay_host.launcher_record", g_launcher_record_replay, PSX_STATE_SETTINGS),
        PSX_STATE_OBJECT("replay_host.cli_path", g_replay_cli_path, PSX_STATE_SETTINGS),
        PSX_STATE_OBJECT("replay_host.cli_verdict", g_replay_cli_verdict, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("replay_host.cli_fast", g_replay_cli_fast, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("replay_host.switches", s_sw, PSX_STATE_SETTINGS),
        PSX_STATE_OBJECT("replay_host.identity", s_id, PSX_STATE_SESSION),
        PSX_STATE_RECORD("replay_host.prefetch", s_prefetch, PSX_STATE_SESSION),
        PSX_STATE_RECORD("replay_host.cards_swapped", s_cards_swapped, PSX_STATE_SESSION),
        PSX_STATE_RECORD("replay_host.pinned", s_pinned, PSX_STATE_SESSION),
        PSX_STATE_OBJECT("replay_host.frame_times", s_ft, PSX_STATE_SESSION),
        PSX_STATE_RECORD("replay_host.seeded_input", s_seeded, PSX_STATE_SESSION),
        PSX_STATE_OBJECT("replay_host.driver", s_replay_frame_host, PSX_STATE_SESSION),
        PSX_STATE_RECORD("replay_host.identity_lock", s_id_mutex, PSX_STATE_SESSION),
        // Wired in by start-up (the clock by tests), and kept by a reset.
        PSX_STATE_RECORD("replay_host.movie_skip_get", s_movie_skip_get, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("replay_host.movie_skip_set", s_movie_skip_set, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("replay_host.record_clock", s_rec_clock, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
