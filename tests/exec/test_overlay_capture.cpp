// Code capture and periodic capture: the capture file's windows, the history store and its
// addendum, CD-ROM loads and outgoing code before a DMA, and the periodic gates with their
// compile requests and futility back-off.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>

#include "core/crc32.h"
#include "core/dirty_ram.h"
#include "core/exe_text_bounds.h"
#include "core/game_phase.h"
#include "core/memory.h"
#include "core/psx_video_timing.h"
#include "exec/autocompile.h"
#include "exec/dirty_ram_interp.h"
#include "exec/overlay_capture.h"
#include "exec/overlay_loader_diag.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t k = text.find(what); k != std::string::npos; k = text.find(what, k + 1)) ++n;
    return n;
}

std::vector<fs::path> history(const fs::path& store) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(store.string() + ".d", ec))
        if (e.path().extension() == ".json") out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

void mark_executed(uint32_t phys) { dirty_ram_mark_executed(phys); }
void mark_dispatch(uint32_t phys, int seg) { dirty_ram_mark_dispatched(phys, (uint32_t)seg); }

class Capture : public ::testing::Test {
protected:
    psx_test::TempDir dir;
    fs::path store;

    void SetUp() override {
        overlay_autocapture_forget();
        overlay_capture_forget();
        overlay_capture_clear_evidence();
        std::memset(memory_get_ram_ptr(), 0, memory_get_ram_bytes());
        fntrace_restore_game_started(0);
        store = dir / "overlay_captures.json";
        ASSERT_EQ(overlay_capture_set_path(store.c_str()), 1);
        overlay_capture_set_enabled(1);
    }
    void TearDown() override {
        overlay_autocapture_forget();
        overlay_capture_forget();
        overlay_capture_clear_evidence();
        fntrace_restore_game_started(0);
    }
    // The first CD-ROM load after the game started makes capture active.
    void activate() {
        fntrace_restore_game_started(1);
        const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        overlay_capture_on_dma(0x1F0000u, sizeof bytes, bytes);
        ASSERT_EQ(overlay_capture_active(), 1);
    }
};

// Windows never cross the kernel area's end or the overlay floor; one that ends at the last RAM
// page carries no guard bytes; addresses are KSEG0 and dispatch segments keep their plane.
TEST_F(Capture, WindowsFollowTheRegionsAndCarryGuardBytes) {
    activate();
    psx_host_write_word(0x80010000u, 0x27BDFFF0u);  // before the marks: a store drops its page's evidence
    const uint32_t last = memory_get_ram_bytes() - 4;
    for (uint32_t a : {0xF000u, 0x10000u, exe_text_floor() - 8, exe_text_floor(), last})
        mark_executed(a);
    mark_dispatch(0x10000u, 0);
    mark_dispatch(0x10000u, 2);
    ASSERT_EQ(overlay_capture_write_json(), 1);
    const std::string t = read(store);
    EXPECT_EQ(count(t, "\"schema\": \"ambertide overlay capture v3\""), 5) << t.substr(0, 400);
    EXPECT_EQ(count(t, "\"guard_bytes\": 4"), 4);
    EXPECT_EQ(count(t, "\"size\": 4100"), 4);
    EXPECT_NE(t.find("\"load_addr\": \"0x801FF000\",\n    \"size\": 4096,\n    \"guard_bytes\": 0"), std::string::npos);
    EXPECT_NE(t.find("\"load_addr\": \"0x80010000\""), std::string::npos);
    EXPECT_NE(t.find("\"bytes_b64\": \"8P+9J"), std::string::npos) << "the window's RAM, Base64";
    EXPECT_NE(t.find("\"executed_pcs\": [\"0x80010000\"],\n    \"dispatch_entry_pcs\": [\"0x80010000\"],\n"
                     "    \"dispatch_entry_segments\": {\"kuseg\": [\"0x00010000\"], \"kseg0\": [], \"kseg1\": [\"0xA0010000\"]},\n"
                     "    \"function_entry_pcs\": [],\n    \"seeds\": [\"0x80010000\"]"),
              std::string::npos)
        << t.substr(0, 2000);
}

