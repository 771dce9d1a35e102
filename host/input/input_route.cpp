// Host side of input routes (see the header).
#include "host/input/input_route.h"
#include "core/state_contents.h"
#include "host/input/input_state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cdrom/cdrom.h"
#include "cdrom/disc_identity.h"
#include "cdrom/iso_reader_c.h"
#include "core/fatal_stop.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "diag/crash_trace.h"
#include "exec/bios_hle.h"
#include "gpu/gpu.h"
#include "host/cards/memcard.h"
#include "host/disc/disc_roster.h"
#include "host/input/pad_sampling.h"
#include "gpu/source_gpu_runtime.h"
#include "state/source_cpu_boundary.h"
#include "state/boot_state.h"
#include "state/disc_digest_cache.h"
#include "state/input_route_resume.h"
#include "state/route_relocation.h"
#include "state/savestate.h"
#include "state/source_stateio_identity.h"

namespace {

using namespace psx;

uint64_t s_frames = 0;
const CPUState* s_cpu = nullptr;
// Route frames run so far and the port-1 word the last one handed out.
uint32_t s_route_frames = 0;
int s_route_word = -1;

// The frame count routes are audited in: presented frames, or, while the reference GPU service
// model runs, its frame returns (each one frame of the reference core).
uint64_t runtime_frame() {
    return source_gpu_runtime_active() ? source_gpu_clock()->service_frame_returns : s_frames;
}

// A tool-assisted run's resume states: one written at a route position on request, or one
// loaded before the first frame to play on from its position.
struct Tas {
    uint32_t save_at = 0;
    std::string save_path;
    bool anchor_requested = false;
    bool resume_pending = false, load_requested = false;
    RouteResumeState resume;
};
Tas s_tas;

int tas_refuse(const char* what, const std::string& reason) {
    std::fprintf(stderr, "tas-stateio: %s: %s\n", what, reason.c_str());
    return 2;
}

// The resume state named by PSX_TAS_RESUME_STATE, held against the route it must belong to.
const char* tas_read_resume(RouteResumeState* out) {
    const char* path = std::getenv("PSX_TAS_RESUME_STATE");
    if (const char* err = route_resume_read(path ? path : "", out)) return err;
    char route[65];
    if (!source_stateio_route_sha256(route)) return "no input route to resume";
    if (out->route_sha256 != route) return "it was saved on another input route";
    return nullptr;
}

[[noreturn]] void end_process(int code, const char* origin) {
    std::fflush(stdout);
    psx_crash_trace_set_exit_origin(origin);
    std::exit(code);
}

bool screenshot(std::vector<uint8_t>* rgb, uint32_t* w, uint32_t* h) {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    const uint16_t* vram = gpu_get_vram();
    if (d.disabled || !vram || d.width < 1 || d.width > 640 || d.height < 1 || d.height > 512) return false;
    *w = (uint32_t)d.width, *h = (uint32_t)d.height;
    rgb->assign((size_t)*w * *h * 3, 0);
    for (uint32_t y = 0; y < *h; ++y) {
        const uint16_t* row = vram + (size_t)((d.display_y + y) & 511) * 1024;
        for (uint32_t x = 0; x < *w; ++x) {
            uint8_t* px = rgb->data() + ((size_t)y * *w + x) * 3;
            if (d.depth24) {
                // Three bytes per pixel packed across the 16-bit words.
                const uint8_t* bytes = (const uint8_t*)row;
                const size_t at = (size_t)d.display_x * 2 + x * 3;
                if (at + 2 < 2048) px[0] = bytes[at], px[1] = bytes[at + 1], px[2] = bytes[at + 2];
                continue;
            }
            const uint16_t v = row[(d.display_x + x) & 1023];
            px[0] = (uint8_t)((v & 31) << 3), px[1] = (uint8_t)(((v >> 5) & 31) << 3), px[2] = (uint8_t)(((v >> 10) & 31) << 3);
        }
    }
    return true;
}

int card_image(int slot, std::vector<uint8_t>* image) {
    if (!memcard_is_present(slot)) return 0;
    image->assign(131072, 0);
    for (int sector = 0; sector < 1024; ++sector)
        if (memcard_read_sector(slot, sector, image->data() + sector * 128) != 0) return 0;
    return 1;
}

RouteDriveState drive_state() {
    CdromRouteObservation o{};
    cdrom_route_observe(&o);
    return {(uint32_t)o.lid_open, (uint32_t)o.media_present, (uint32_t)o.sector_count, (uint32_t)o.track_count};
}

// The new disc's replay identity; start-up installs the replay layer's, which sits above input.
InputRouteDiscFollower s_follow_disc = nullptr;

}  // namespace

