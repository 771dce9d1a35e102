// PLAY action and mod commit (see the header).
#include "launcher/pages/launcher_play.h"
#include "launcher/pages/pages_state.h"

#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

#include "launcher/model/launcher_bios.h"
#include "launcher/model/launcher_launch.h"
#include "launcher/model/launcher_model.h"
#include "launcher/services/launcher_rom_patch.h"
#include "launcher/shell/launcher_mod_options.h"

// Commits the selected mods before the game starts, on a worker thread where the provider asks for
// it. PLAY or an idle frame arms the job, launch_commit_frame_end starts its thread,
// launch_commit_window shows the progress, and launch_commit_check joins the thread and turns the
// result into an exit action or a notice on the Mods view. The state lives in this one
// preparation, created by launch_commit_enter and deleted by launch_commit_leave. The UI thread
// owns it; the worker shares the job through its atomics, its mutex and the final `done` flag.
static LauncherModPreparation* s_launch_commit = nullptr;

LauncherModPreparation* launch_commit_preparation() { return s_launch_commit; }

namespace {

constexpr int kModsView = 4;
constexpr const char* kModFailed = "The mod operation failed.";
constexpr const char* kPrepareRaised = "The mod preparation callback raised an exception.";

// Cuts the text to the array and always terminates it; null becomes an empty text. The job's texts
// are fixed arrays, so storing an error allocates nothing.
template <size_t N>
void put(char (&dst)[N], const char* src) {
    std::snprintf(dst, N, "%s", src ? src : "");
}

// A provider may have no error callback, or give null or an empty text. The fixed message then
// stands in, so that a failure is not shown as a blank notice.
const char* provider_error(const char* (*error)(void*), void* user) {
    const char* e = error ? error(user) : nullptr;
    return e && *e ? e : kModFailed;
}

const char* exception_text(const std::exception& e) { return e.what() && *e.what() ? e.what() : kModFailed; }

// The worker path needs a provider that asked for it and a commit to run.
bool async_provider(const VantorLauncherCModProvider* p) { return p && p->async_prepare && p->commit; }

// The error from asking the provider wins over the job's own. That is why observe_error is cleared
// before a new attempt: an old text left there would hide what the worker reports.
void show_failure(LauncherModel* m, const LauncherModPreparation& prep) {
    lm_copy_text(m->mod_error, sizeof m->mod_error, prep.observe_error[0] ? prep.observe_error : prep.job.error_text);
    launcher_model_set_view(m, kModsView);
}

// Runs on the worker thread and touches nothing but the job. Every exception is caught here,
// because one that leaves a thread function ends the whole program.
void worker(LauncherModCommitJob* job) {
    try {
        const char* path = job->rom_path.c_str();
        // The variant with progress is preferred when the provider has it. It gets `report` with
        // the job as its context, which is also the way it learns of a cancel.
        const int r = job->commit_with_progress
                          ? job->commit_with_progress(job->user_data, path, LauncherModCommitJob::report, job)
                          : job->commit(job->user_data, path);
        job->succeeded = r != 0;
        if (!job->succeeded) put(job->error_text, provider_error(job->error, job->user_data));
    } catch (const std::exception& e) {
        job->succeeded = false;
        put(job->error_text, exception_text(e));
    } catch (...) {
        job->succeeded = false;
        put(job->error_text, "The mod operation raised an exception.");
    }
    // Must stay the last write. The release pairs with the acquire in launch_commit_check, so that
    // the UI thread sees `succeeded` and `error_text` complete once it sees `done`.
    job->done.store(true, std::memory_order_release);
}

// The question put to the provider, with the failure texts the two kinds of exception give.
bool ask_ticket(LauncherModPreparation& prep, const VantorLauncherCModProvider* p, uint64_t* ticket) {
    // The provider's callback may throw, and this runs inside a UI frame. Both kinds of exception
    // become a text in observe_error and a false return, with the ticket left unwritten.
    try {
        *ticket = p->prepare_ticket(p->user);
        return true;
    } catch (const std::exception& e) {
        put(prep.observe_error, exception_text(e));
    } catch (...) {
        put(prep.observe_error, kPrepareRaised);
    }
    prep.observe_failed = true;
    return false;
}

// The commit for the image PLAY starts; true when there is nothing to commit.
bool commit(LauncherModel* m) {
    const VantorLauncherCModProvider* p = m->mod_provider;
    if (!p || !p->commit) return true;
    if (p->commit(p->user, launcher_model_effective_rom_path(m))) return true;
    mod_note_error(m);
    return false;
}

}  // namespace

