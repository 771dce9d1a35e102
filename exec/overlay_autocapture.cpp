// Periodic capture and compile requests: once per host frame (the host frame calls the tick on
// the emulation thread) it samples the interpreter's activity, takes a whole-RAM evidence
// snapshot when enough new code ran, has the "overlay-capture-write" thread commit it, and asks
// the code provider (autocompile) to compile it, backing off while the compiler keeps getting the
// same snapshot without producing new native code.
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "cdrom/cdrom.h"
#include "core/psx_video_timing.h"
#include "core/state_contents.h"
#include "exec/autocompile.h"
#include "exec/dirty_ram_interp.h"
#include "exec/overlay_capture.h"
#include "exec/overlay_loader_diag.h"
#include "platform/host_time.h"

namespace {

// Takes one capture job at a time through sampling, writing and a compile request, a step per
// tick. A tick first joins a finished writer, then retries a failed write, then presses a pending
// request, and weighs new interpreter activity only when none of these is outstanding. write_state
// is the hand-over with the writer thread: 0 idle, 1 running, 2 finished and waiting to be joined,
// and the tick leaves the job alone while it is 1. A nonzero signature marks a committed job and
// moves into pending_sig, which blocks new captures until the provider accepts it or the request
// is judged futile. The gate records where the last tick stopped.
enum Gate { kNone, kWriteJoin, kWriteRetry, kProviderPending, kDisabled, kWriteBusy, kInterval };
const char* const kGateNames[] = {"none", "write-join", "write-retry", "provider-pending", "disabled", "write-busy", "interval"};

struct AutoCapture {
    int enabled = 0;
    std::atomic<int> write_state{0};
    CaptureSnapshot* job = nullptr;
    std::thread writer;
    int gate = kNone;
    uint64_t last_check_frame = 0, last_check_ms = 0, last_sample_ms = 0;
    uint64_t last_dispatches = 0, dispatch_delta = 0, last_insns = 0, insns_delta = 0;
    // A new capture is held back only while both of these lie ahead, so whichever clock arrives
    // first releases it.
    uint64_t next_frame = 0, next_ms = 0;
    uint64_t pending_sig = 0, provider_retry_frame = 0;
    uint32_t provider_attempts = 0;
    uint64_t sig_at_request = 0;
    // Starts at the largest value, which an ordinary module count will not equal, so the first
    // request is not mistaken for a repeat.
    uint32_t count_at_request = 0xFFFFFFFFu;
    uint32_t backoff = 1, triggers = 0, futile = 0;
};
AutoCapture s;
uint64_t (*s_now_ms)(void) = psx_host_mono_ms;

uint64_t frame_now() { return psx_video_timing_frame_count(); }

// Gives 6 frames after no earlier failure, 12 after one, and 60 from nine on. Widening before the
// addition keeps the largest count from wrapping to zero.
uint64_t retry_wait(uint32_t earlier_failures) { return std::min<uint64_t>((uint64_t(earlier_failures) + 1) * 6, 60); }

void write_job(CaptureSnapshot* job) {
    // Linux allows 15 characters in a thread name, and this one uses exactly 15.
    pthread_setname_np(pthread_self(), "overlay-capture");
    // On Linux a thread id here lowers the priority of this thread alone, leaving the emulation
    // thread as it was.
    setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 10);
    overlay_capture_commit_snapshot(job, "autocap");
    // Must come last: once the tick sees 2 it joins the thread and may delete the job.
    s.write_state.store(2);
}

bool start_writer(CaptureSnapshot* job) {
    // Set before the thread exists, because a fast writer could otherwise store 2 and have it
    // overwritten with 1, and the job would never be collected.
    s.write_state.store(1);
    try {
        s.writer = std::thread(write_job, job);
    } catch (...) {
        // Thread creation reports failure by throwing. Going back to idle leaves the caller as
        // owner of the job.
        s.write_state.store(0);
        return false;
    }
    return true;
}