int input_route_apply_event(uint8_t kind, uint8_t disc, const char* path, char* reason, size_t size) {
    const RouteDriveState before = drive_state();
    int ok = 0;
    const DiscRoster& set = disc_roster();
    if (kind == 2 || kind == 3) {
        ok = cdrom_route_apply_event(kind, path, nullptr, reason, size);
    } else if (kind == 4 && disc != 0 && path && *path && disc <= set.metadata_roster.size()) {
        const std::string expected = disc <= set.route_serials.size() ? set.route_serials[disc - 1u] : std::string();
        const AmbertideV4::DiscIdentity id = AmbertideV4::identify_disc(path, expected, 0, false, false, nullptr);
        ok = cdrom_route_apply_event(4, path, id.region.empty() ? nullptr : (const uint8_t*)id.region.c_str(), reason, size);
        if (ok) {
            savestate_note_disc_mounted(disc);
            if (s_follow_disc) s_follow_disc(id.boot_serial, path);
        }
    } else {
        std::snprintf(reason, size, "unsupported event or disc index");
    }
    const RouteDriveState after = drive_state();
    // The receipt names the data file the drive reads (a cue sheet's BIN), not the roster's name.
    char data_file[4096] = "";
    const int found = iso_source_bin_path((IsoHandle)cdrom_route_media_handle(), data_file, sizeof data_file);
    if (!input_route_session_event_receipt(kind, disc, ok ? 1 : 0, runtime_frame(), psx_cycles_count(), before, after,
                                           data_file, found, reason)) {
        std::snprintf(reason, size, "committed disc-event receipt write failed");
        return 0;
    }
    return ok ? 1 : 0;
}

void input_route_host_set_disc_follower(InputRouteDiscFollower follow) { s_follow_disc = follow; }

namespace {

const RouteHost kHost = {
    {[] { return (const uint8_t*)memory_get_ram_ptr(); }, [] { return psx_cycles_count(); }, screenshot, card_image, nullptr,
     [] { return s_cpu; }},
    end_process,
    runtime_frame,
    input_route_apply_event,
};

}  // namespace

int input_route_host_relocate(const std::string& game_toml, const std::string& disc_path, bool has_disc,
                              std::vector<std::filesystem::path>* roster,
                              const std::function<std::string(const std::filesystem::path&)>& digest) {
    const char* doc = std::getenv("PSX_TAS_RESUME_DISC_RELOCATION");
    if (!doc) return -1;
    const char* state = std::getenv("PSX_TAS_RESUME_STATE");
    const char* build = std::getenv("PSX_TAS_RESUME_COMPATIBLE_BUILD");
    const char* route = std::getenv("PSX_INPUT_ROUTE_FILE");
    uint8_t config_sha[32], route_sha[32];
    const bool ready = *doc && state && *state && build && std::strcmp(build, "1") == 0 && has_disc && !disc_path.empty() &&
                       !game_toml.empty() && disc_digest_full_sha256(game_toml.c_str(), config_sha) && route && *route &&
                       disc_digest_full_sha256(route, route_sha);
    // The state is checked before any disc moves: a run resumed on the wrong route goes nowhere.
    RouteResumeState resume;
    if (const char* err = ready ? tas_read_resume(&resume) : nullptr) return tas_refuse("resume state rejected", err);
    std::vector<std::filesystem::path> moved;
    if (!ready || !tas_disc_relocation_load(doc, sha256_hex(config_sha), sha256_hex(route_sha), *roster, disc_path, digest, &moved)) {
        std::fprintf(stderr, "tas-stateio: disc resource relocation rejected\n");
        return 2;
    }
    *roster = std::move(moved);
    return -1;
}

static void route_frame_return(uint32_t returns);