// Identical snapshots share one history file and one addendum line; a different file already
// holding the signature's name makes the next one take the "-1" name; an older snapshot that
// commits late lands in the history but leaves the latest file alone.
TEST_F(Capture, HistoryIsContentAddressedAndTheLatestFileOnlyMovesForward) {
    activate();
    overlay_capture_configure_history(1, nullptr, "My Game!");
    mark_executed(0x100000u);
    CaptureSnapshot* a = overlay_capture_snapshot_create(0, memory_get_ram_bytes());
    CaptureSnapshot* same = overlay_capture_snapshot_create(0, memory_get_ram_bytes());
    mark_executed(0x120000u);
    CaptureSnapshot* newer = overlay_capture_snapshot_create(0, memory_get_ram_bytes());
    const uint64_t sig = overlay_capture_commit_snapshot(a, "autocap");
    ASSERT_NE(sig, 0u);
    EXPECT_EQ(overlay_capture_commit_snapshot(same, "autocap"), sig);
    ASSERT_EQ(history(store).size(), 1u);
    const std::string addendum = read(dir / "overlay_captures.addendum.jsonl");
    EXPECT_EQ(count(addendum, "\n"), 1) << addendum;
    EXPECT_NE(addendum.find("{\"schema\":\"ambertide overlay capture addendum v1\",\"game\":\"My_Game_\""), std::string::npos);
    EXPECT_NE(addendum.find("\"reason\":\"autocap\""), std::string::npos);
    EXPECT_NE(addendum.find("\"captures\":[{\"schema\":\"ambertide overlay capture v3\",\"load_addr\""), std::string::npos)
        << "blanks go, strings keep theirs";

    const uint64_t newer_sig = overlay_capture_commit_snapshot(newer, "autocap");
    const std::string latest = read(store);
    // `a`'s content again, as an older sequence committed after the newer one.
    fs::path first = history(store).front();
    std::ofstream(first, std::ios::trunc) << "something else";
    CaptureSnapshot* late = overlay_capture_snapshot_create(0, memory_get_ram_bytes());
    late->sequence = 1;
    std::memcpy(late->exec_pcs.data(), a->exec_pcs.data(), a->exec_pcs.size() * 4);
    std::fill(late->pages.begin(), late->pages.end(), 0u);
    late->pages[0x100000u >> 17] |= 1u << ((0x100000u >> 12) & 31);
    EXPECT_EQ(overlay_capture_commit_snapshot(late, "autocap"), sig == newer_sig ? 0u : sig);
    EXPECT_EQ(read(store), latest) << "the late, older snapshot did not replace the latest file";
    char name[64];
    std::snprintf(name, sizeof name, "%016llX-1.json", (unsigned long long)sig);
    EXPECT_TRUE(fs::exists(store.string() + ".d/" + name));
    EXPECT_EQ(count(read(dir / "overlay_captures.addendum.jsonl"), "\n"), 3);
    delete a;
    delete same;
    delete newer;
    delete late;
}

// With an immutable folder each new signature is copied there under the game, session, sequence
// and signature, and announced by a version 2 line naming the copy. When the copy cannot be made
// the history is announced whole (version 1) instead, and the same signature is announced again
// next time, since no copy holds it yet.
TEST_F(Capture, ImmutableCopiesAreAnnouncedAndAFailedCopyIsAnnouncedAgain) {
    activate();
    mark_executed(0x100000u);
    const fs::path imm = dir / "imm";
    fs::create_directories(imm);
    overlay_capture_configure_history(1, imm.c_str(), "SLUS-012 34");
    CaptureSnapshot* a = overlay_capture_snapshot_create(0, memory_get_ram_bytes());
    const uint64_t sig = overlay_capture_commit_snapshot(a, "autocap");
    ASSERT_NE(sig, 0u);
    std::vector<fs::path> copies;
    for (const auto& e : fs::directory_iterator(imm)) copies.push_back(e.path());
    ASSERT_EQ(copies.size(), 1u);
    char tail[64];
    std::snprintf(tail, sizeof tail, "_0001_%016llX.json", (unsigned long long)sig);
    const std::string name = copies[0].filename().string();
    EXPECT_EQ(name.rfind("SLUS-012_34_", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - std::strlen(tail)), tail) << name;
    EXPECT_EQ(read(copies[0]), read(history(store).front()));
    const std::string addendum = read(dir / "overlay_captures.addendum.jsonl");
    EXPECT_EQ(count(addendum, "\n"), 1) << addendum;
    EXPECT_NE(addendum.find("{\"schema\":\"ambertide overlay capture addendum v2\",\"game\":\"SLUS-012_34\""), std::string::npos);
    EXPECT_NE(addendum.find("\"sequence\":1,"), std::string::npos) << addendum;
    EXPECT_NE(addendum.find("\"snapshot\":\"" + copies[0].string() + "\"}\n"), std::string::npos) << addendum;

    // The folder is gone: both commits of one new snapshot announce it whole.
    fs::remove_all(imm);
    mark_executed(0x120000u);
    CaptureSnapshot* b = overlay_capture_snapshot_create(0, memory_get_ram_bytes());
    CaptureSnapshot* b_again = overlay_capture_snapshot_create(0, memory_get_ram_bytes());
    testing::internal::CaptureStdout();
    const uint64_t bsig = overlay_capture_commit_snapshot(b, "autocap");
    EXPECT_EQ(overlay_capture_commit_snapshot(b_again, "autocap"), bsig);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("ambertide: failed to persist overlay capture snapshot"), std::string::npos) << out;
    const std::string more = read(dir / "overlay_captures.addendum.jsonl");
    EXPECT_EQ(count(more, "\n"), 3) << more;
    EXPECT_EQ(count(more, "addendum v1\""), 2) << more;
    delete a;
    delete b;
    delete b_again;
}

