// Setup jobs and the prepare thread (see the header). The worker's thread is kept, not detached,
// so that quitting can wait for it after ending its children; a finished worker is joined by the
// next start or by the shutdown.
#include "launcher/model/launcher_prepare.h"
#include "launcher/model/model_state.h"

#include <signal.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "launcher/model/launcher_bios.h"
#include "platform/child_process.h"

namespace {

// Runs one setup hook at a time on a worker thread and brings its outcome back to the model on the
// main thread. common_start fills g_prep_job and starts prep_thread_main;
// launcher_model_poll_prepare_disc copies progress and finally the result under g_prep_lock, then
// updates the wizard, ROM and BIOS state by job kind. A successful prepare can start a rebuild
// straight from that poll. The model's prep_busy holds off further starts, g_prep_worker_done
// tells whether a join would return promptly, and the job's model pointer says who may collect the
// result.
struct PrepJob {
    LauncherModel* model = nullptr;
    char input[512] = {0};
    char output[512] = {0};
    char error[256] = {0};
    char progress_text[256] = {0};
    char zip_path[512] = {0};
    // Negative means no known fraction; the poll does not copy such a value to the model.
    float progress = -1.0f;
    int kind = 0;
    // Read by the toolchain job alone: 0 installs from zip_path, 1 downloads, 2 downloads an
    // update.
    int mode = 0;
    int ok = 0;
    int done = 0;
    int progress_updated = 0;
    // The hooks of this job, copied at start so the worker never reads the model.
    const VantorLauncherCGameInfo* game = nullptr;
};

PrepJob g_prep_job;
// Guards the progress and result fields, which both threads touch. The worker reads the input
// fields without it, because they are written before the thread starts and left alone while it
// runs.
std::mutex g_prep_lock;
// Never destroyed: a launcher that closes while a hook still runs must not end in
// std::terminate from a joinable thread's destructor at exit.
std::thread& g_prep_thread = *new std::thread;
std::atomic<bool> g_prep_cancel{false};
// Starts true because no worker exists yet.
std::atomic<bool> g_prep_worker_done{true};

void prep_thread_main(PrepJob* job) {
    const VantorLauncherCGameInfo* g = job->game;
    // The hook writes into these locals without the lock; the job record gets them in one step at
    // the end, so a poll cannot see a half-written result.
    char out[512] = {0}, err[256] = {0};
    int ok = 0;
    // Keeps the index into missing[] within its six entries when the kind is above 5.
    const int kind = job->kind > 5 ? 0 : job->kind;
    static const char* const missing[] = {"No prepare callback.", "No rebuild callback.",
                                          "No toolchain ensure callback.", "No PGO optimize callback.",
                                          "No FMV timing optimize callback.", "No BIOS prepare callback."};
    bool have = false;
    switch (kind) {
    case LAUNCHER_JOB_PREPARE:
        // generate wins when the host offers both hooks. prepare_disc takes no progress callback,
        // so during such a job the progress stays at -1.
        if (g && g->generate) {
            have = true;
            ok = g->generate(job->input, out, sizeof out, err, sizeof err, prep_progress_cb, job);
        } else if (g && g->prepare_disc) {
            have = true;
            ok = g->prepare_disc(job->input, out, sizeof out, err, sizeof err);
        }
        break;
    case LAUNCHER_JOB_REBUILD:
        // The assignment inside the condition is intended: have records whether the hook exists.
        // Without one, ok stays 0 and the job fails with its entry from missing[].
        if ((have = g && g->rebuild)) ok = g->rebuild(job->input, out, sizeof out, err, sizeof err, prep_progress_cb, job);
        break;
    case LAUNCHER_JOB_TOOLCHAIN:
        if ((have = g && g->ensure_toolchain))
            ok = g->ensure_toolchain(job->mode, job->zip_path[0] ? job->zip_path : nullptr, err, sizeof err,
                                     prep_progress_cb, job);
        break;
    case LAUNCHER_JOB_PGO:
        if ((have = g && g->pgo_optimize))
            ok = g->pgo_optimize(job->input, out, sizeof out, err, sizeof err, prep_progress_cb, job);
        break;
    case LAUNCHER_JOB_FMV_TIMING:
        if ((have = g && g->fmv_timing))
            ok = g->fmv_timing(job->input, out, sizeof out, err, sizeof err, prep_progress_cb, job);
        break;
    case LAUNCHER_JOB_BIOS:
        if ((have = g && g->bios_prepare)) ok = g->bios_prepare(job->input, err, sizeof err, prep_progress_cb, job);
        break;
    }
    if (!have) lm_copy_text(err, sizeof err, missing[kind]);
    // These two hooks have no output path to fill, so a fixed word stands in for one.
    if (ok && (kind == LAUNCHER_JOB_TOOLCHAIN || kind == LAUNCHER_JOB_BIOS)) lm_copy_text(out, sizeof out, "ok");
    {
        std::lock_guard<std::mutex> hold(g_prep_lock);
        std::memcpy(job->output, out, sizeof out);
        std::memcpy(job->error, err, sizeof err);
        job->ok = ok ? 1 : 0;
        job->done = 1;
        // Set with `done`, so a poll that sees the result may join at once (the worker only
        // returns after this).
        g_prep_worker_done = true;
    }
}

void join_finished_worker() {
    // A thread stays joinable after its function has returned, until it is joined. Testing the
    // flag as well keeps a start or a poll from blocking on a hook that still runs.
    if (g_prep_thread.joinable() && g_prep_worker_done) g_prep_thread.join();
}

void common_start(LauncherModel* m, int kind, int mode, const char* input, const char* title) {
    join_finished_worker();
    if (g_prep_thread.joinable()) {
        // A worker from a model that stopped polling still runs; one job at a time.
        lm_copy_text(m->prep_error, sizeof m->prep_error, "Failed to start prepare thread.");
        return;
    }
    {
        std::lock_guard<std::mutex> hold(g_prep_lock);
        // Resets the whole record; a done flag left from the last job would make the next poll
        // take the old result as this job's.
        g_prep_job = PrepJob{};
        g_prep_job.model = m;
        g_prep_job.kind = kind;
        g_prep_job.mode = mode;
        g_prep_job.game = m->game;
        lm_copy_text(g_prep_job.input, sizeof g_prep_job.input, input);
        // Other modes leave zip_path empty, which the worker passes to the hook as a null pointer.
        if (kind == LAUNCHER_JOB_TOOLCHAIN && mode == 0)
            lm_copy_text(g_prep_job.zip_path, sizeof g_prep_job.zip_path, m->toolchain_zip_path);
    }
    m->prep_busy = 1;
    m->prep_progress = -1.0f;
    m->prep_spinner = 0.0f;
    m->prep_error[0] = '\0';
    lm_copy_text(m->prep_title, sizeof m->prep_title, title);
    // Both flags are set before the thread exists. A quick worker could finish before the lines
    // after its creation run, and clearing the done flag there would wipe out its signal.
    g_prep_cancel = false;
    g_prep_worker_done = false;
    try {
        g_prep_thread = std::thread(prep_thread_main, &g_prep_job);
    } catch (...) {
        // std::thread throws when the system cannot start one. The flag and the busy state are put
        // back so that a later start can go ahead.
        g_prep_worker_done = true;
        m->prep_busy = 0;
        m->prep_title[0] = '\0';
        lm_copy_text(m->prep_error, sizeof m->prep_error, "Failed to start prepare thread.");
    }
}

const char* text_or(const char* a, const char* b) { return a && *a ? a : b; }

void send_wizard_back(LauncherModel* m) {
    // Reopens the wizard at step 1 when the job came from there or sources still have to be
    // generated. The from-wizard mark is dropped either way, so it covers one job.
    if (m->bios_regen_from_wizard || m->generate_required) {
        m->wizard_open = 1;
        m->wizard_step = 1;
    }
    m->bios_regen_from_wizard = 0;
}

}  // namespace