int input_route_host_reference_timing(void) {
    // The machine's start-up initialises the model; its CPU boundary comes from this layer.
    if (source_gpu_runtime_selected()) source_cpu_boundary_register(route_frame_return);
    return -1;
}

int input_route_host_start(const std::string& disc_path, const std::string& serial, const std::string& bios_path,
                           const CPUState* cpu) {
    s_cpu = cpu;
    s_route_frames = 0, s_route_word = -1;
    input_route_session_reset(&kHost);
    input_route_session_set_product(serial.c_str(), disc_path.c_str(), bios_path.c_str());
    const char* roster[8] = {};
    const int n = cdrom_disc_roster_count();
    for (int i = 0; i < n && i < 8; ++i) roster[i] = cdrom_disc_roster_path(i + 1);
    if (n > 1 && !input_route_session_set_disc_roster(roster, (unsigned)(n < 8 ? n : 8))) {
        std::fprintf(stderr, "input route disc roster setup failed\n");
        return 2;
    }
    if (const char* rec = std::getenv("PSX_INPUT_ROUTE_RECORD"); rec && !input_route_session_record_begin(rec)) return 2;
    const char* path = std::getenv("PSX_INPUT_ROUTE_FILE");
    if (!path) return -1;
    if (!*path || !input_route_session_admit(path)) {
        std::fprintf(stderr, "ambertide: prestart input route rejected\n");
        return 2;
    }
    if (!input_route_session_verify_identity(psx_bios_hle_enabled(), psx_bios_hle_boot_skip_enabled())) {
        std::fflush(stdout);
        return 2;
    }
    return input_route_host_tas_start();
}

int input_route_host_tas_start(void) {
    s_tas = Tas();
    const char* at = std::getenv("PSX_TAS_SAVE_STATE_AT");
    const char* save = std::getenv("PSX_TAS_SAVE_STATE_PATH");
    // Under the reference GPU service model the same switches name frame-return captures, which the
    // model's CPU boundary takes (tas_stateio); route-frame resume states belong to the other models.
    if ((at || save) && !source_gpu_runtime_active()) {
        char* end = nullptr;
        const unsigned long n = at && *at >= '1' && *at <= '9' ? std::strtoul(at, &end, 10) : 0;
        if (!save || !*save || !end || *end || n == 0 || n > input_route_session_frames())
            return tas_refuse("resume state not armed",
                              "PSX_TAS_SAVE_STATE_AT must be a route frame 1.." + std::to_string(input_route_session_frames()) +
                                  " and PSX_TAS_SAVE_STATE_PATH a file name");
        if (std::filesystem::exists(save)) return tas_refuse("resume state not armed", std::string(save) + " already exists");
        s_tas.save_at = (uint32_t)n, s_tas.save_path = save;
    }
    const char* resume = std::getenv("PSX_TAS_RESUME_STATE");
    if (!resume || !*resume) return -1;
    if (!input_route_session_frames()) return tas_refuse("resume state rejected", "no input route is armed");
    if (const char* err = tas_read_resume(&s_tas.resume)) return tas_refuse("resume state rejected", err);
    // The save-state layer's own identity checks (BIOS, program, build layout) before anything moves.
    uint32_t bios = 0, entry = 0;
    savestate_get_integrity(&bios, &entry);
    char why[512] = "";
    if (!savestate_configured() ||
        !boot_state_check_buffer(s_tas.resume.image.data(), s_tas.resume.image.size(), bios, entry, why, sizeof why))
        return tas_refuse("resume state rejected", why[0] ? why : "save states are not available for this game");
    std::string err;
    if (!input_route_session_seek(s_tas.resume.position, &err)) return tas_refuse("resume state rejected", err);
    s_tas.resume_pending = true;
    std::printf("tas-stateio: resuming at route frame %u\n", s_tas.resume.position);
    return -1;
}

// The resume state's load, staged at the first frame and awaited; the route waits with it.
// True while the route must not play yet.
static bool tas_resume_waits() {
    if (!s_tas.resume_pending) return false;
    if (!s_tas.load_requested) {
        if (!savestate_request_load_blob_quiet(s_tas.resume.image.data(), s_tas.resume.image.size())) {
            std::fprintf(stderr, "tas-stateio: resume state rejected: the load cannot be staged\n");
            end_process(2, "tas_resume_failed");
        }
        s_tas.load_requested = true;
        return true;
    }
    if (savestate_take_load_failed()) {
        std::fprintf(stderr, "tas-stateio: resume state rejected: %s\n", boot_state_last_error());
        end_process(2, "tas_resume_failed");
    }
    if (!savestate_take_load_completed()) return true;
    s_tas.resume_pending = false;
    return false;
}