// Loads count only once the game's code runs; the same bytes again change nothing; code that a
// DMA is about to overwrite is preserved once and its evidence cleared, empty pages are not.
TEST_F(Capture, LoadsAndOutgoingCode) {
    const uint8_t a[4] = {1, 2, 3, 4}, b[4] = {9, 9, 9, 9};
    overlay_capture_on_dma(0x100000u, 4, a);
    EXPECT_EQ(overlay_capture_count(), 0);
    EXPECT_EQ(overlay_capture_active(), 0) << "loads before the game started are ignored";
    fntrace_restore_game_started(1);
    overlay_capture_on_dma(0x100000u, 4, a);
    overlay_capture_on_dma(0x100000u, 4, a);
    overlay_capture_on_dma(0x100008u, 4, b);
    EXPECT_EQ(overlay_capture_count(), 2);
    overlay_capture_on_dma(0x100000u, 4, b);
    EXPECT_EQ(overlay_capture_count(), 2) << "a changed load replaces its copy";
    const uint8_t want[12] = {9, 9, 9, 9, 0, 0, 0, 0, 9, 9, 9, 9};
    EXPECT_EQ(overlay_capture_get_region_crc(0x100000u, 12), crc32_compute(want, sizeof want));

    overlay_capture_before_dma(0x80140000u, 0x800);
    mark_executed(0x150000u);
    mark_dispatch(0x150000u, 1);
    overlay_capture_before_dma(0x80150000u, 0x800);
    EXPECT_EQ(dirty_ram_marks()->g_dirty_ram_exec_pc_bitmap[0x150000u >> 7], 0u) << "evidence of the target pages is cleared";
    EXPECT_EQ(dirty_ram_marks()->g_dirty_ram_dispatch_pc_bitmap[0x150000u >> 7], 0u);
    overlay_capture_wait_pending();
    ASSERT_EQ(history(store).size(), 1u) << "only the DMA into executed code was preserved";
    EXPECT_NE(read(history(store)[0]).find("\"load_addr\": \"0x80150000\""), std::string::npos);
    char report[512];
    ASSERT_GT(overlay_capture_queue_report_json(report, sizeof report), 0);
    EXPECT_NE(std::string(report).find("\"cap\": 64, \"queued\": 1, \"held_now\": 0"), std::string::npos) << report;
    EXPECT_EQ(overlay_capture_queue_report_json(report, 10), -1);
    EXPECT_EQ(report[0], 0);
}

// ---- the preserve writer ---------------------------------------------------------------------