void prep_progress_cb(void* job, float progress, const char* text) {
    PrepJob* j = static_cast<PrepJob*>(job);
    if (!j) return;
    // Runs on whichever thread the hook calls from, normally the worker, so it writes the job
    // record under the lock and leaves the model to the poll.
    std::lock_guard<std::mutex> hold(g_prep_lock);
    j->progress = progress;
    // A null or empty text keeps the earlier one, so a hook can report a new fraction alone.
    if (text && *text) lm_copy_text(j->progress_text, sizeof j->progress_text, text);
    j->progress_updated = 1;
}

void launcher_model_start_prepare_disc(LauncherModel* m, const char* path) {
    if (!m || m->prep_busy || !m->game || !(m->game->generate || m->game->prepare_disc) || !path || !*path) return;
    // A new path becomes the model's ROM before the job starts; the path already selected skips
    // that step.
    if (std::strcmp(path, m->rom_path) != 0) launcher_model_set_rom(m, path);
    launcher_model_persist_setup_sidecars(m);
    m->prep_status[0] = '\0';
    const char* title = m->game->generate ? text_or(m->game->generate_progress_text, "Preparing disc image…")
                                          : "Preparing disc image…";
    common_start(m, LAUNCHER_JOB_PREPARE, 0, path, title);
}

