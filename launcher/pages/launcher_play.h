// The PLAY action: the ROM patch is prepared, then the mod system commits the player's mod
// selection for the game image that will actually start, and only then does the launcher end
// with "play". A quick commit runs inside the action; a provider that asks for it (async_prepare)
// commits on one worker thread while the launcher's loop shows a progress window with Cancel, and
// is asked while the player idles whether the selection is ready. A refused commit keeps the
// launcher open on the Mods view with the provider's reason. Main thread, except the worker body.
#pragma once
#include <stdint.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "launcher/model/launcher_mod_provider.h"

struct LauncherModel;
struct LauncherTheme;

// One commit on a worker. The worker reads only what arming copied and writes `succeeded`,
// `error_text` and (through report) the progress pair; `done` is its last store.
struct LauncherModCommitJob {
    std::thread thread;
    std::atomic<bool> done{false};
    std::atomic<bool> cancel_requested{false};
    std::mutex mutex;
    float progress = -1.0f;  // 0..1, or -1 when no fraction is known
    char progress_text[1024] = {};
    bool active = false;
    bool start_requested = false;
    bool succeeded = false;
    int (*commit)(void* user, const char* game_image) = nullptr;
    int (*commit_with_progress)(void* user, const char* game_image,
                                int (*report)(void* job, float progress, const char* text), void* job) = nullptr;
    const char* (*error)(void* user) = nullptr;
    void* user_data = nullptr;
    std::string rom_path;
    char error_text[1024] = {};

    // The progress callback handed to commit_with_progress: 1 to go on, 0 to stop.
    static int report(void* job, float progress, const char* text);
};

// The job, and what the launcher last asked the provider (so that an unchanged selection is not
// asked again, and a failure is not retried every frame).
struct LauncherModPreparation {
    LauncherModCommitJob job;
    const VantorLauncherCModProvider* observed_provider = nullptr;
    std::string observed_rom_path;
    uint64_t observed_ticket = 0;
    bool observed = false;
    bool launch_when_ready = false;
    bool observe_failed = false;
    char observe_error[1024] = {};
    bool close_when_finished = false;

    bool observe(const VantorLauncherCModProvider* provider, const char* game_path, uint64_t ticket);
    // 1 content ready, 2 job armed, 3 failed (the text is in observe_error or job.error_text).
    int request(const VantorLauncherCModProvider* provider, const char* game_path, bool launch_when_ready);
    // Arms the job for `game_path`; false (with error_text) when it could not be.
    bool arm(const VantorLauncherCModProvider* provider, const char* game_path);
    ~LauncherModPreparation();
};

// The launcher loop's preparation; null outside the loop (tests).
LauncherModPreparation* launch_commit_preparation();

// True when the game is about to start or a commit job runs for this press; false when the
// press failed (the notice says why).
bool launch_play_now(LauncherModel* m);
// The commit alone, then the BIOS check (used where no preparation exists).
bool mod_commit_launch(LauncherModel* m);
// The prepared patched image when there is one, else the chosen game file (empty for none).
const char* launcher_model_effective_rom_path(const LauncherModel* m);

// The loop's steps: enter before the first frame; the finish check at the top of each frame (true:
// leave the loop); a close or quit while a job runs (true: held until the job ends); the window
// that replaces the views while a job is active (true when drawn); the observation and the job
// start once the frame's draw lists are built; leave after the loop (cancels and joins).
void launch_commit_enter(LauncherModel* m);
bool launch_commit_busy(const LauncherModel* m);
bool launch_commit_check(LauncherModel* m);
bool launch_commit_hold_close(LauncherModel* m);
bool launch_commit_window(LauncherModel* m, const LauncherTheme* t);
void launch_commit_frame_end(LauncherModel* m);
void launch_commit_leave(LauncherModel* m);
// A launcher over a running game closed without an answer: the mods are committed and the game
// resumes (exit action play).
void launch_resume_close(LauncherModel* m);
