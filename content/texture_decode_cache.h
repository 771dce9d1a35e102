// Decoded replacement images of one pack, kept off the draw path: a byte-budgeted cache filled by
// one background thread that decodes what draws ask for (and writes queued texture dumps), and a
// bulk preload that decodes on several threads and pins its images within a byte cap. Images are
// shared by reference count, so a pixels record handed out stays valid after eviction or after
// the cache is gone. Every member is safe to call from any thread.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "content/hd_texture_pack.h"
#include "content/texture_image.h"

namespace psx_texpreload {
// Runs job(i) for every i below job_count on up to thread_count threads (1 when 0), never more
// than the hardware reports nor than there are jobs; the caller works too. An exception thrown by
// a job counts as one worker error; the number of them is returned.
uint32_t run(uint64_t job_count, uint32_t thread_count, const std::function<void(uint64_t)>& job);
}  // namespace psx_texpreload

namespace psx_texdecode {

using ImageRef = std::shared_ptr<const DecodedImage>;

enum ItemState : int32_t { kQueued = 0, kDecoding = 1, kReady = 2, kFailed = 3 };

constexpr uint64_t kDefaultBudget = 64ull << 20;
constexpr size_t kQueueLimit = 32;

// The whole file when it holds 1 byte to 64 MiB; false (and no bytes) otherwise.
bool read_image_file(const std::string& path, std::vector<uint8_t>* bytes);

// Writes an RGBA PNG at target without ever replacing a file there: under a unique temporary
// name first, then linked into place. A target that exists already is no error; the rest give
// their message.
bool write_dump_png(const std::filesystem::path& target, const DecodedImage& image, std::string* error);

struct PreloadJob {
    uint64_t key;
    std::string path;
};

struct Counts {
    uint64_t decoded = 0, evictions = 0, pinned = 0, resident_bytes = 0, pending_dump_bytes = 0, items = 0;
    size_t queued = 0;
};

class DecodeCache {
public:
    explicit DecodeCache(uint64_t budget = kDefaultBudget) : budget_(budget) {}
    ~DecodeCache() { stop(); }
    DecodeCache(const DecodeCache&) = delete;
    DecodeCache& operator=(const DecodeCache&) = delete;

    // 1 ready, 0 pending or the queue is full (ask again later), -1 failed or on-demand decoding
    // off (budget 0). touch_pending raises the use stamp of any known item, not only ready ones;
    // unpinned_limit (0 none) bounds the unpinned items: the least recently used ready or failed
    // one leaves to make room, and with none to leave nothing is queued.
    int request(uint64_t key, const std::string& path, bool touch_pending = false, uint64_t unpinned_limit = 0);
    // 1 filled, 0 absent or not ready yet, -1 failed item, null record or no memory.
    int acquire(uint64_t key, HdTexturePixels* out);
    void set_budget(uint64_t bytes);
    uint64_t budget();
    // Decodes jobs not pinned yet within cap bytes and pins them. total = jobs given.
    int preload(const std::vector<PreloadJob>& jobs, uint64_t cap, uint32_t threads, HdTexturePreloadStats* stats);
    // Decodes now on the calling thread and stores the result as a ready unpinned item (or a
    // failed one); the image or null.
    ImageRef decode_now(uint64_t key, const std::string& path);
    int32_t state_of(uint64_t key);  // -1 absent
    // Waits until no decode is queued or running (a draw that must not depend on thread timing).
    void wait_decodes();
    Counts counts();

    // Dumps: queued behind at most 7 others and 32 MiB of images, the caller waiting for room.
    // False (nothing queued) when an earlier dump failed: *error gets that failure.
    bool queue_dump(const std::filesystem::path& target, ImageRef image, std::string* error);
    // Waits until every queued dump is written; the last dump failure, empty when none.
    std::string wait_dumps();
    std::string dump_error();
    void clear_dump_error();

    // Ends the worker: queued dumps are still written, queued decodes are dropped.
    void stop();

private:
    struct DecodeItem {
        int32_t state = kQueued;
        std::string path;
        ImageRef image;
        uint64_t bytes = 0, last_use = 0;
        bool pinned = false;
    };
    struct Dump {
        std::filesystem::path target;
        ImageRef image;
    };
    void start_locked();
    void worker_main();
    void evict_locked(uint64_t extra);
    void store_locked(DecodeItem& item, ImageRef image, bool pinned);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::unordered_map<uint64_t, DecodeItem> items_;
    std::deque<uint64_t> queue_;
    std::deque<Dump> dumps_;
    std::thread worker_;
    uint64_t budget_, used_ = 0, tick_ = 0, pending_dump_bytes_ = 0;
    uint64_t decoded_ = 0, evictions_ = 0, pinned_ = 0;
    bool started_ = false, stop_ = false, busy_ = false, decoding_ = false;
    std::string dump_error_;
};

void pixels_release(HdTexturePixels* record);

}  // namespace psx_texdecode