// Stands in for the writer's sleep between retries: records what it was asked to wait, and makes
// the refused store's folder on the `heal_at`-th wait (0: never), so the next attempt can land.
struct RetryWaits {
    static std::mutex m;
    static std::condition_variable cv;
    static std::vector<unsigned> asked;
    static size_t heal_at;
    static fs::path folder;
    static bool parked;  // the writer stays in its wait until released
    static void wait(unsigned ms) {
        std::unique_lock<std::mutex> lock(m);
        asked.push_back(ms);
        if (asked.size() == heal_at) fs::create_directories(folder);
        cv.notify_all();
        cv.wait(lock, [] { return !parked; });
    }
    static void reset(const fs::path& refused_folder, size_t heal, bool park = false) {
        std::lock_guard<std::mutex> hold(m);
        asked.clear();
        heal_at = heal;
        folder = refused_folder;
        parked = park;
    }
    static void release() {
        std::lock_guard<std::mutex> hold(m);
        parked = false;
        cv.notify_all();
    }
    static void await(size_t n) {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return asked.size() >= n; });
    }
    static std::vector<unsigned> seen() {
        std::lock_guard<std::mutex> hold(m);
        return asked;
    }
};
std::mutex RetryWaits::m;
std::condition_variable RetryWaits::cv;
std::vector<unsigned> RetryWaits::asked;
size_t RetryWaits::heal_at = 0;
bool RetryWaits::parked = false;
fs::path RetryWaits::folder;

std::string queue_report() {
    char report[512];
    return overlay_capture_queue_report_json(report, sizeof report) > 0 ? report : "";
}

// A store whose folder does not exist refuses every write (the tests may run as root, to whom
// no permission is refused) until the folder is made.
class Refused : public Capture {
protected:
    fs::path folder, refused;
    void SetUp() override {
        Capture::SetUp();
        folder = dir / "gone";
        refused = folder / "overlay_captures.json";
        ASSERT_EQ(overlay_capture_set_path(refused.c_str()), 1);
        overlay_capture_set_retry_sleep(RetryWaits::wait);
    }
    void TearDown() override {
        overlay_capture_set_retry_sleep(nullptr);
        Capture::TearDown();
    }
    // Code ran in the page of `phys`, and a CD-ROM DMA is about to overwrite it.
    void outgoing(uint32_t phys) {
        mark_executed(phys);
        overlay_capture_before_dma(0x80000000u | phys, 0x800);
    }
};

// While the game runs, an outgoing snapshot the store refuses keeps being retried, waiting 100,
// 200, 300 ms, then a second each time, past the four tries quitting allows; once the store
// takes writes it is committed as outgoing evidence and nothing is given up.
TEST_F(Refused, WhileRunningAFailedSnapshotIsRetriedUntilTheStoreTakesIt) {
    RetryWaits::reset(folder, 6);
    activate();
    overlay_capture_configure_history(1, nullptr, "GAME");
    outgoing(0x150000u);
    RetryWaits::await(6);  // six failures seen while no stop was asked
    overlay_capture_wait_pending();
    EXPECT_EQ(RetryWaits::seen(), (std::vector<unsigned>{100, 200, 300, 1000, 1000, 1000}));
    EXPECT_NE(queue_report().find("\"queued\": 1, \"held_now\": 0, \"most_at_once\": 1, \"committed_at_cap\": 0, "
                                  "\"commit_at_cap_failed\": 0, \"writer_failed_attempts\": 6, \"dropped\": 0, \"given_up_at_quit\": 0"),
              std::string::npos)
        << queue_report();
    ASSERT_EQ(history(refused).size(), 1u);
    EXPECT_NE(read(history(refused)[0]).find("\"load_addr\": \"0x80150000\""), std::string::npos);
    EXPECT_NE(read(folder / "overlay_captures.addendum.jsonl").find("\"reason\":\"preserve-outgoing\""), std::string::npos);
}

// At quit the writer drains the queue under the retry limits: snapshots the store keeps refusing
// are given up, the first with one message and the rest counted; the summary says how many.
TEST_F(Refused, AtQuitSnapshotsTheStoreRefusesAreGivenUpWithOneMessage) {
    RetryWaits::reset(folder, 0);
    activate();
    outgoing(0x150000u);
    outgoing(0x170000u);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    overlay_capture_wait_pending();
    const std::string out = testing::internal::GetCapturedStdout(), err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(err, "ambertide: ERROR: outgoing overlay snapshot could not be retained after shutdown retries (further ones "
                         "are counted, not printed)\n"),
              1)
        << err;
    EXPECT_NE(out.find("ambertide: overlay capture: 2 outgoing snapshots queued (most at once 2, cap 64), 0 committed on the "
                       "emulation thread at the cap, 0 dropped and 2 given up at quit because the store could not be written\n"),
              std::string::npos)
        << out;
    EXPECT_NE(queue_report().find("\"held_now\": 0"), std::string::npos) << queue_report();
    const std::vector<unsigned> waits = RetryWaits::seen();
    ASSERT_GE(waits.size(), 2u) << "each snapshot is tried again at least once";
    for (unsigned ms : waits) EXPECT_TRUE(ms == 100 || ms == 200 || ms == 300 || ms == 1000) << ms;
    EXPECT_FALSE(fs::exists(folder)) << "nothing was written anywhere";
}