// Called by the provider during the commit, on the worker thread. A return of 0 asks it to stop
// and 1 lets it go on. The mutex guards the progress fields, which launch_commit_window reads at
// the same time.
int LauncherModCommitJob::report(void* job, float progress, const char* text) {
    auto* j = static_cast<LauncherModCommitJob*>(job);
    if (!j || j->cancel_requested.load()) return 0;
    std::lock_guard<std::mutex> lock(j->mutex);
    // Negative, above one and NaN all mean that no fraction is known.
    j->progress = progress >= 0.0f && progress <= 1.0f ? progress : -1.0f;
    put(j->progress_text, text);
    // The flag is read again because Cancel may have been pressed while the progress was being
    // stored; the provider then learns of it one report earlier.
    return j->cancel_requested.load() ? 0 : 1;
}

// Remembers which provider, path and ticket were last asked about, so that launch_commit_frame_end
// can tell whether anything changed. The path copy may throw and therefore comes first: on failure
// the earlier record stays whole.
bool LauncherModPreparation::observe(const VantorLauncherCModProvider* provider, const char* game_path,
                                     uint64_t ticket) {
    try {
        observed_rom_path = game_path ? game_path : "";
    } catch (const std::exception& e) {
        put(observe_error, exception_text(e));
        return false;
    }
    observed_provider = provider;
    observed_ticket = ticket;
    observed = true;
    observe_failed = false;
    return true;
}

// Fills the job but starts no thread; launch_commit_frame_end does that when it sees
// start_requested. It must not run while a worker is active, as it overwrites what the worker
// reads. The callbacks and the path are copied, so the worker does not need the provider's table
// or the model.
bool LauncherModPreparation::arm(const VantorLauncherCModProvider* p, const char* game_path) {
    try {
        job.rom_path = game_path ? game_path : "";
    } catch (const std::exception& e) {
        put(job.error_text, exception_text(e));
        return false;
    }
    job.error = p->error;
    job.user_data = p->user;
    job.commit = p->commit;
    job.commit_with_progress = p->commit_with_progress;
    // The flags of the previous run are reset before `active` is set. A cancel left over from it
    // would otherwise make launch_commit_check reject the new commit.
    job.cancel_requested.store(false);
    {
        std::lock_guard<std::mutex> lock(job.mutex);
        job.progress = -1.0f;
        job.progress_text[0] = '\0';
    }
    job.error_text[0] = '\0';
    job.succeeded = false;
    job.done.store(false);
    job.active = true;
    job.start_requested = true;
    return true;
}

// Returns 1 when the provider has nothing left to prepare, 2 when a job was armed, and 3 on
// failure. The provider's own answer is read as 1 for ready, 0 for a commit being needed, and
// anything else as an error.
int LauncherModPreparation::request(const VantorLauncherCModProvider* p, const char* game_path, bool when_ready) {
    observe_error[0] = '\0';
    int r;
    try {
        r = p->prepare(p->user, game_path);
    } catch (const std::exception& e) {
        put(observe_error, exception_text(e));
        observe_failed = true;
        return 3;
    } catch (...) {
        put(observe_error, kPrepareRaised);
        observe_failed = true;
        return 3;
    }
    if (r == 1) return 1;
    if (r != 0) {
        put(observe_error, provider_error(p->error, p->user));
        return 3;
    }
    // Records whether the finished job should start the game: true from PLAY, false from the idle
    // check, which only prepares ahead.
    launch_when_ready = when_ready;
    // Both callers have already ruled out an active job and a missing commit, so this guards the
    // rule that arm never overwrites a running job.
    if (job.active || !p->commit) return 3;
    return arm(p, game_path) ? 2 : 3;
}

