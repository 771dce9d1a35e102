// Launch timing: each phase of getting a game ready (commit, disc hash, preparation, resolve,
// derived disc, ...) is timed by a scope and recorded, newest 256 kept, for the debug reader.
// Scopes nest per thread: a record names the scope that was open on its thread when it began.
#pragma once
#include <stdint.h>

#include <mutex>

namespace AmbertideV4 {

enum HostLaunchStage : uint32_t {
    HOST_LAUNCH_PROVIDER_COMMIT = 0,
    HOST_LAUNCH_RUNTIME_COMMIT,
    HOST_LAUNCH_COMMIT,
    HOST_LAUNCH_DISC_HASH,
    HOST_LAUNCH_PREPARE_RESOURCES,
    HOST_LAUNCH_MEDIA_PROVIDER,
    HOST_LAUNCH_RESOLVE,
    HOST_LAUNCH_OVERLAY_VERIFY,
    HOST_LAUNCH_DERIVED_DISC,
    HOST_LAUNCH_SAVE_STATE,
    HOST_LAUNCH_BUILD_DISC_INDEX,
    HOST_LAUNCH_OVERLAY_WORKER,
    HOST_LAUNCH_OVERLAY_JOIN,
    HOST_LAUNCH_PLUGIN_ACTIVATION,
    HOST_LAUNCH_PLUGIN_CALLBACK,
    HOST_LAUNCH_PROVIDER_NETPLAY_COMMIT,
};

struct HostLaunchTimingEntry {
    uint64_t seq;
    uint64_t scope_id;
    uint64_t parent_id;
    uint64_t start_us;
    uint64_t duration_us;
    uint32_t stage;
    uint32_t ok;
    uint32_t labels_truncated;
    char package[64];
    char feature[64];
};

struct HostLaunchTimingRing {
    std::mutex mutex;
    HostLaunchTimingEntry slots[256] = {};
    uint64_t written = 0;
    uint64_t next_id = 0;
};
HostLaunchTimingRing& host_launch_timing_ring();

class HostLaunchTimingScope {
public:
    HostLaunchTimingScope(HostLaunchStage stage, const char* package, const char* feature,
                          HostLaunchTimingRing& ring = host_launch_timing_ring());
    ~HostLaunchTimingScope();
    HostLaunchTimingScope(const HostLaunchTimingScope&) = delete;
    HostLaunchTimingScope& operator=(const HostLaunchTimingScope&) = delete;
    // The phase succeeded; set just before the scope ends.
    bool ok = false;

private:
    HostLaunchTimingRing& ring_;
    HostLaunchTimingEntry rec_{};
    HostLaunchTimingRing* saved_ring_;
    uint64_t saved_id_;
};

}  // namespace AmbertideV4

extern "C" {
// Copies the newest min(written, 256, max) records, oldest first; returns how many.
unsigned host_launch_timing_snapshot(AmbertideV4::HostLaunchTimingEntry* out, unsigned max, uint64_t* total,
                                     uint64_t* overwritten);
const char* host_launch_timing_stage_name(unsigned stage);
}