void provider_request_try(uint64_t frame) {
    const CodeProvider* p = code_provider_active();
    if (frame < s.provider_retry_frame || p->busy()) return;
    const uint32_t count = uint32_t(overlay_loader_registered_count());
    // The same snapshot with no newly registered module means the last request brought nothing, so
    // asking again would not help.
    if (s.pending_sig == s.sig_at_request && count == s.count_at_request) {
        ++s.futile;
        // Doubles from 1 up to 64. The first futile request thus waits 600 frames or 10000 ms, and
        // the longest wait is 19200 frames or 320000 ms.
        if (s.backoff <= 63) s.backoff *= 2;
        s.next_frame = frame + uint64_t(s.backoff) * 300;
        s.next_ms = s_now_ms() + uint64_t(s.backoff) * 5000;
        // Dropping the signature lets the next tick get past the pending gate and sample again.
        s.pending_sig = 0;
        return;
    }
    if (p->request()) {
        // Remembered only for an accepted request, so a refused one is retried and not counted as
        // futile.
        s.sig_at_request = s.pending_sig;
        s.count_at_request = count;
        ++s.triggers;
        s.backoff = 1;
        s.pending_sig = 0;
        return;
    }
    s.provider_retry_frame = frame + retry_wait(s.provider_attempts);
    ++s.provider_attempts;
}

}  // namespace

CaptureSnapshot* overlay_autocapture_take_job(void) {
    CaptureSnapshot* j = s.job;
    s.job = nullptr;
    // Hands an uncommitted job to the caller, who then owns it, and deletes one that was already
    // committed. There is no join here, so the writer must not be running.
    if (j && j->signature) {
        delete j;
        return nullptr;
    }
    return j;
}