LauncherModPreparation::~LauncherModPreparation() {
    // Cancel is requested only where the provider can hear it, through `report`. A plain commit
    // runs to its end, and the join below waits for it. The join is needed because the worker uses
    // the job, and destroying a joinable std::thread ends the program.
    if (job.commit_with_progress) job.cancel_requested.store(true);
    if (job.thread.joinable()) job.thread.join();
}

// A prepared patched image comes before the selected one. The result is never null: without a
// selection it is an empty text, which callers test by its first character.
const char* launcher_model_effective_rom_path(const LauncherModel* m) {
    if (!m) return "";
    if (m->rom_patch_prepared[0]) return m->rom_patch_prepared;
    return m->rom_selected ? m->rom_path : "";
}

// Commits on the calling thread and then looks at the BIOS, if the game uses one and can verify
// it. On false from either step the caller finds the reason in mod_error.
bool mod_commit_launch(LauncherModel* m) {
    if (!m) return true;
    if (!commit(m)) return false;
    if (!launcher_model_bios_applies(m) || !m->game || !m->game->bios_verify_ex) return true;
    launcher_model_refresh_bios_status(m);
    if (m->bios_ok) return true;
    lm_copy_text(m->mod_error, sizeof m->mod_error, m->bios_status_text);
    return false;
}

// True means that the launch is under way, not that the game may start at once: it is also
// returned while a job is armed or running. The caller can tell the two apart by exit_action,
// which is LAUNCHER_EXIT_PLAY only in the first case.
bool launch_play_now(LauncherModel* m) {
    if (!m) return false;
    if (!launcher_model_prepare_rom_patch(m)) {
        // The patch card on the Mods view shows why.
        if (m->settings.rom_patch_enabled && m->game && m->game->offers_rom_patch)
            launcher_model_set_view(m, kModsView);
        return false;
    }
    LauncherModPreparation* prep = s_launch_commit;
    // Without a preparation there is no worker to use, so the commit runs right here.
    if (!prep) {
        if (!mod_commit_launch(m)) {
            launcher_model_set_view(m, kModsView);
            return false;
        }
        m->mod_error[0] = '\0';
        m->exit_action = LAUNCHER_EXIT_PLAY;
        return true;
    }
    const char* path = launcher_model_effective_rom_path(m);
    const VantorLauncherCModProvider* p = m->mod_provider;
    auto play = [m] {
        m->mod_error[0] = '\0';
        m->exit_action = LAUNCHER_EXIT_PLAY;
        return true;
    };
    if (!prep->job.active) {
        prep->observe_failed = false;
        prep->observe_error[0] = '\0';
        if (!p || !p->commit) return play();
        // Over a running game the player waits for nothing: the commit runs here, at once.
        if (!p->async_prepare || launcher_model_resume_mode(m)) {
            if (p->commit(p->user, path)) return play();
            put(prep->observe_error, provider_error(p->error, p->user));
            lm_copy_text(m->mod_error, sizeof m->mod_error, prep->observe_error);
            launcher_model_set_view(m, kModsView);
        } else if (p->prepare && p->prepare_ticket) {
            uint64_t ticket = 0;
            if (!ask_ticket(*prep, p, &ticket)) {
                show_failure(m, *prep);
            } else {
                // The ticket is noted before the request, so the idle check in
                // launch_commit_frame_end finds it unchanged and does not ask for the same content
                // again.
                prep->observe(p, path, ticket);
                const int r = prep->request(p, path, true);
                // A result of 2 needs no branch: the job is armed, its thread starts at the end of
                // the frame, and the return below reports it as active.
                if (r == 1) return play();
                if (r == 3) show_failure(m, *prep);
            }
        } else {
            // A provider that wants the worker but offers no prepare or no tickets can't say
            // whether anything changed, so PLAY always commits.
            prep->launch_when_ready = true;
            if (!prep->arm(p, path)) show_failure(m, *prep);
        }
    }
    if (m->exit_action == LAUNCHER_EXIT_PLAY) return true;
    return prep->job.active;
}