// With 64 snapshots held the next one is written on the emulation thread: one the store refuses
// is lost (said once) and counted as a failed commit at the cap, one it takes is counted as
// committed at the cap; the 64 held are still written once the store takes writes.
TEST_F(Refused, PastTheCapOutgoingCodeIsWrittenOnTheEmulationThread) {
    RetryWaits::reset(folder, 0, true);
    activate();
    outgoing(0x100000u);
    RetryWaits::await(1);  // the writer failed once and waits: nothing it holds is written now
    for (uint32_t i = 1; i < 64; ++i) outgoing(0x100000u + i * 0x1000u);
    EXPECT_NE(queue_report().find("\"held_now\": 64, \"most_at_once\": 64, \"committed_at_cap\": 0"), std::string::npos)
        << queue_report();
    testing::internal::CaptureStderr();
    outgoing(0x140000u);
    fs::create_directories(folder);
    outgoing(0x141000u);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(err, "ambertide: ERROR: could not preserve outgoing overlay evidence; discarding stale epoch (further losses are "
                         "counted, not printed)\n"),
              1)
        << err;
    EXPECT_NE(queue_report().find("\"queued\": 64, \"held_now\": 64, \"most_at_once\": 64, \"committed_at_cap\": 1, "
                                  "\"commit_at_cap_failed\": 1, \"writer_failed_attempts\": 1, \"dropped\": 1"),
              std::string::npos)
        << queue_report();
    RetryWaits::release();
    overlay_capture_wait_pending();
    EXPECT_NE(queue_report().find("\"held_now\": 0"), std::string::npos) << queue_report();
    EXPECT_NE(queue_report().find("\"given_up_at_quit\": 0"), std::string::npos) << queue_report();
    EXPECT_EQ(history(refused).size(), 65u);
}

// ---- periodic capture ------------------------------------------------------------------------

struct FakeProvider {
    static int requests, accept, busy;
    static int configured() { return 1; }
    static int request() {
        ++requests;
        return accept;
    }
    static int is_busy() { return busy; }
    static void poll() {}
};
int FakeProvider::requests = 0, FakeProvider::accept = 1, FakeProvider::busy = 0;
const CodeProvider kFake = {"fake", FakeProvider::configured, FakeProvider::request, FakeProvider::is_busy, FakeProvider::poll};
uint64_t s_clock = 1000000;
uint64_t fake_clock() { return s_clock; }

class Periodic : public Capture {
protected:
    void SetUp() override {
        Capture::SetUp();
        FakeProvider::requests = 0, FakeProvider::accept = 1, FakeProvider::busy = 0;
        code_provider_set_override(&kFake);
        overlay_autocapture_set_clock(fake_clock);
        psx_video_timing_set_frame_count(0);
        g_interp_counts.g_dirty_ram_insns_run = 0;
        g_interp_counts.g_dirty_window_dispatches = 0;
        overlay_autocapture_set_enabled(1);
        activate();
    }
    void TearDown() override {
        code_provider_set_override(nullptr);
        overlay_autocapture_set_clock(nullptr);
        Capture::TearDown();
    }
    // Advances `frames` host frames with the interpreter busy, ticking each; the writer's commit
    // is joined on the tick after it (the wait makes that tick see it done).
    void run_frames(int frames, uint64_t insns_per_frame = 2000) {
        for (int i = 0; i < frames; ++i) {
            psx_video_timing_advance_frame();
            g_interp_counts.g_dirty_ram_insns_run += insns_per_frame;
            overlay_autocapture_tick();
            int state = 0;
            overlay_autocapture_get_gates(nullptr, &state, nullptr, nullptr, nullptr, nullptr);
            while (state == 1) overlay_autocapture_get_gates(nullptr, &state, nullptr, nullptr, nullptr, nullptr);
        }
    }
};

