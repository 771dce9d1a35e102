// Host side of input routes (see the header).
#include "host/input_route.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cdrom/cdrom.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "diag/crash_trace.h"
#include "exec/bios_hle.h"
#include "gpu/gpu.h"
#include "host/memcard.h"
#include "state/disc_digest_cache.h"
#include "state/route_relocation.h"

namespace {

using namespace psx;

// Connects input route sessions to the running console. It hands them callbacks for RAM, the cycle
// counter, screenshots, card images and disc events, and sets them up from environment variables.
// Relocation can replace the disc roster; start resets the session, names the product and discs,
// then begins recording and admits a route file. The frame call counts frames and ends the process
// once the session reports an exit code. Both setup functions return -1 to carry on and 2 when
// something is refused.
uint64_t s_frames = 0;

[[noreturn]] void end_process(int code, const char* origin) {
    std::fflush(stdout);
    // Recorded before std::exit, which does not return and runs the exit handlers itself.
    psx_crash_trace_set_exit_origin(origin);
    std::exit(code);
}

bool screenshot(std::vector<uint8_t>* rgb, uint32_t* w, uint32_t* h) {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    const uint16_t* vram = gpu_get_vram();
    // The size limits keep the image at no more than 640 * 512 * 3 = 983040 bytes.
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
                // A line holds 2048 bytes. Pixels that would run past its end stay black from the
                // fill above, whereas 16-bit pixels wrap to the start of the line.
                if (at + 2 < 2048) px[0] = bytes[at], px[1] = bytes[at + 1], px[2] = bytes[at + 2];
                continue;
            }
            const uint16_t v = row[(d.display_x + x) & 1023];
            // Red is in the low five bits. Shifting left by 3 makes the brightest channel 248, not
            // 255.
            px[0] = (uint8_t)((v & 31) << 3), px[1] = (uint8_t)(((v >> 5) & 31) << 3), px[2] = (uint8_t)(((v >> 10) & 31) << 3);
        }
    }
    return true;
}

int card_image(int slot, std::vector<uint8_t>* image) {
    if (!memcard_is_present(slot)) return 0;
    image->assign(131072, 0);
    // 1024 sectors of 128 bytes fill the 131072-byte image. A failed read returns 0 with the image
    // partly filled, so the contents count only when the result is 1.
    for (int sector = 0; sector < 1024; ++sector)
        if (memcard_read_sector(slot, sector, image->data() + sector * 128) != 0) return 0;
    return 1;
}

RouteDriveState drive_state() {
    CdromRouteObservation o{};
    cdrom_route_observe(&o);
    return {(uint32_t)o.lid_open, (uint32_t)o.media_present, (uint32_t)o.sector_count, (uint32_t)o.track_count};
}

// Observes the drive on both sides of the event so the receipt can carry both states. A refused
// event gets a receipt too. If the receipt cannot be written the result is 0, even though the
// drive may already have changed.
int perform_event(uint8_t kind, uint8_t disc, const char* path, char* reason, size_t size) {
    const RouteDriveState before = drive_state();
    const int ok = cdrom_route_apply_event(kind, path, nullptr, reason, size);
    const RouteDriveState after = drive_state();
    if (!input_route_session_event_receipt(kind, disc, ok ? 1 : 0, s_frames, psx_cycle_count, before, after,
                                           kind == 4 ? path : cdrom_disc_roster_path(cdrom_disc_selected()),
                                           after.media_ready ? 1 : 0, reason)) {
        std::snprintf(reason, size, "committed disc-event receipt write failed");
        return 0;
    }
    return ok;
}

const RouteHost kHost = {
    {[] { return (const uint8_t*)memory_get_ram_ptr(); }, [] { return psx_cycle_count; }, screenshot, card_image, nullptr},
    end_process,
    [] { return s_frames; },
    perform_event,
};

}  // namespace

int input_route_host_relocate(const std::string& game_toml, const std::string& disc_path, bool has_disc,
                              std::vector<std::filesystem::path>* roster) {
    const char* doc = std::getenv("PSX_TAS_RESUME_DISC_RELOCATION");
    if (!doc) return -1;
    const char* state = std::getenv("PSX_TAS_RESUME_STATE");
    const char* build = std::getenv("PSX_TAS_RESUME_COMPATIBLE_BUILD");
    const char* route = std::getenv("PSX_INPUT_ROUTE_FILE");
    uint8_t config_sha[32], route_sha[32];
    // Evaluated left to right, so each file is hashed only after its path has been checked. Once
    // the relocation variable is set, any missing piece refuses the start instead of carrying on
    // with the old roster.
    const bool ready = *doc && state && *state && build && std::strcmp(build, "1") == 0 && has_disc && !disc_path.empty() &&
                       !game_toml.empty() && disc_digest_full_sha256(game_toml.c_str(), config_sha) && route && *route &&
                       disc_digest_full_sha256(route, route_sha);
    // Only a cue sheet's digest names a relocated disc; a single-file image never matches.
    auto digest = [](const std::filesystem::path& p) {
        int kind = 0;
        uint8_t d[32];
        return !disc_digest_path(p.string(), &kind, d, false) && kind == 1 ? sha256_hex(d) : std::string();
    };
    std::vector<std::filesystem::path> moved;
    if (!ready || !tas_disc_relocation_load(doc, sha256_hex(config_sha), sha256_hex(route_sha), *roster, disc_path, digest, &moved)) {
        std::fprintf(stderr, "tas-stateio: disc resource relocation rejected\n");
        return 2;
    }
    *roster = std::move(moved);
    return -1;
}

int input_route_host_start(const std::string& disc_path, const std::string& serial, const std::string& bios_path) {
    input_route_session_reset(&kHost);
    input_route_session_set_product(serial.c_str(), disc_path.c_str(), bios_path.c_str());
    const char* roster[8] = {};
    const int n = cdrom_disc_roster_count();
    // Roster lookups count from 1. The array holds eight paths, so a count of 10 passes on only
    // the first 8.
    for (int i = 0; i < n && i < 8; ++i) roster[i] = cdrom_disc_roster_path(i + 1);
    if (n > 1) input_route_session_set_disc_roster(roster, (unsigned)(n < 8 ? n : 8));
    // Recording is independent of a route file and begins before one is admitted; failing to begin
    // stops the start.
    if (const char* rec = std::getenv("PSX_INPUT_ROUTE_RECORD"); rec && !input_route_session_record_begin(rec)) return 2;
    const char* path = std::getenv("PSX_INPUT_ROUTE_FILE");
    if (!path) return -1;
    // An unset variable means no route, but one set to nothing is refused.
    if (!*path || !input_route_session_admit(path)) {
        std::fprintf(stderr, "ambertide: prestart input route rejected\n");
        return 2;
    }
    if (!input_route_session_verify_identity(psx_bios_hle_enabled(), psx_bios_hle_boot_skip_enabled())) {
        std::fflush(stdout);
        return 2;
    }
    return -1;
}

int input_route_host_frame(void) {
    // Counted first, so a disc event performed during the boundary is stamped with this frame's
    // number, 1 on the first call.
    ++s_frames;
    const int end = input_route_session_boundary();
    // Zero also ends the process, as a successful exit; only a negative value lets the frame go
    // on.
    if (end >= 0) end_process(end, "input_route_markers_complete");
    return input_route_session_release_override();
}