// Deleting an earlier preparation first cancels and joins its worker, so no two of them run at
// once.
void launch_commit_enter(LauncherModel*) {
    delete s_launch_commit;
    s_launch_commit = new LauncherModPreparation();
}

bool launch_commit_busy(const LauncherModel*) { return s_launch_commit && s_launch_commit->job.active; }

// Returns true when the window should close. While the worker runs the answer is false even if a
// quit was asked for, since the commit has to end first.
bool launch_commit_check(LauncherModel* m) {
    LauncherModPreparation* prep = s_launch_commit;
    if (!prep || !prep->job.active) return m->exit_action != LAUNCHER_EXIT_NONE;
    LauncherModCommitJob& job = prep->job;
    const bool close_after = prep->close_when_finished || m->exit_action == LAUNCHER_EXIT_QUIT;
    if (!job.done.load(std::memory_order_acquire)) return false;
    // The join comes before `active` is cleared, because a cleared flag allows a new job, and
    // assigning a thread over a joinable one would end the program.
    if (job.thread.joinable()) job.thread.join();
    job.active = false;
    if (close_after) {
        // Closing after the job: the player asked to leave, so no notice is written.
        m->exit_action = LAUNCHER_EXIT_QUIT;
        return true;
    }
    bool ok = job.succeeded;
    // A cancel counts even when the commit succeeded in the meantime: a player who pressed Cancel
    // does not get the game started.
    if (job.cancel_requested.load()) {
        put(prep->observe_error, "Preparation canceled.");
        ok = false;
    }
    if (ok) {
        m->mod_error[0] = '\0';
        // A job armed by the idle check leaves this false, so it ends quietly and the launcher
        // stays open.
        if (prep->launch_when_ready) {
            m->exit_action = LAUNCHER_EXIT_PLAY;
            return true;
        }
    } else {
        show_failure(m, *prep);
        std::fprintf(stderr, "launcher: the mod commit did not finish: %s\n", m->mod_error);
        launcher_model_launch_finish(m, false);
    }
    return m->exit_action != LAUNCHER_EXIT_NONE;
}

// True tells the shell to put off closing. The wish is kept in close_when_finished, and
// launch_commit_check turns it into a quit once the worker is done.
bool launch_commit_hold_close(LauncherModel*) {
    LauncherModPreparation* prep = s_launch_commit;
    if (!prep || !prep->job.active) return false;
    prep->close_when_finished = true;
    if (prep->job.commit_with_progress) prep->job.cancel_requested.store(true);
    return true;
}

bool launch_commit_window(LauncherModel*, const LauncherTheme*) {
    LauncherModPreparation* prep = s_launch_commit;
    if (!prep || !prep->job.active) return false;
    LauncherModCommitJob& job = prep->job;
    float progress;
    char text[sizeof job.progress_text];
    {
        // Progress and text are copied under one lock, so they belong together, and the lock is
        // released before drawing so that `report` does not wait for ImGui.
        std::lock_guard<std::mutex> lock(job.mutex);
        progress = job.progress;
        std::memcpy(text, job.progress_text, sizeof text);
    }
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(420, 0), ImGuiCond_Always);
    ImGui::Begin("Preparing game##launch_commit", nullptr,
                 ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoSavedSettings);
    ImGui::TextUnformatted("Preparing your game...");
    // Without a fraction the bar sweeps, so the player sees that work goes on.
    const float shown = progress >= 0.0f ? progress : static_cast<float>(std::fmod(ImGui::GetTime() * 0.6, 1.0));
    ImGui::ProgressBar(shown, ImVec2(-1, 12), "");
    if (text[0]) ImGui::TextWrapped("%s", text);
    ImGui::TextWrapped("%s", prep->close_when_finished ? "Closing when preparation finishes."
                                                       : "Checking and preparing your selected content. Please wait.");
    // The button is offered only where the commit reports progress, as a plain commit has no way
    // to notice a cancel.
    if (job.commit_with_progress) {
        if (!job.cancel_requested.load()) {
            if (ImGui::Button("Cancel")) job.cancel_requested.store(true);
        } else {
            ImGui::TextUnformatted("Canceling preparation...");
        }
    }
    ImGui::End();
    return true;
}