// The state asked for is the machine just before a route record is released: the anchor is
// requested once record save_at - 1 went out and taken at a later boundary, before its release.
static void tas_save_step(bool after_release) {
    if (!s_tas.save_at) return;
    if (!after_release) {
        if (!s_tas.anchor_requested) return;
        uint8_t* img = nullptr;
        size_t n = 0;
        const int r = savestate_take_anchor(&img, &n);
        if (r == 0) return;
        s_tas.anchor_requested = false;
        s_tas.save_at = 0;
        // The save-state layer takes the state at its first safe point, which may come a few
        // frames after the request: the state holds every record released before this boundary.
        const uint32_t at = input_route_session_position();
        RouteResumeState st;
        char route[65];
        const char* err = r < 0 || !img ? "the state could not be taken"
                          : !source_stateio_route_sha256(route) ? "no input route to bind it to"
                                                                : nullptr;
        if (!err) {
            st.position = at, st.route_sha256 = route, st.image.assign(img, img + n);
            err = route_resume_write(s_tas.save_path, st);
        }
        std::free(img);
        if (err) std::fprintf(stderr, "tas-stateio: resume state not saved: %s (%s)\n", err, s_tas.save_path.c_str());
        else std::printf("tas-stateio: resume state saved at route frame %u (%s)\n", at, s_tas.save_path.c_str());
        std::fflush(stdout);
        return;
    }
    if (!s_tas.anchor_requested && input_route_session_position() == s_tas.save_at && savestate_request_anchor())
        s_tas.anchor_requested = true;
}

// One route frame: the boundary (which may end the run), then the release of its word.
static int route_frame() {
    tas_save_step(false);
    const int end = input_route_session_boundary();
    if (end >= 0) end_process(end, "input_route_markers_complete");
    s_route_word = input_route_session_release_override();
    tas_save_step(true);
    ++s_route_frames;
    return s_route_word;
}

int input_route_host_frame(void) {
    ++s_frames;
    // The controller module keeps no pad input in a state: until the state loads, the ports get
    // what they held when it was saved, so the guest reads the same word right after the load.
    if (tas_resume_waits()) return input_route_session_held_word();
    // Under the reference GPU service model the frame returns run the route's frames after its
    // first; a presented frame keeps the ports on the last frame's word.
    if (source_gpu_runtime_active() && s_route_frames > 0) return s_route_word;
    return route_frame();
}

// Each frame return runs one route frame, so route frame n runs at return n and the route's last
// frame sets the terminal frame inside the very return the model ends the run at. Frame 0 runs at
// the first presented frame, which the first return (in the second field) follows; a return that
// finds it not run runs it first. One a return, never a catch-up: a loaded state moves the
// model's count, not the route's.
static void route_frame_return(uint32_t) {
    if (s_tas.resume_pending) return;
    for (int n = s_route_frames ? 1 : 2; n > 0; --n) {
        const int word = route_frame();
        if (word >= 0) input_pad_frame_to_sio(word);
    }
}

namespace {

void psx_contents(std::string& out, const Tas& t) {
    psx_contents_of(out, t.save_at, t.save_path, t.anchor_requested, t.resume_pending, t.load_requested,
                    t.resume.position, t.resume.route_sha256, t.resume.image);
}

}  // namespace

// The frames counted and the last route word; start-up's TAS request and the machine stay.
void input_route_host_state_reset(void) {
    s_frames = 0;
    s_route_frames = 0;
    s_route_word = -1;
}

const PsxStateRecord* input_route_host_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("input_route_host.frames", s_frames, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("input_route_host.cpu", s_cpu, PSX_STATE_SESSION),
        PSX_STATE_RECORD("input_route_host.route_frames", s_route_frames, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("input_route_host.route_word", s_route_word, PSX_STATE_SCRATCH),
        PSX_STATE_OBJECT("input_route_host.tas", s_tas, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("input_route_host.follow_disc", s_follow_disc, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
