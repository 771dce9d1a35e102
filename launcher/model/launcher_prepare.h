// Setup jobs: the one background job of the launcher (prepare or generate, rebuild, toolchain,
// FMV optimisation, FMV timing, BIOS preparation). A start operation fills the single job record
// and starts its worker thread, which calls the setup back end's hook; the hook reports progress
// through prep_progress_cb under the job lock, and the frame loop's poll copies progress and, at
// the end, the result into the model and chains the next job. Main thread for starts and polls;
// the worker writes only the job record.
#pragma once
#include "launcher/model/launcher_model.h"

enum {
    LAUNCHER_JOB_PREPARE = 0,
    LAUNCHER_JOB_REBUILD = 1,
    LAUNCHER_JOB_TOOLCHAIN = 2,
    LAUNCHER_JOB_PGO = 3,
    LAUNCHER_JOB_FMV_TIMING = 4,
    LAUNCHER_JOB_BIOS = 5,
};

void launcher_model_start_prepare_disc(LauncherModel* m, const char* path);
void launcher_model_start_rebuild(LauncherModel* m);
void launcher_model_begin_rebuild_locked(LauncherModel* m);
void launcher_model_start_ensure_toolchain(LauncherModel* m);
bool launcher_model_can_advance_toolchain(const LauncherModel* m);
void launcher_model_skip_toolchain_update(LauncherModel* m);
void launcher_model_request_pgo_optimize(LauncherModel* m);
void launcher_model_pgo_confirm_cancel(LauncherModel* m);
void launcher_model_pgo_confirm_accept(LauncherModel* m);
void launcher_model_request_fmv_timing_optimize(LauncherModel* m);
void launcher_model_fmv_timing_confirm_cancel(LauncherModel* m);
void launcher_model_fmv_timing_confirm_accept(LauncherModel* m);
void launcher_model_begin_bios_prepare(LauncherModel* m, const char* bios_path, const char* title);
void launcher_model_poll_prepare_disc(LauncherModel* m);
bool launcher_model_disc_refused_by_setup(const LauncherModel* m);

// The hooks' progress callback; `job` is the user word the worker passed.
void prep_progress_cb(void* job, float progress, const char* text);

// Quitting: asks the running hook to stop, ends the process groups of its children and waits
// for the worker. True when no worker is left. A hook sees the request through
// launcher_prepare_cancelled().
bool launcher_prepare_shutdown();
bool launcher_prepare_cancelled();
// Test support: true once the running job's worker has finished (or none runs).
bool launcher_prepare_worker_done();