// Does two things in this order: with no job active it may ask the provider whether content needs
// preparing, and then it starts a job that was armed. A job armed in the first part, or by PLAY
// earlier in the frame, thus starts in the same frame.
void launch_commit_frame_end(LauncherModel* m) {
    LauncherModPreparation* prep = s_launch_commit;
    if (!prep) return;
    if (!prep->job.active) {
        const VantorLauncherCModProvider* p = m->mod_provider;
        const int view = m->view;
        // Preparing ahead waits until the player is doing nothing that it could disturb: no
        // netplay or sign-in view, no active widget and no open popup.
        const bool idle = m->exit_action == LAUNCHER_EXIT_NONE && !launcher_model_resume_mode(m) && m->rom_selected &&
                          !m->prep_busy && view != 3 &&
                          view != 7 && view != 8 && view != 9 && !ImGui::IsAnyItemActive() &&
                          !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
        const char* path = launcher_model_effective_rom_path(m);
        // A failed question is not repeated for the same provider and path, or the notice would
        // return and switch the view on every idle frame. Choosing another image or pressing PLAY
        // lifts the block.
        if (idle && *path && async_provider(p) && p->prepare && p->prepare_ticket &&
            !(prep->observe_failed && prep->observed_provider == p && prep->observed_rom_path == path)) {
            uint64_t ticket = 0;
            if (!ask_ticket(*prep, p, &ticket)) {
                // Stores what failed under ticket 0. The flag is set afterwards because observe
                // clears it.
                prep->observe(p, path, 0);
                prep->observe_failed = true;
                // The same provider, path and ticket mean that nothing changed. If ticket 7 was
                // observed, another 7 does nothing, while an 8 sends a new request.
                show_failure(m, *prep);
            } else if (!(prep->observed && prep->observed_provider == p && prep->observed_rom_path == path &&
                         prep->observed_ticket == ticket)) {
                if (!prep->observe(p, path, ticket)) show_failure(m, *prep);
                const int r = prep->request(p, path, false);
                if (r == 3) {
                    show_failure(m, *prep);
                } else if (r == 1) {
                    m->mod_error[0] = '\0';
                }
            }
        }
    }
    LauncherModCommitJob& job = prep->job;
    if (!job.start_requested) return;
    // Cleared before the thread is made, so one armed job leads to one attempt, even if that
    // attempt fails.
    job.start_requested = false;
    if (m->exit_action == LAUNCHER_EXIT_QUIT) prep->close_when_finished = true;
    try {
        job.thread = std::thread(worker, &job);
    } catch (const std::exception& e) {
        put(job.error_text, exception_text(e));
        // No thread exists, so `done` is set here in its place. arm left `succeeded` false, and
        // launch_commit_check then reports the text like any other failed commit.
        job.done.store(true, std::memory_order_release);
    }
}

void launch_resume_close(LauncherModel* m) {
    // The game keeps running with whatever the commit could apply; a refusal stays in the notice.
    if (!mod_commit_launch(m)) std::fprintf(stderr, "launcher: the mods were not committed: %s\n", m->mod_error);
    // Set whether or not the commit worked, as the launcher was opened over a game that is already
    // running and closing it leads back there.
    m->exit_action = LAUNCHER_EXIT_PLAY;
}

// May block until the worker ends, through the destructor's join. The null afterwards makes the
// other hooks see that no job exists.
void launch_commit_leave(LauncherModel*) {
    delete s_launch_commit;
    s_launch_commit = nullptr;
}

const PsxStateRecord* launcher_play_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("launcher_play.commit", s_launch_commit, PSX_STATE_SESSION),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
