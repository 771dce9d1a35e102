// The host side's registrations into the host-side state list (host_state.h), bottom part first.
#include "host/startup/host_state.h"

#include "host/audio/audio_state.h"
#include "host/cards/cards_state.h"
#include "host/debug/debug_host_commands.h"
#include "host/disc/disc_state.h"
#include "host/frame/frame_state.h"
#include "host/input/input_state.h"
#include "host/launcher/launcher_bios_verify.h"
#include "host/launcher/launcher_disc_verify.h"
#include "host/launcher/launcher_exchange.h"
#include "host/menu/menu_host.h"
#include "host/menu/relaunch.h"
#include "host/netplay/netplay_host_glue.h"
#include "host/osd/osd_state.h"
#include "host/replay/replay_host.h"
#include "host/savestate/post_load_probe.h"
#include "host/savestate/savestate_frontend.h"
#include "host/savestate/savestate_hooks.h"
#include "host/launcher/launcher_mod_table.h"
#include "host/startup/player_settings_host.h"
#include "host/startup/startup_devices.h"
#include "host/startup/startup_launcher_window.h"
#include "host/startup/startup_overlay_worker.h"
#include "host/startup/text_image_guard.h"
#include "host/startup/startup_state.h"
#include "host/video/display_look.h"
#include "host/video/video_resolution.h"
#include "host/video/video_state.h"
#include "content/content_state.h"
#include "enhance/enhance_state.h"
#include "launcher/entry/launcher_state.h"
#include "machine/machine.h"
#include "menu/menu_state.h"
#include "render_gl/gl_state.h"
#include "render_vk/vk_state.h"

namespace {

// Fills the reset slot of the entries in kKeptEntries. Running it changes nothing, so those
// modules have their records listed like the others while a reset leaves the values as they were.
// A module that gains a value which must start fresh needs a real reset function in this slot, as
// the two entries of kResetEntries have.
void keep_settings(void) {}

// The parts' modules whose records hold only start-up's choices and the session's: a reset keeps
// them all, so they sit in one table here rather than in a state file of each part.
const MachineStateEntry kKeptEntries[] = {
    {"video_title", keep_settings, video_title_state_records},
    {"netplay_local_viewport", keep_settings, video_netplay_local_viewport_state_records},
    {"replay_host", keep_settings, replay_host_state_records},
    {"savestate_frontend", keep_settings, savestate_frontend_state_records},
    {"launcher_bios_verify", keep_settings, launcher_bios_verify_state_records},
    {"launcher_disc_verify", keep_settings, launcher_disc_verify_state_records},
    {"launcher_exchange", keep_settings, launcher_exchange_state_records},
    {"relaunch", keep_settings, menu_relaunch_state_records},
    {"savestate_hooks", keep_settings, savestate_hooks_state_records},
    {"startup_device_ops", keep_settings, startup_device_ops_state_records},
    {"startup_launcher_window", keep_settings, startup_launcher_window_state_records},
    {"text_image_guard", keep_settings, startup_text_image_guard_state_records},
    {"startup_overlay_worker", keep_settings, startup_overlay_worker_state_records},
    {"debug_ws", keep_settings, debug_ws_state_records},
    {"launcher_mod_table", keep_settings, launcher_mod_table_state_records},
    {"netplay_host_glue", keep_settings, netplay_host_glue_state_records},
    {"startup_state", keep_settings, startup_state_records},
    {"player_settings_host", keep_settings, player_settings_host_state_records},
};

// The parts' modules with something to make fresh that sit in no state file of their own.
const MachineStateEntry kResetEntries[] = {
    {"menu_host", menu_host_state_reset, menu_host_state_records},
    {"post_load_probe", post_load_probe_state_reset, post_load_probe_state_records},
};

}  // namespace

// Works in two stages: first the parts that have a registration function of their own, then the
// single modules from the two tables above, 18 kept ones and 2 with a reset. A new module in a
// part with its own state file belongs in that part's function; one without such a file needs a
// row in one of the tables, or its records do not reach the list from here.
void startup_state_register(void) {
    gl_state_register();
    vk_state_register();
    host_osd_state_register();
    memcard_state_register();
    disc_state_register();
    video_state_register();
    audio_state_register();
    input_state_register();
    host_frame_state_register();
    // The host's own launcher modules, such as launcher_exchange and launcher_mod_table, are not
    // left to this call: they come in through kKeptEntries below.
    launcher_state_register();
    menu_state_register();
    enhance_host_state_register();
    content_host_state_register();
    // The loop variable has to stay a reference: &e is then the address of the table's own
    // element, which lives as long as the process. With a copy, each pass would hand over the
    // address of a local that is gone by the next one.
    for (const MachineStateEntry& e : kKeptEntries) machine_host_state_register(&e);
    // These rows come last, so menu_host is registered after the menu part and post_load_probe
    // after the savestate rows of the kept table.
    for (const MachineStateEntry& e : kResetEntries) machine_host_state_register(&e);
}