extern "C" {

void overlay_autocapture_set_enabled(int on) { s.enabled = on; }

void overlay_autocapture_tick(void) {
    const uint64_t frame = frame_now();
    if (s.write_state.load() == 2) {
        s.gate = kWriteJoin;
        if (s.writer.joinable()) s.writer.join();
        s.write_state.store(0);
        if (s.job && s.job->signature) {
            s.pending_sig = s.job->signature;
            s.provider_attempts = 0;
            // Makes the request below eligible in this same tick, without the wait a previous
            // snapshot may have left.
            s.provider_retry_frame = frame;
            delete s.job;
            s.job = nullptr;
            provider_request_try(frame);
        } else if (s.job) {
            // A missing signature means the commit failed. The job is kept, so the same snapshot
            // is written again later instead of a new one being taken.
            s.job->retry_frame = frame + retry_wait(s.job->attempts);
            ++s.job->attempts;
        }
        return;
    }
    if (s.job) {
        s.gate = kWriteRetry;
        if (s.write_state.load() != 0 || frame < s.job->retry_frame) return;
        // Cleared so that a nonzero value after the next run can only come from that run.
        s.job->signature = 0;
        // A thread that would not start postpones the retry but does not count as a write attempt.
        if (!start_writer(s.job)) s.job->retry_frame = frame + retry_wait(s.job->attempts);
        return;
    }
    if (s.pending_sig) {
        s.gate = kProviderPending;
        provider_request_try(frame);
        return;
    }
    if (!s.enabled || !overlay_capture_active()) {
        s.gate = kDisabled;
        return;
    }
    if (s.write_state.load() != 0) {
        s.gate = kWriteBusy;
        return;
    }
    const uint64_t now = s_now_ms();
    // Either clock ends the wait: 120 frames are enough on a fast host and 2000 ms on a slow one.
    if (frame - s.last_check_frame < 120 && now - s.last_check_ms < 2000) {
        s.gate = kInterval;
        return;
    }
    s.gate = kNone;
    s.last_check_frame = frame;
    s.last_check_ms = s.last_sample_ms = now;
    const uint64_t d = g_interp_counts.g_dirty_window_dispatches, n = g_interp_counts.g_dirty_ram_insns_run;
    // The counters are running totals, so the differences measure this interval alone. They are
    // taken before the thresholds, so activity too low to trigger is not carried into the next
    // interval.
    s.dispatch_delta = d - s.last_dispatches;
    s.insns_delta = n - s.last_insns;
    s.last_dispatches = d;
    s.last_insns = n;
    // One kind of pressure is enough: 128 dispatches pass even with few instructions, and 100000
    // instructions pass with few dispatches.
    if (s.dispatch_delta < 128 && s.insns_delta < 100000) return;
    if (cdrom_load_in_progress() || code_provider_active()->busy()) return;
    if (frame < s.next_frame && now < s.next_ms) return;
    // Set before the snapshot is created, so a failure also waits instead of copying RAM again on
    // the next check.
    s.next_frame = frame + 300;
    s.next_ms = now + 5000;
    CaptureSnapshot* job = overlay_capture_snapshot_create(0, psx_ram_size());
    if (!job) return;
    s.job = job;
    if (start_writer(job)) {
        // The evidence is cleared only once a writer holds the snapshot; if the start fails it
        // stays for the next capture.
        overlay_capture_clear_evidence();
    } else {
        delete job;
        s.job = nullptr;
    }
}

void overlay_autocapture_get_status(OverlayAutocaptureStatus* out) {
    *out = OverlayAutocaptureStatus{};
    out->enabled = s.enabled;
    out->triggers = s.triggers;
    out->futile_skips = s.futile;
    out->backoff_mult = s.backoff;
    out->last_pressure = s.dispatch_delta;
    out->last_insns_pressure = s.insns_delta;
    out->ms_since_sample = overlay_autocapture_ms_since_sample();
    overlay_autocapture_get_gates(&out->capture_active, &out->write_state, &out->write_job_pending, &out->write_job_attempts,
                                  &out->provider_pending, &out->provider_attempts);
    out->gate = overlay_autocapture_gate_name();
}

uint64_t overlay_autocapture_last_insns_delta(void) { return s.insns_delta; }

void overlay_autocapture_get_futility(uint32_t* backoff, uint32_t* futile) {
    if (backoff) *backoff = s.backoff;
    if (futile) *futile = s.futile;
}

const char* overlay_autocapture_gate_name(void) { return s.gate >= 0 && s.gate <= 6 ? kGateNames[s.gate] : "none"; }

uint64_t overlay_autocapture_ms_since_sample(void) {
    const uint64_t now = s_now_ms();
    // Zero can mean no sample yet, a sample this millisecond, or a clock now behind the sample,
    // which a replaced clock could cause.
    return s.last_sample_ms && now >= s.last_sample_ms ? now - s.last_sample_ms : 0;
}

void overlay_autocapture_get_gates(int* capture_active, int* write_state, int* job_present, uint32_t* job_attempts,
                                   int* request_pending, uint32_t* provider_attempts) {
    if (capture_active) *capture_active = overlay_capture_active();
    if (write_state) *write_state = s.write_state.load();
    if (job_present) *job_present = s.job ? 1 : 0;
    if (job_attempts) *job_attempts = s.job ? s.job->attempts : 0;
    if (request_pending) *request_pending = s.pending_sig ? 1 : 0;
    if (provider_attempts) *provider_attempts = s.provider_attempts;
}

void overlay_autocapture_shutdown(void) {
    // With no writer outstanding a job waiting for a retry is left in place, where
    // overlay_autocapture_take_job can still collect it.
    if (s.write_state.load() == 0) return;
    if (s.writer.joinable()) s.writer.join();
    delete s.job;
    s.job = nullptr;
    s.write_state.store(0);
}

void overlay_autocapture_set_clock(uint64_t (*now_ms)(void)) { s_now_ms = now_ms ? now_ms : psx_host_mono_ms; }

void overlay_autocapture_machine_reset(void) {
    // Forgetting also clears the enabled setting, so it is carried across by hand.
    const int enabled = s.enabled;
    overlay_autocapture_forget();
    s.enabled = enabled;
}

void overlay_autocapture_forget(void) {
    // The join must precede the delete, because the writer works on the job until it ends.
    if (s.writer.joinable()) s.writer.join();
    delete s.job;
    s.job = nullptr;
    s.write_state.store(0);
    s.enabled = 0;
    s.gate = kNone;
    s.last_check_frame = s.last_check_ms = s.last_sample_ms = 0;
    s.last_dispatches = s.dispatch_delta = s.last_insns = s.insns_delta = 0;
    s.next_frame = s.next_ms = 0;
    s.pending_sig = s.provider_retry_frame = 0;
    s.provider_attempts = 0;
    s.sig_at_request = 0;
    s.count_at_request = 0xFFFFFFFFu;
    s.backoff = 1;
    s.triggers = s.futile = 0;
}

}  // extern "C"

namespace {

// The gates, clocks and counts of the periodic capture; the writer thread is the job's.
void psx_contents(std::string& out, const AutoCapture& a) {
    // The job appears as present or absent, not as a pointer, so the contents do not depend on
    // where it was allocated.
    psx_contents_of(out, a.enabled, a.write_state, a.job != nullptr, a.gate, a.last_check_frame, a.last_check_ms,
                    a.last_sample_ms, a.last_dispatches, a.dispatch_delta, a.last_insns, a.insns_delta, a.next_frame,
                    a.next_ms, a.pending_sig, a.provider_retry_frame, a.provider_attempts, a.sig_at_request,
                    a.count_at_request, a.backoff, a.triggers, a.futile);
}

}  // namespace

const PsxStateRecord* overlay_autocapture_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_OBJECT("overlay_autocapture", s, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("overlay_autocapture.clock", s_now_ms, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
