// Image warm-up of compiled code modules: after start-up's first cache scan, the modules of the
// boot executable's text are mapped on a background thread of their own, so the emulation thread's
// lazy load of one finds its image already mapped (mapping a library twice shares the image).
// Seeded by overlay_loader_init on start-up's worker thread; the emulation thread cancels a queued
// job before it registers that module itself and gives up a mapped one afterwards. The thread and
// the emulation thread share only the slots and two counters, all atomic.
#include "exec/overlay_internal.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

#include "platform/shared_library.h"

using namespace ovl;

namespace {

enum : int { kIdle = 0, kQueued = 1, kMapped = 2, kCancelled = 3, kFailed = -1 };
constexpr int kWarmMaxRecords = 8;
constexpr auto kWarmDelay = std::chrono::milliseconds(5000);

struct WarmSlot {
    std::atomic<int> state{kIdle};
    std::atomic<void*> handle{nullptr};
};
// One seeding's slots and counters, shared with its thread: a later seeding (a test's second
// loader) takes over without pulling them from under a thread still waiting.
struct WarmRun {
    WarmSlot slots[kCacheCap];
    std::atomic<long> pending{0}, loaded{0};
};
struct WarmJob {
    int index;
    std::string path;
};

struct WarmState {
    std::shared_ptr<WarmRun> run;
    bool enabled = true, dropped = false;
    std::chrono::steady_clock::time_point earliest{};
};
WarmState s_warm;

bool cas(std::atomic<int>& a, int from, int to) { return a.compare_exchange_strong(from, to); }

void release_mapped(WarmSlot& s) {
    if (!cas(s.state, kMapped, kIdle)) return;
    if (void* h = s.handle.exchange(nullptr)) psx_library_close(h);
}

void warm_main(std::shared_ptr<WarmRun> run, std::vector<WarmJob> jobs, std::chrono::steady_clock::time_point earliest) {
    pthread_setname_np(pthread_self(), "overlay-warm");
    setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 10);
    std::this_thread::sleep_until(earliest);
    for (const WarmJob& j : jobs) {
        WarmSlot& s = run->slots[j.index];
        if (s.state.load() == kQueued) {
            char err[256] = {};
            if (void* h = psx_library_open(j.path.c_str(), err, sizeof err)) {
                s.handle.store(h);
                if (cas(s.state, kQueued, kMapped)) {
                    run->loaded.fetch_add(1);
                } else {
                    psx_library_close(s.handle.exchange(nullptr));
                    s.state.store(kIdle);
                }
            } else if (!cas(s.state, kQueued, kFailed)) {
                s.state.store(kIdle);
            }
        }
        run->pending.fetch_sub(1);
    }
}

}  // namespace

namespace ovl {

void overlay_image_warm_start(void) {
    const char* v = std::getenv("PSX_OVERLAY_IMAGE_WARM");
    s_warm.enabled = !(v && (*v == '0' || *v == 'N' || *v == 'n'));
    s_warm.dropped = false;
    s_warm.earliest = std::chrono::steady_clock::now() + kWarmDelay;
    // A run seeded before (another loader in this process) keeps nothing queued.
    if (s_warm.run)
        for (WarmSlot& s : s_warm.run->slots) {
            cas(s.state, kQueued, kCancelled);
            release_mapped(s);
        }
    s_warm.run = std::make_shared<WarmRun>();
    const Loader& g = L();
    if (!s_warm.enabled || int(g.cands.size()) >= kCandCap) return;
    std::vector<WarmJob> jobs;
    for (size_t i = 0; i < g.cache.size() && i < size_t(kCacheCap); ++i) {
        const OverlayCacheEntry& e = g.cache[i];
        if ((e.region & 0x1FFFFFFFu) != 0x00010000u || e.suppressed || e.manifest_records < 1 ||
            e.manifest_records > kWarmMaxRecords)
            continue;
        if (!cas(s_warm.run->slots[i].state, kIdle, kQueued)) continue;
        jobs.push_back({int(i), e.path});
        s_warm.run->pending.fetch_add(1);
    }
    if (jobs.empty()) return;
    try {
        std::thread(warm_main, s_warm.run, jobs, s_warm.earliest).detach();
    } catch (...) {
        for (const WarmJob& j : jobs) {
            s_warm.run->slots[j.index].state.store(kIdle);
            s_warm.run->pending.fetch_sub(1);
        }
    }
}

void overlay_image_warm_cancel(int index) {
    if (s_warm.run && index >= 0 && index < kCacheCap) cas(s_warm.run->slots[index].state, kQueued, kCancelled);
}

void overlay_image_warm_release(int index) {
    if (s_warm.run && index >= 0 && index < kCacheCap) release_mapped(s_warm.run->slots[index]);
}

void overlay_image_warm_drop(int index, bool table_full) {
    if (!s_warm.run) return;
    if (table_full && !s_warm.dropped) {
        s_warm.dropped = true;
        for (WarmSlot& s : s_warm.run->slots) {
            cas(s.state, kQueued, kCancelled);
            release_mapped(s);
        }
        return;
    }
    overlay_image_warm_cancel(index);
    overlay_image_warm_release(index);
}

void overlay_image_warm_counts(long* loaded, long* pending) {
    *loaded = s_warm.run ? s_warm.run->loaded.load() : 0;
    *pending = s_warm.run ? s_warm.run->pending.load() : 0;
}

}  // namespace ovl
