// PLAY's commit on the launcher's worker, driven through the loop's steps as the launcher calls
// them, over a provider whose commit the test holds and releases: progress handed over, one job at
// a time, Cancel, a close during the job, the idle-time question that is not asked again for the
// same game after a failure, and a launcher opened over a running game, which commits at once.
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "launcher/model/launcher_launch.h"
#include "launcher/model/launcher_model.h"
#include "launcher/pages/launcher_play.h"
#include "tests/support/test_paths.h"

namespace {

// The worker and the test meet here; every wait has a generous limit so that a lost wake-up
// fails the test instead of hanging it.
constexpr auto kLimit = std::chrono::seconds(60);

struct SlowProvider {
    VantorLauncherCModProvider table{};
    std::mutex mu;
    std::condition_variable cv;
    bool release = false, started = false, finished = false;
    int accept = 1;
    int commits = 0, prepares = 0;
    int prepare_answer = 0;
    uint64_t ticket = 7;
    std::string error;

    explicit SlowProvider(bool progress, bool ask) {
        table.user = this;
        table.async_prepare = 1;
        table.error = [](void* u) { return static_cast<SlowProvider*>(u)->error.c_str(); };
        table.commit = [](void* u, const char*) {
            auto* p = static_cast<SlowProvider*>(u);
            ++p->commits;
            return p->accept;
        };
        if (progress)
            table.commit_with_progress = [](void* u, const char*, int (*report)(void*, float, const char*), void* job) {
                auto* p = static_cast<SlowProvider*>(u);
                std::unique_lock<std::mutex> lock(p->mu);
                p->started = true;
                p->cv.notify_all();
                p->cv.wait_for(lock, kLimit, [p] { return p->release; });
                lock.unlock();
                // The provider stops at the step after a cancel, as the mod runtime does.
                const int go_on = report(job, 0.5f, "Halfway");
                std::lock_guard<std::mutex> done(p->mu);
                p->finished = true;
                p->cv.notify_all();
                return go_on ? p->accept : 0;
            };
        if (ask) {
            table.prepare = [](void* u, const char*) {
                auto* p = static_cast<SlowProvider*>(u);
                ++p->prepares;
                return p->prepare_answer;
            };
            table.prepare_ticket = [](void* u) { return static_cast<SlowProvider*>(u)->ticket; };
        }
    }
    void let_go() {
        std::lock_guard<std::mutex> lock(mu);
        release = true;
        cv.notify_all();
    }
    bool wait_started() {
        std::unique_lock<std::mutex> lock(mu);
        return cv.wait_for(lock, kLimit, [this] { return started; });
    }
};

class PlayCommit : public ::testing::Test {
protected:
    void SetUp() override {
        ImGui::CreateContext();
        game.system_name = "PLAYSTATION";
        model = std::make_unique<LauncherModel>();
        launcher_model_init(model.get(), nullptr, &game, nullptr);
        disc = (dir.path() / "game.cue").string();
        psx_test::write_file(disc, "FILE \"game.bin\" BINARY\n");
        launcher_model_set_rom(model.get(), disc.c_str());
        launch_commit_enter(model.get());
    }
    void TearDown() override {
        launch_commit_leave(model.get());
        EXPECT_EQ(launch_commit_preparation(), nullptr);
        ImGui::DestroyContext();
    }
    // Frames until the finish check ends the loop or the worker has not finished within the limit.
    bool run_until_checked() {
        const auto end = std::chrono::steady_clock::now() + kLimit;
        while (std::chrono::steady_clock::now() < end) {
            if (launch_commit_check(model.get())) return true;
            if (!launch_commit_busy(model.get())) return false;
            std::this_thread::yield();
        }
        return false;
    }
    psx_test::TempDir dir;
    std::string disc;
    VantorLauncherCGameInfo game{};
    std::unique_ptr<LauncherModel> model;
};

TEST(PlayCommitReport, KeepsOnlyFractionsItCanShowAndStopsAfterCancel) {
    LauncherModCommitJob job;
    const struct {
        float given, stored;
    } cases[] = {{1.5f, -1.0f}, {-0.2f, -1.0f}, {NAN, -1.0f}, {0.0f, 0.0f}, {1.0f, 1.0f}, {0.25f, 0.25f}};
    for (const auto& c : cases) {
        EXPECT_EQ(LauncherModCommitJob::report(&job, c.given, "step"), 1);
        EXPECT_EQ(job.progress, c.stored) << c.given;
        EXPECT_STREQ(job.progress_text, "step");
    }
    EXPECT_EQ(LauncherModCommitJob::report(&job, 0.5f, nullptr), 1);
    EXPECT_STREQ(job.progress_text, "");
    job.cancel_requested = true;
    // Held, the lock shows that a cancelled report does not wait for it.
    std::lock_guard<std::mutex> held(job.mutex);
    EXPECT_EQ(LauncherModCommitJob::report(&job, 0.75f, "late"), 0);
}

TEST_F(PlayCommit, RunsOnTheWorkerOnceAndPlaysWhenItSucceeds) {
    SlowProvider p(true, false);
    model->mod_provider = &p.table;
    lm_copy_text(model->mod_error, sizeof model->mod_error, "old notice");
    EXPECT_TRUE(launch_play_now(model.get()));
    EXPECT_EQ(model->exit_action, LAUNCHER_EXIT_NONE) << "the game waits for the commit";
    ASSERT_TRUE(launch_commit_busy(model.get()));
    launch_commit_frame_end(model.get());
    ASSERT_TRUE(p.wait_started());
    EXPECT_TRUE(launch_play_now(model.get())) << "a second PLAY during the job changes nothing";
    EXPECT_FALSE(launch_commit_check(model.get())) << "the job has not finished";
    p.let_go();
    ASSERT_TRUE(run_until_checked());
    EXPECT_EQ(model->exit_action, LAUNCHER_EXIT_PLAY);
    EXPECT_STREQ(model->mod_error, "");
    EXPECT_EQ(launch_commit_preparation()->job.progress, 0.5f);
    EXPECT_STREQ(launch_commit_preparation()->job.progress_text, "Halfway");
    EXPECT_EQ(p.commits, 0) << "the progress commit ran, not the plain one";
}

TEST_F(PlayCommit, CancelAndRefusalKeepTheLauncherOnTheModsViewWithTheReason) {
    const struct {
        bool cancel;
        int accept;
        const char *error, *notice;
    } cases[] = {
        {true, 1, "", "Preparation canceled."},
        {false, 0, "", "The mod operation failed."},
        {false, 0, "pack folder is missing", "pack folder is missing"},
    };
    for (const auto& c : cases) {
        SlowProvider p(true, false);
        p.accept = c.accept;
        p.error = c.error;
        model->mod_provider = &p.table;
        model->view = 0;
        launcher_model_launch_request(model.get());
        launcher_model_launch_due(model.get());
        ASSERT_TRUE(launcher_model_launch_due(model.get()));
        launcher_model_launch_finish(model.get(), launch_play_now(model.get()));
        launch_commit_frame_end(model.get());
        ASSERT_TRUE(p.wait_started());
        if (c.cancel) launch_commit_preparation()->job.cancel_requested = true;
        p.let_go();
        EXPECT_FALSE(run_until_checked());
        EXPECT_FALSE(launch_commit_busy(model.get()));
        EXPECT_EQ(model->exit_action, LAUNCHER_EXIT_NONE) << c.notice;
        EXPECT_STREQ(model->mod_error, c.notice);
        EXPECT_EQ(model->view, 4);
        EXPECT_EQ(model->launch_state, 0) << "PLAY can be pressed again";
    }
}

TEST_F(PlayCommit, AClosePendingDuringTheJobQuitsAfterItWithoutANotice) {
    SlowProvider p(true, false);
    model->mod_provider = &p.table;
    ASSERT_TRUE(launch_play_now(model.get()));
    launch_commit_frame_end(model.get());
    ASSERT_TRUE(p.wait_started());
    EXPECT_TRUE(launch_commit_hold_close(model.get()));
    EXPECT_TRUE(launch_commit_preparation()->close_when_finished);
    EXPECT_TRUE(launch_commit_preparation()->job.cancel_requested) << "a cancellable job is asked to stop";
    p.let_go();
    ASSERT_TRUE(run_until_checked());
    EXPECT_EQ(model->exit_action, LAUNCHER_EXIT_QUIT);
    EXPECT_STREQ(model->mod_error, "");
    EXPECT_FALSE(launch_commit_hold_close(model.get())) << "with no job a close closes";
}

TEST_F(PlayCommit, IdleQuestionIsNotRepeatedAfterAFailureUntilTheGameChanges) {
    SlowProvider p(false, true);
    p.prepare_answer = 2;
    p.error = "texture pack is damaged";
    model->mod_provider = &p.table;
    for (int frame = 0; frame < 3; ++frame) launch_commit_frame_end(model.get());
    EXPECT_EQ(p.prepares, 1);
    EXPECT_STREQ(model->mod_error, "texture pack is damaged");
    EXPECT_EQ(model->view, 4);

    p.ticket = 8;  // same game, new content: asked again
    launch_commit_frame_end(model.get());
    EXPECT_EQ(p.prepares, 2);

    // A background job that succeeds does not start the game; PLAY afterwards finds it ready.
    p.prepare_answer = 0;
    const std::string other = (dir.path() / "other.cue").string();
    psx_test::write_file(other, "FILE \"other.bin\" BINARY\n");
    launcher_model_set_rom(model.get(), other.c_str());
    launch_commit_frame_end(model.get());
    EXPECT_EQ(p.prepares, 3);
    ASSERT_TRUE(launch_commit_busy(model.get()));
    EXPECT_FALSE(run_until_checked());
    EXPECT_EQ(p.commits, 1);
    EXPECT_EQ(model->exit_action, LAUNCHER_EXIT_NONE);
    EXPECT_STREQ(model->mod_error, "");
    launch_commit_frame_end(model.get());
    EXPECT_EQ(p.prepares, 3) << "nothing changed since";
    p.prepare_answer = 1;
    EXPECT_TRUE(launch_play_now(model.get()));
    EXPECT_EQ(model->exit_action, LAUNCHER_EXIT_PLAY);
    EXPECT_EQ(p.commits, 1);
}

// Over a running game nothing waits: PLAY commits on the spot even for a provider that prepares
// on the worker, nothing is asked while the player idles, a refusal keeps the launcher on the Mods
// view with the reason, and a closed window commits and resumes the game whatever the answer.
TEST_F(PlayCommit, OverARunningGameTheCommitRunsAtOnceAndAClosedWindowResumes) {
    game.resume_mode = 1;
    SlowProvider p(true, true);
    model->mod_provider = &p.table;
    for (int frame = 0; frame < 3; ++frame) launch_commit_frame_end(model.get());
    EXPECT_EQ(p.prepares, 0) << "no preparation in the background";
    EXPECT_TRUE(launch_play_now(model.get()));
    EXPECT_EQ(model->exit_action, LAUNCHER_EXIT_PLAY);
    EXPECT_EQ(p.commits, 1) << "the plain commit, on this thread";
    EXPECT_FALSE(launch_commit_busy(model.get()));
    EXPECT_EQ(p.prepares, 0);

    model->exit_action = LAUNCHER_EXIT_NONE;
    p.accept = 0;
    p.error = "pack folder is missing";
    EXPECT_FALSE(launch_play_now(model.get()));
    EXPECT_EQ(model->exit_action, LAUNCHER_EXIT_NONE);
    EXPECT_STREQ(model->mod_error, "pack folder is missing");
    EXPECT_EQ(model->view, 4);

    launch_resume_close(model.get());
    EXPECT_EQ(p.commits, 3);
    EXPECT_EQ(model->exit_action, LAUNCHER_EXIT_PLAY) << "the game goes on with what it has";
    p.accept = 1;
    model->exit_action = LAUNCHER_EXIT_NONE;
    launch_resume_close(model.get());
    EXPECT_EQ(p.commits, 4);
    EXPECT_EQ(model->exit_action, LAUNCHER_EXIT_PLAY);
    EXPECT_TRUE(launcher_model_resume_mode(model.get()));
    game.resume_mode = 0;
    EXPECT_FALSE(launcher_model_resume_mode(model.get()));
}

}  // namespace