// An idle interpreter never gets a snapshot; a busy one gets the first at its first check, the
// request follows the commit, and snapshots stay 300 frames apart.
TEST_F(Periodic, BusyInterpreterIsSnapshotAndCompiledAtMostEvery300Frames) {
    run_frames(400, 10);
    EXPECT_TRUE(history(store).empty()) << "idle: fewer than 100,000 instructions between checks";
    EXPECT_EQ(FakeProvider::requests, 0);
    mark_executed(0x100000u);
    run_frames(120);
    EXPECT_EQ(history(store).size(), 1u);
    EXPECT_EQ(FakeProvider::requests, 1);
    EXPECT_EQ(dirty_ram_marks()->g_dirty_ram_exec_pc_bitmap[0x100000u >> 7], 0u) << "the snapshot took the evidence";
    run_frames(200);
    EXPECT_EQ(FakeProvider::requests, 1) << "the next snapshot waits 300 frames";
    run_frames(130);
    EXPECT_EQ(FakeProvider::requests, 2);
    EXPECT_STREQ(overlay_autocapture_gate_name(), "interval");
}

// The same snapshot again without new native code is futile: the back-off doubles and the next
// snapshot waits back-off x 300 frames.
TEST_F(Periodic, FutileRequestsBackOff) {
    auto futile_count = [] {
        uint32_t futile = 0;
        overlay_autocapture_get_futility(nullptr, &futile);
        return futile;
    };
    mark_executed(0x100000u);
    for (int i = 0; i < 2000 && FakeProvider::requests < 2; ++i) run_frames(1);
    ASSERT_EQ(FakeProvider::requests, 2) << "with evidence, then without: two signatures";
    for (int i = 0; i < 2000 && futile_count() < 1; ++i) run_frames(1);
    ASSERT_EQ(futile_count(), 1u) << "the empty snapshot again";
    uint32_t backoff = 0;
    overlay_autocapture_get_futility(&backoff, nullptr);
    EXPECT_EQ(backoff, 2u);
    EXPECT_EQ(FakeProvider::requests, 2);
    run_frames(590);
    EXPECT_EQ(futile_count(), 1u) << "no snapshot within 600 frames";
    run_frames(250);
    EXPECT_EQ(futile_count(), 2u);
    overlay_autocapture_get_futility(&backoff, nullptr);
    EXPECT_EQ(backoff, 4u);
}

// At quit a periodic snapshot still waiting for a retry is handed to the preserve writer, which
// commits it once the store takes writes again instead of losing it.
TEST_F(Periodic, AtQuitAnUncommittedPeriodicSnapshotIsHandedToThePreserveWriter) {
    const fs::path folder = dir / "gone", refused = folder / "overlay_captures.json";
    ASSERT_EQ(overlay_capture_set_path(refused.c_str()), 1);
    overlay_capture_set_retry_sleep(RetryWaits::wait);
    RetryWaits::reset(folder, 2);
    mark_executed(0x100000u);
    run_frames(125);
    int job = 0;
    uint32_t attempts = 0;
    overlay_autocapture_get_gates(nullptr, nullptr, &job, &attempts, nullptr, nullptr);
    ASSERT_EQ(job, 1);
    ASSERT_GE(attempts, 1u) << "the periodic write failed and waits for its retry";
    overlay_autocapture_shutdown();
    overlay_capture_wait_pending();
    EXPECT_EQ(RetryWaits::seen(), (std::vector<unsigned>{100, 200}));
    EXPECT_NE(queue_report().find("\"queued\": 1, \"held_now\": 0"), std::string::npos) << queue_report();
    EXPECT_NE(queue_report().find("\"writer_failed_attempts\": 2, \"dropped\": 0, \"given_up_at_quit\": 0"), std::string::npos)
        << queue_report();
    ASSERT_EQ(history(refused).size(), 1u);
    EXPECT_NE(read(refused).find("\"load_addr\": \"0x80100000\""), std::string::npos);
    overlay_autocapture_get_gates(nullptr, nullptr, &job, nullptr, nullptr, nullptr);
    EXPECT_EQ(job, 0);
}

}  // namespace
