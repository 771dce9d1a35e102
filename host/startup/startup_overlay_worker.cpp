// Overlay-toolchain worker (see startup_overlay_worker.h). Every path out of the entry after the
// start joins it first, so the thread never outlives the values it was handed.
#include "host/startup/startup_overlay_worker.h"

#include "config/config_loader.h"
#include "config/runtime_paths.h"
#include "launcher/model/overlay_toolchain.h"
#include "mods/mod_launch_timing.h"
#include "host/disc/start_refusal.h"
#include "host/startup/startup_state.h"
#include "core/state_record.h"

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <thread>

// Copies the start values out of the session into an OverlayWorkerValues and runs one thread on
// that copy. An exception that ends the work is held in s_worker_error until the main thread
// joins, and the join turns it into text. startup_overlay_worker_join_or_refuse goes one step
// further and turns that text into a start refusal. Neither static has a lock: starting and
// joining the thread are what order the accesses to the error slot.
static std::thread s_worker;
static std::exception_ptr s_worker_error;

void startup_overlay_worker_start(const StartupSession& s, void (*body)(const OverlayWorkerValues&)) {
    // joinable() stays true after the body has returned, until the join, so a finished worker
    // still blocks a second start. Assigning over a joinable std::thread would call
    // std::terminate.
    if (s_worker.joinable() || !s.game || !s.game->runtime.overlay_cache) return;
    OverlayWorkerValues v;
    v.exe_path = exe_file_from_argv(s.argv0).string();
    v.game_toml = s.game_toml.string();
    v.install_root = s.game->project_root.string();
    v.game_id = s.game->id;
    v.settings_path = video_player_settings_path();
    v.config_hash = AmbertideV4::overlay_codegen_config_hash(*s.game);
    const AmbertideV4::RuntimeConfig& rc = s.game->runtime;
    v.capture_history = rc.overlay_capture_history;
    v.capture_history_dir = rc.overlay_capture_persist_dir;
    v.native_block = rc.overlay_native_block;
    v.backend = rc.overlay_backend;
    v.has_gcc_cmd = rc.has_overlay_autocompile_cmd;
    v.gcc_cmd = rc.overlay_autocompile_cmd;
    v.has_tcc_cmd = rc.has_overlay_autocompile_cmd_tcc;
    v.tcc_cmd = rc.overlay_autocompile_cmd_tcc;
    // Cleared before the thread exists, since from then until the join the slot belongs to the
    // worker.
    s_worker_error = nullptr;
    // Captured by value because v is a local that is gone when this function returns, while the
    // thread may still be reading it.
    s_worker = std::thread([v, body] {
        try {
            body(v);
        } catch (...) {
            // An exception that left the thread function would end the process through
            // std::terminate, so it is kept here instead.
            s_worker_error = std::current_exception();
        }
    });
}

bool startup_overlay_worker_running(void) { return s_worker.joinable(); }

// False means either that no worker was joinable or that it ended without an exception; error is
// left untouched in both cases.
bool startup_overlay_worker_join(std::string& error) {
    if (!s_worker.joinable()) return false;
    s_worker.join();
    if (!s_worker_error) return false;
    std::exception_ptr e = s_worker_error;
    // Emptied before the rethrow so that one failure is reported once.
    s_worker_error = nullptr;
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        error = ex.what();
    } catch (...) {
        error = "unknown error";
    }
    return true;
}

int startup_overlay_worker_join_or_refuse(void) {
    if (!s_worker.joinable()) return -1;
    std::string error;
    bool failed;
    {
        // The inner block ends the timing scope right after the join, so printing and the refusal
        // fall outside it.
        AmbertideV4::HostLaunchTimingScope timing(AmbertideV4::HOST_LAUNCH_OVERLAY_JOIN, nullptr, nullptr);
        failed = startup_overlay_worker_join(error);
        timing.ok = !failed;
    }
    if (!failed) return -1;
    std::fprintf(stderr, "ambertide: overlay cache init failed: %s\n", error.c_str());
    return refuse_start("overlay_cache", "Game could not start",
                        "The cache of compiled game code could not be prepared, so the game cannot start.\n\n" + error,
                        disc_player_message_seq());
}

const PsxStateRecord* startup_overlay_worker_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("startup_overlay_worker", s_worker, PSX_STATE_SESSION),
        PSX_STATE_RECORD("startup_overlay_worker.error", s_worker_error, PSX_STATE_SESSION),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
