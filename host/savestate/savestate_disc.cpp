// The discs of save states in a multi-disc set: slot files are named by the set's disc that was in
// the drive (the save-state layer's disc scope, kept in step with the drive's roster), and a load
// of a state taken on another disc of the set first mounts that disc's image through the drive's
// temporary mount, kept when the load succeeds and undone when it fails. Emulation thread; the
// start-up part on the main thread before the session runs.
#include <cstdio>
#include <map>
#include <string>

#include "cdrom/cdrom.h"
#include "cdrom/disc_identity.h"
#include "cdrom/disc_path.h"
#include "core/netplay_probe.h"
#include "host/disc/disc_roster.h"
#include "host/replay/replay_host.h"
#include "host/savestate/savestate_frontend.h"
#include "menu/savestate_menu.h"
#include "state/replay_session.h"
#include "state/savestate.h"

namespace {

// A load's temporary mount (image and boot serial), and the image each disc of the set was last
// mounted from in this session, tried before the set's own path.
struct MountState {
    std::string g_restore_mount_image, g_restore_mount_serial;
    std::map<int, std::string> g_session_disc_images;
};
MountState s;

// The drive's roster holds the discs this program boots, in order; states name the set's number.
int set_disc(int roster_index) {
    if (roster_index < 1) return 0;
    if (disc_roster().program_discs.empty()) return roster_index;
    return (size_t)roster_index <= disc_roster().program_discs.size() ? disc_roster().program_discs[(size_t)roster_index - 1] : 0;
}

int roster_index(int disc) {
    if (disc_roster().program_discs.empty()) return disc;
    for (size_t i = 0; i < disc_roster().program_discs.size(); ++i)
        if (disc_roster().program_discs[i] == disc) return (int)i + 1;
    return 0;
}

bool of_this_game(int disc) {
    if (disc < 1 || (size_t)disc > disc_roster().metadata_roster.size()) return false;
    return disc_roster().program_discs.empty() || roster_index(disc) > 0;
}

// The licence text the drive reports for the disc's region; null when the region is unknown.
const uint8_t* region_four(const std::string& region) {
    if (region == "NTSC-U") return reinterpret_cast<const uint8_t*>("SCEA");
    if (region == "PAL") return reinterpret_cast<const uint8_t*>("SCEE");
    if (region == "NTSC-J") return reinterpret_cast<const uint8_t*>("SCEI");
    return nullptr;
}

void on_drive_disc(int roster_disc) { savestate_note_disc_mounted(set_disc(roster_disc)); }

}  // namespace

extern "C" {

void savestate_frontend_disc_start(void) {
    s = MountState{};
    const int count = cdrom_disc_roster_count();
    int discs[8] = {};
    for (int i = 0; i < count && i < 8; ++i) discs[i] = set_disc(i + 1);
    savestate_set_disc_roster(count >= 2 ? discs : nullptr, count >= 2 ? count : 0);
    savestate_set_disc_scope(count >= 2 ? set_disc(cdrom_disc_selected()) : 0);
    static const CdromHooks kHooks = {on_drive_disc};
    cdrom_set_hooks(&kHooks);
}

int psx_frontend_savestate_mount_disc(int disc, char* reason, size_t size) {
    auto say = [&](const char* text) {
        if (reason && size) std::snprintf(reason, size, "%s", text);
        return 0;
    };
    if (reason && size) reason[0] = 0;
    if (!of_this_game(disc)) return say("it is not a disc of this game");
    if (psx_netplay_active()) return say("the disc cannot change during netplay");
    if (replay_session_state() != 0) return say("the disc cannot change while a replay records or plays");
    const std::string serial = (size_t)disc <= disc_roster().route_serials.size() ? disc_roster().route_serials[(size_t)disc - 1] : "";
    std::vector<std::string> candidates;
    if (auto it = s.g_session_disc_images.find(disc); it != s.g_session_disc_images.end())
        candidates.push_back(it->second);
    candidates.push_back(disc_roster().metadata_roster[(size_t)disc - 1].string());
    bool refused = false;
    for (const std::string& c : candidates) {
        const std::string image = AmbertideV4::resolve_disc_path(c).mount.string();
        const AmbertideV4::DiscIdentity id = AmbertideV4::identify_disc(image, serial, 0, false, false, nullptr);
        if (!id.toc_opened || image.empty()) continue;
        refused = true;
        if (!serial.empty() && (!id.opened || !id.iso_found ||
                                AmbertideV4::disc_roster_serial_key(id.boot_serial) !=
                                    AmbertideV4::disc_roster_serial_key(serial)))
            continue;
        if (!cdrom_restore_mount_begin(image.c_str(), region_four(id.region))) continue;
        s.g_restore_mount_image = image;
        s.g_restore_mount_serial = id.boot_serial;
        return 1;
    }
    const char* open = serial.empty() ? "" : " (";
    const char* close = serial.empty() ? "" : ")";
    if (reason && size)
        std::snprintf(reason, size, refused ? "the image at its path is not that disc%s%s%s" : "its image%s%s%s was not found",
                      open, serial.c_str(), close);
    return 0;
}

void psx_frontend_savestate_mount_result(int disc, int ok) {
    cdrom_restore_mount_end(ok);
    if (!ok) return;
    cdrom_disc_set_selected(roster_index(disc));
    s.g_session_disc_images[disc] = s.g_restore_mount_image;
    replay_identity_follow_disc(s.g_restore_mount_serial, s.g_restore_mount_image);
    std::printf("ambertide: disc %d mounted for a save state (%s)\n", disc, s.g_restore_mount_image.c_str());
    psx_savestate_menu_note_slots_changed();
}

}  // extern "C"