// Checks nothing itself: the caller must have a game with a rebuild hook and no busy job. Despite
// the name, g_prep_lock must not be held here, because common_start takes it and std::mutex is not
// recursive.
void launcher_model_begin_rebuild_locked(LauncherModel* m) {
    common_start(m, LAUNCHER_JOB_REBUILD, 0, m->rom_path, text_or(m->game->rebuild_progress_text, "Building game…"));
}

void launcher_model_start_rebuild(LauncherModel* m) {
    if (!m || m->prep_busy || !m->game || !m->game->rebuild) return;
    if (!m->rom_selected) {
        lm_copy_text(m->prep_error, sizeof m->prep_error, "Select a ROM before rebuilding.");
        return;
    }
    m->prep_status[0] = '\0';
    launcher_model_begin_rebuild_locked(m);
}

void launcher_model_start_ensure_toolchain(LauncherModel* m) {
    if (!m || m->prep_busy) return;
    // A host that cannot rebuild needs no toolchain, so the step counts as done and the wizard
    // moves on.
    if (!m->rebuild_available) {
        m->toolchain_ready = 1;
        m->wizard_step = 1;
        return;
    }
    // An update the player skipped counts as no update, so an installed toolchain is then used as
    // it is.
    const bool update = m->toolchain_update_available && !m->toolchain_update_skipped;
    const VantorLauncherCGameInfo* g = m->game;
    // The host is asked only when the model does not already count the toolchain as ready, and a
    // yes is stored in the model below.
    if (!update && (m->toolchain_ready || (g && g->toolchain_is_ready && g->toolchain_is_ready()))) {
        m->toolchain_ready = 1;
        m->wizard_step = 1;
        m->prep_error[0] = '\0';
        lm_copy_text(m->prep_title, sizeof m->prep_title, "Using existing portable toolchain.");
        return;
    }
    if (!g || !g->ensure_toolchain) {
        lm_copy_text(m->prep_error, sizeof m->prep_error, "Toolchain install is not available in this build.");
        return;
    }
    if (m->toolchain_auto_download) {
        lm_copy_text(m->prep_status, sizeof m->prep_status, update ? "Updating build tools…" : "Installing build tools…");
        // Mode 2 marks an update and 1 a first install. The zip branch passes 0 for both, and that
        // is the mode for which common_start copies the zip path.
        common_start(m, LAUNCHER_JOB_TOOLCHAIN, update ? 2 : 1, "",
                     update ? "Downloading toolchain update…" : "Downloading portable cmake/clang…");
    } else if (m->toolchain_zip_path[0]) {
        lm_copy_text(m->prep_status, sizeof m->prep_status, update ? "Updating build tools…" : "Installing build tools…");
        common_start(m, LAUNCHER_JOB_TOOLCHAIN, 0, "", "Installing toolchain from zip…");
    } else {
        lm_copy_text(m->prep_error, sizeof m->prep_error,
                     "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
    }
}

bool launcher_model_can_advance_toolchain(const LauncherModel* m) {
    if (!m) return false;
    if (!m->rebuild_available) return true;
    if (m->prep_busy) return false;
    const bool update = m->toolchain_update_available && !m->toolchain_update_skipped;
    // A pending update falls through to the last line even with a working toolchain: the player
    // must choose download or a zip, or skip the update first.
    if (!update && m->toolchain_ready) return true;
    return m->toolchain_auto_download || m->toolchain_zip_path[0];
}

void launcher_model_skip_toolchain_update(LauncherModel* m) {
    // Skipping needs an installed toolchain to fall back on; a first install cannot be skipped
    // this way.
    if (!m || !m->rebuild_available || !m->toolchain_ready || !m->toolchain_update_available) return;
    m->toolchain_update_skipped = 1;
    m->wizard_step = 1;
    m->prep_error[0] = '\0';
    lm_copy_text(m->prep_title, sizeof m->prep_title, "Keeping current toolchain — continue with BIOS and disc.");
}

void launcher_model_request_pgo_optimize(LauncherModel* m) {
    // Only raises the question; the job starts in launcher_model_pgo_confirm_accept, which tests
    // the same conditions again because they may have changed while the question was open.
    if (m && !m->prep_busy && m->game && m->game->pgo_optimize) m->pgo_confirm = 1;
}
void launcher_model_pgo_confirm_cancel(LauncherModel* m) {
    if (m) m->pgo_confirm = 0;
}
void launcher_model_pgo_confirm_accept(LauncherModel* m) {
    if (!m || m->prep_busy || !m->game || !m->game->pgo_optimize) return;
    // Cleared before the ROM check, so the question also closes when the answer is an error.
    m->pgo_confirm = 0;
    if (!m->rom_selected) {
        lm_copy_text(m->prep_error, sizeof m->prep_error, "Select a disc image before optimizing FMV.");
        return;
    }
    lm_copy_text(m->prep_status, sizeof m->prep_status, "Optimize FMV Playback");
    common_start(m, LAUNCHER_JOB_PGO, 0, m->rom_path,
                 text_or(m->game->pgo_progress_text, "Optimizing FMV (instrument → train → rebuild)…"));
}

void launcher_model_request_fmv_timing_optimize(LauncherModel* m) {
    // Works as the PGO request does: this sets the flag, and the accept call tests again and
    // starts the job.
    if (m && !m->prep_busy && m->game && m->game->fmv_timing) m->fmv_timing_confirm = 1;
}
void launcher_model_fmv_timing_confirm_cancel(LauncherModel* m) {
    if (m) m->fmv_timing_confirm = 0;
}
void launcher_model_fmv_timing_confirm_accept(LauncherModel* m) {
    if (!m || m->prep_busy || !m->game || !m->game->fmv_timing) return;
    m->fmv_timing_confirm = 0;
    if (!m->rom_selected) {
        lm_copy_text(m->prep_error, sizeof m->prep_error, "Select a disc image before applying FMV timing.");
        return;
    }
    lm_copy_text(m->prep_status, sizeof m->prep_status, "Apply FMV Timing Opt");
    common_start(m, LAUNCHER_JOB_FMV_TIMING, 0, m->rom_path,
                 text_or(m->game->fmv_timing_progress_text, "Regenerating sources and rebuilding…"));
}

void launcher_model_begin_bios_prepare(LauncherModel* m, const char* bios_path, const char* title) {
    // A refused call changes nothing and reports nothing, so a caller that needs to know must look
    // at prep_busy afterwards.
    if (!m || m->prep_busy || !m->game || !m->game->bios_prepare || !bios_path || !*bios_path) return;
    m->prep_status[0] = '\0';
    common_start(m, LAUNCHER_JOB_BIOS, 0, bios_path, text_or(title, "Preparing BIOS…"));
}

bool launcher_model_disc_refused_by_setup(const LauncherModel* m) {
    // The flag counts only while the verdict is still 3, so a later selection with another verdict
    // is not reported as refused.
    return m && m->rom_selected && m->disc_refused_by_setup && m->verify.verdict == 3;
}

void launcher_model_poll_prepare_disc(LauncherModel* m) {
    if (!m || !m->prep_busy) return;
    // Steps once per poll, so a sweep from 0 to 1 takes about 50 polls and its speed follows the
    // frame rate.
    m->prep_spinner += 0.02f;
    if (m->prep_spinner > 1.0f) m->prep_spinner = 0.0f;
    char output[512], error[256];
    int kind, ok;
    {
        std::lock_guard<std::mutex> hold(g_prep_lock);
        // Another model's job is left alone. The pointer is also null once a result has been
        // collected or the worker was shut down.
        if (g_prep_job.model != m) return;
        if (g_prep_job.progress_updated) {
            // A negative report keeps the last fraction on show, while its text can still replace
            // the title.
            if (g_prep_job.progress >= 0.0f) m->prep_progress = g_prep_job.progress;
            if (g_prep_job.progress_text[0]) lm_copy_text(m->prep_title, sizeof m->prep_title, g_prep_job.progress_text);
            g_prep_job.progress_updated = 0;
        }
        if (!g_prep_job.done) return;
        // The result is copied out so that the lock is released before the switch below, where a
        // chained rebuild takes it again.
        std::memcpy(output, g_prep_job.output, sizeof output);
        std::memcpy(error, g_prep_job.error, sizeof error);
        kind = g_prep_job.kind;
        ok = g_prep_job.ok;
        // Makes the result collectable once.
        g_prep_job.model = nullptr;
    }
    // The worker sets its done flag under the same lock as the result, so this joins now, and a
    // chained start finds no joinable thread in its way.
    join_finished_worker();
    // Cleared before the switch because a chained rebuild sets it again; clearing it afterwards
    // would stop the polling of that second job.
    m->prep_busy = 0;
    m->prep_progress = -1.0f;
    const VantorLauncherCGameInfo* g = m->game;
    switch (kind) {
    case LAUNCHER_JOB_TOOLCHAIN:
        m->prep_status[0] = '\0';
        if (ok) {
            // A finished install also settles any pending update, so the toolchain step does not
            // offer it again.
            m->toolchain_update_skipped = m->toolchain_update_available = 0;
            m->toolchain_ready = 1;
            m->wizard_step = 1;
            m->prep_error[0] = '\0';
            lm_copy_text(m->prep_title, sizeof m->prep_title, "Build tools ready — continue with BIOS and disc.");
        } else {
            m->prep_title[0] = '\0';
            lm_copy_text(m->prep_error, sizeof m->prep_error, text_or(error, "Toolchain install failed."));
        }
        break;
    case LAUNCHER_JOB_BIOS:
        m->prep_status[0] = '\0';
        if (ok) {
            // Every BIOS job settles the swap one way: final on success, undo on failure.
            launcher_model_bios_swap_final(m);
            launcher_model_refresh_bios(m);
            m->prep_error[0] = '\0';
            lm_copy_text(m->prep_title, sizeof m->prep_title, text_or(g ? g->bios_prepare_done_text : nullptr, "BIOS ready."));
        } else {
            launcher_model_bios_swap_undo(m);
            m->prep_title[0] = '\0';
            lm_copy_text(m->prep_error, sizeof m->prep_error, text_or(error, "BIOS prepare failed."));
        }
        send_wizard_back(m);
        break;
    case LAUNCHER_JOB_REBUILD:
    case LAUNCHER_JOB_PGO:
    case LAUNCHER_JOB_FMV_TIMING: {
        // Picks the column in the three text tables: rebuild 0, PGO 1, FMV timing 2.
        const int i = kind == LAUNCHER_JOB_REBUILD ? 0 : (kind == LAUNCHER_JOB_PGO ? 1 : 2);
        static const char* const done[] = {"Build complete.", "FMV optimize complete.", "FMV timing applied."};
        static const char* const restart[] = {"Build complete — restarting…", "FMV optimize complete — restarting…",
                                              "FMV timing applied — restarting…"};
        static const char* const failed[] = {"Rebuild failed.", "FMV optimize failed.", "FMV timing apply failed."};
        // Success needs an output path too. A hook that returns ok with an empty path is treated
        // as failed, with the text from failed[] if it gave no error.
        if (ok && output[0]) {
            lm_copy_text(m->build_output_path, sizeof m->build_output_path, output);
            launcher_model_bios_swap_final(m);
            m->bios_regen_from_wizard = 0;
            launcher_model_persist_setup_sidecars(m);
            m->build_done = 1;
            const char* exit_text = g ? (i == 0 ? g->rebuild_exit_text : i == 1 ? g->pgo_exit_text : g->fmv_timing_exit_text)
                                      : nullptr;
            lm_copy_text(m->prep_title, sizeof m->prep_title, text_or(exit_text, done[i]));
            m->prep_error[0] = '\0';
            // For a restarting build this replaces the title just set, and the exit action asks
            // for the relaunch.
            if (m->build_restarts) {
                lm_copy_text(m->prep_title, sizeof m->prep_title, restart[i]);
                m->exit_action = LAUNCHER_EXIT_RELAUNCH;
            }
        } else {
            launcher_model_bios_swap_undo(m);
            m->prep_title[0] = '\0';
            lm_copy_text(m->prep_error, sizeof m->prep_error, text_or(error, failed[i]));
            send_wizard_back(m);
        }
        break;
    }
    default:
        if (ok && output[0]) {
            // Must come before the chained rebuild, which takes m->rom_path as its input.
            launcher_model_set_rom(m, output);
            m->prep_error[0] = '\0';
            // In the chained case the BIOS swap and the from-wizard mark stay open: the rebuild's
            // own result settles them, so a failed build can still undo the swap and return to the
            // wizard.
            if (m->generate_chains_rebuild && g && g->rebuild) {
                lm_copy_text(m->prep_title, sizeof m->prep_title, text_or(g->generate_done_text, "Sources ready — starting build…"));
                launcher_model_begin_rebuild_locked(m);
            } else {
                launcher_model_bios_swap_final(m);
                m->bios_regen_from_wizard = 0;
                m->build_done = 1;
                lm_copy_text(m->prep_title, sizeof m->prep_title, text_or(g ? g->generate_done_text : nullptr, "Disc ready."));
            }
        } else {
            // Both are read before the ROM is set again below, since that call can replace the
            // verdict.
            const bool was_refused = m->verify.verdict == 3;
            const bool flag_before = m->disc_refused_by_setup != 0;
            launcher_model_bios_swap_undo(m);
            m->prep_title[0] = '\0';
            lm_copy_text(m->prep_error, sizeof m->prep_error, text_or(error, "Disc prepare failed."));
            send_wizard_back(m);
            if (m->profile && m->profile->requires_verified_media && m->rom_selected) {
                char path[512];
                // A copy, so that the argument does not point into the model's own rom_path while
                // the call works on the model.
                lm_copy_text(path, sizeof path, m->rom_path);
                launcher_model_set_rom(m, path);
                // Marks a refusal that first shows after this job. A verdict going from another
                // value to 3 gives 1; one that was already 3 with the flag at 0 stays 0, and with
                // the flag at 1 stays 1.
                m->disc_refused_by_setup = (m->verify.verdict == 3 && (!was_refused || flag_before)) ? 1 : 0;
            }
        }
        break;
    }
}

// Atomic, so a hook can ask from the worker thread without taking the job lock.
bool launcher_prepare_cancelled() { return g_prep_cancel; }

bool launcher_prepare_worker_done() { return g_prep_worker_done; }

bool launcher_prepare_shutdown() {
    if (!g_prep_thread.joinable()) return true;
    // Set before the children are ended, so a hook that wakes because its child died already sees
    // the request.
    g_prep_cancel = true;
    // The hooks block on their children: ending the children's groups lets the hook return.
    psx::child_stop_all_groups(SIGKILL);
    // Waits without a time limit, so a hook that neither returns when its children end nor checks
    // the cancel flag would hold up quitting.
    g_prep_thread.join();
    // Comes after the join, when no hook of this worker is left to start another child.
    psx::child_allow_spawns();
    {
        std::lock_guard<std::mutex> hold(g_prep_lock);
        // Whatever result the stopped hook left is not applied: the poll finds no matching model
        // and returns.
        g_prep_job.model = nullptr;
    }
    return true;
}

// The background preparation's job and worker.
const PsxStateRecord* launcher_prepare_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("launcher_prepare.job", g_prep_job, PSX_STATE_SESSION),
        PSX_STATE_RECORD("launcher_prepare.thread", g_prep_thread, PSX_STATE_SESSION),
        PSX_STATE_OBJECT("launcher_prepare.cancel", g_prep_cancel, PSX_STATE_SESSION),
        PSX_STATE_OBJECT("launcher_prepare.worker_done", g_prep_worker_done, PSX_STATE_SESSION),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
