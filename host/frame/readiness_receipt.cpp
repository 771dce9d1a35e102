// Readiness receipt (see the header). The head-mounted display layer of this build never runs a
// session, so a receipt reports readiness only as "not ready" with the load's error; a run with
// nothing to report waits, as it would for a headset that has not started.
#include "host/frame/readiness_receipt.h"

#include <SDL.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/state_contents.h"
#include "diag/readiness_report.h"
#include "host/frame/frame_state.h"
#include "platform/atomic_file.h"
#include "state/savestate.h"

namespace {

constexpr uint64_t kRetryMs = 1000;

struct Receipt {
    int read = 0, armed = 0, published = 0;
    std::string path;
    uint32_t generation_at_arm = 0;  // save-state generation when the wait began
    int outcome = 0;                 // 0 none yet, 1 loaded, -1 failed
    uint64_t retry_at_ms = 0;
};
Receipt s;

void arm() {
    s.read = 1;
    const char* p = std::getenv("PSX_OPENXR_READY_FILE");
    if (!p || !*p) return;
    struct stat st;
    errno = 0;
    if (stat(p, &st) == 0 || errno != ENOENT) {
        std::fprintf(stderr, "ambertide: refusing %s OpenXR readiness path '%s'\n", errno == 0 ? "existing" : "unreadable", p);
        return;
    }
    s.path = p;
    s.armed = 1;
    SavestateStatus ss{};
    savestate_get_status(&ss);
    s.generation_at_arm = ss.generation;
}

void publish(uint64_t frame, int ready, const char* error) {
    const uint64_t now = SDL_GetTicks64();
    if (now < s.retry_at_ms) return;
    char state[512] = "";
    savestate_status_json(state, sizeof state);
    char line[1024];
    std::snprintf(line, sizeof line,
                  "{\"schema\":2,\"ready\":%d,\"error\":\"%s\",\"frame\":%llu,\"openxr\":{\"session_generation\":0,"
                  "\"submitted_session_generation\":0,\"running\":0,\"tracking\":0,\"submitted\":0,\"empty\":0,"
                  "\"failures\":0},\"savestate\":{%s}}\n",
                  ready, error, static_cast<unsigned long long>(frame), state);
    std::string why;
    if (psx::atomic_write_file(s.path, line, &why)) {
        s.published = 1;
        return;
    }
    std::fprintf(stderr, "ambertide: cannot publish OpenXR startup receipt '%s': %s\n", s.path.c_str(), why.c_str());
    s.retry_at_ms = now + kRetryMs;
}

}  // namespace

extern "C" {

void openxr_ready_report_tick(uint64_t frame) {
    if (!s.read) arm();
    if (!s.armed || s.published) return;
    const int slot = openxr_ready_load_request_slot();
    const char* refused = openxr_ready_load_request_reason();
    if (slot != -2 && refused) return publish(frame, 0, refused);
    if (slot != -2 && s.outcome == 0) {
        SavestateStatus ss{};
        savestate_get_status(&ss);
        if (!ss.pending && ss.last_op == 1 && ss.last_slot == slot && ss.generation != s.generation_at_arm)
            s.outcome = ss.last_ok ? 1 : -1;
    }
    if (s.outcome < 0) return publish(frame, 0, "state_load_failed");
    // Ready also needs a running head-mounted session with frames submitted: none in this build.
}

int openxr_ready_published(void) { return s.published; }

void openxr_ready_report_reset(void) { s = Receipt{}; }

}  // extern "C"

namespace {

void psx_contents(std::string& out, const Receipt& r) {
    psx_contents_of(out, r.read, r.armed, r.published, r.path, r.generation_at_arm, r.outcome, r.retry_at_ms);
}

}  // namespace

const PsxStateRecord* host_frame_readiness_receipt_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {PSX_STATE_OBJECT("readiness_receipt", s, PSX_STATE_SCRATCH)};
    *count = 1;
    return kRecords;
}
