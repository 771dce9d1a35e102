/*
 * Decodes texture image files on one background thread and keeps the pixels in a keyed cache held
 * to a byte budget. A request queues a file and returns at once; repeated calls then report it as
 * pending, ready or failed, and acquiring a ready item gives the caller its own share of the
 * pixels. Preloading instead decodes a batch on several short-lived threads and pins the results,
 * which the budget does not count and eviction skips. The background thread also writes queued PNG
 * dumps. One mutex guards the items, queues and counters and is released during file and decode
 * work, so item lookups are repeated afterwards.
 */
#include "content/texture_decode_cache.h"

#include "content/png_writer.h"
#include "platform/atomic_file.h"
#include "platform/regular_file.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <new>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace psx_texpreload {

// Threads draw job indices from a shared counter until it passes job_count. All are joined before
// the return, which keeps the references to these locals valid. Returns how many jobs threw.
uint32_t run(uint64_t job_count, uint32_t thread_count, const std::function<void(uint64_t)>& job) {
    std::atomic<uint64_t> next{0};
    std::atomic<uint32_t> errors{0};
    auto work = [&] {
        for (;;) {
            const uint64_t i = next.fetch_add(1);
            if (i >= job_count) return;
            // An exception leaving a std::thread would end the process, so it is counted and the
            // thread goes on to its next index.
            try {
                job(i);
            } catch (...) {
                errors.fetch_add(1);
            }
        }
    };
    // Zero threads means one, as does an unknown hardware count. The count includes the caller: 16
    // requested on 8 hardware threads gives 8, so at most 7 are started.
    uint32_t count = thread_count ? thread_count : 1;
    const unsigned hw = std::thread::hardware_concurrency();
    if (hw == 0) count = 1;
    else if (count > hw) count = hw;
    std::vector<std::thread> threads;
    for (uint32_t t = 1; t < count && t < job_count; t++) {
        try {
            threads.emplace_back(work);
        } catch (...) {
            break;  // no further thread once one cannot be started
        }
    }
    // The caller works too, so every job is run even if no thread could be started.
    work();
    for (std::thread& t : threads) t.join();
    return errors.load();
}

}  // namespace psx_texpreload

namespace psx_texdecode {

namespace {

// Below normal: decoding yields to the emulation and render threads.
void lower_priority() { setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10); }

uint64_t bytes_of(const ImageRef& image) { return image ? image->pixels.size() : 0; }

// Runs without the cache lock. Read errors, decode errors and exceptions such as a failed
// allocation all come back as null.
ImageRef decode_file(const std::string& path, uint64_t budget) {
    try {
        std::vector<uint8_t> data;
        if (!read_image_file(path, &data)) return nullptr;
        auto image = std::make_shared<DecodedImage>();
        if (!texture_image_decode(data.data(), data.size(), budget, image.get(), nullptr)) return nullptr;
        return image;
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

// An empty file counts as a failure, and the output is left empty whenever false is returned.
bool read_image_file(const std::string& path, std::vector<uint8_t>* bytes) {
    bytes->clear();
    // A pack's names come from its folder: a FIFO there would stall the loader thread.
    std::string text;
    if (!psx_read_regular_file(path.c_str(), text, nullptr, kTextureImageMaxEncoded) || text.empty()) return false;
    bytes->assign(text.begin(), text.end());
    return true;
}

bool write_dump_png(const std::filesystem::path& target, const DecodedImage& image, std::string* error) {
    std::error_code ec;
    if (target.has_parent_path()) {
        std::filesystem::create_directories(target.parent_path(), ec);
        if (ec) {
            if (error) *error = "cannot create texture dump directory: " + ec.message();
            return false;
        }
    }
    std::string reason;
    if (psx::atomic_create_file(target, png_encode_rgba(image.width, image.height, image.pixels.data()), &reason))
        return true;
    if (error) {
        // The reasons are matched by their exact text, so rewording them in the atomic file code
        // would turn both into the publish message.
        if (reason == "temporary create failed") *error = "cannot create temporary texture dump PNG";
        else if (reason == "temporary write failed") *error = "cannot write texture dump PNG";
        else *error = "cannot publish texture dump PNG";
    }
    return false;
}

// The caller holds mutex_. The thread starts with the first request or dump, and started_ is set
// last so that a failed start can be tried again.
void DecodeCache::start_locked() {
    if (started_) return;
    worker_ = std::thread([this] { worker_main(); });
    started_ = true;
}

// Drops the least recently used unpinned images until extra more bytes fit. With budget 100, used
// 90 and extra 30, evicting a 40-byte image leaves 50 and ends the loop. It gives up when nothing
// can be evicted, so callers must check the room again.
void DecodeCache::evict_locked(uint64_t extra) {
    while (budget_ < used_ + extra) {
        auto oldest = items_.end();
        for (auto it = items_.begin(); it != items_.end(); ++it)
            if (it->second.state == kReady && !it->second.pinned &&
                (oldest == items_.end() || it->second.last_use < oldest->second.last_use))
                oldest = it;
        if (oldest == items_.end()) return;
        used_ -= oldest->second.bytes;
        evictions_++;
        items_.erase(oldest);
    }
}

void DecodeCache::store_locked(DecodeItem& item, ImageRef image, bool pinned) {
    // An unpinned ready image gives its bytes back before it is replaced, as when preload pins an
    // item that was already decoded on demand.
    if (item.state == kReady && !item.pinned) used_ -= item.bytes;
    // Must come before the move, which leaves image null.
    item.bytes = bytes_of(image);
    item.image = std::move(image);
    item.state = kReady;
    item.last_use = ++tick_;
    item.pinned = pinned;
    decoded_++;
    if (pinned) pinned_++;
    else used_ += item.bytes;
}

void DecodeCache::worker_main() {
    // On Linux the nice value belongs to a thread, so only this worker is slowed.
    lower_priority();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (!dumps_.empty()) {  // dumps go before decodes, also after stop
            Dump job = std::move(dumps_.front());
            dumps_.pop_front();
            busy_ = true;
            // The pop freed a queue place, which a blocked queue_dump may be waiting for.
            wake_.notify_all();
            lock.unlock();
            std::string error;
            bool ok = false;
            try {
                ok = write_dump_png(job.target, *job.image, &error);
            } catch (const std::exception& e) {
                error = *e.what() ? e.what() : "texture dump allocation failed";
            }
            lock.lock();
            if (!ok) dump_error_ = error.empty() ? "texture dump allocation failed" : error;
            // busy_ covers the time between the pop and the finished write; without it wait_dumps
            // could return while the last file is still being written.
            busy_ = false;
            // Subtracted only after the write, so the image being written still counts towards the
            // dump byte limit.
            pending_dump_bytes_ -= bytes_of(job.image);
            wake_.notify_all();
            continue;
        }
        // Tested after the dumps and before the decode queue: stopping finishes pending dumps but
        // abandons queued decodes.
        if (stop_) return;
        if (queue_.empty()) {
            wake_.wait(lock);
            continue;
        }
        const uint64_t key = queue_.front();
        queue_.pop_front();
        auto found = items_.find(key);
        if (found == items_.end()) continue;
        found->second.state = kDecoding;
        // Path and budget are copied because the item and budget_ may change once the lock is
        // released.
        const std::string path = found->second.path;
        const uint64_t budget = budget_;
        decoding_ = true;
        lock.unlock();
        ImageRef image = decode_file(path, budget);
        lock.lock();
        decoding_ = false;
        wake_.notify_all();
        found = items_.find(key);
        if (found == items_.end()) continue;
        const uint64_t n = bytes_of(image);
        // An image larger than the whole budget evicts nothing, since it could never fit; it is
        // marked failed below.
        if (image && n <= budget_) evict_locked(n);
        if (image && budget_ >= used_ + n) store_locked(found->second, std::move(image), false);
        else found->second.state = kFailed;
    }
}

// Returns 1 when ready, -1 when failed or when the budget is zero, and 0 when the caller should
// ask again later. For a known key the path is ignored and a failed decode is not retried.
int DecodeCache::request(uint64_t key, const std::string& path, bool touch_pending, uint64_t unpinned_limit) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = items_.find(key);
    if (found != items_.end()) {
        DecodeItem& item = found->second;
        if (item.state == kReady || touch_pending) item.last_use = ++tick_;
        return item.state == kReady ? 1 : item.state == kFailed ? -1 : 0;
    }
    if (budget_ == 0) return -1;
    // No item is created here, so the texture is queued only if the caller asks again.
    if (queue_.size() >= kQueueLimit) return 0;
    // Zero means no limit. Queued, decoding and failed items count, pinned ones do not: 70 items
    // with 6 pinned reach a limit of 64, so one must go first.
    if (unpinned_limit && items_.size() - pinned_ >= unpinned_limit) {
        auto oldest = items_.end();
        for (auto it = items_.begin(); it != items_.end(); ++it)
            if ((it->second.state == kReady || it->second.state == kFailed) && !it->second.pinned &&
                (oldest == items_.end() || it->second.last_use < oldest->second.last_use))
                oldest = it;
        if (oldest == items_.end()) return 0;
        // Failed items hold no bytes in used_, so only a ready one gives any back.
        if (oldest->second.state == kReady) used_ -= oldest->second.bytes;
        evictions_++;
        items_.erase(oldest);
    }
    start_locked();
    DecodeItem item;
    item.path = path;
    items_.emplace(key, std::move(item));
    queue_.push_back(key);
    wake_.notify_one();
    return 0;
}

// Never starts a decode: an unknown key gives 0, like a pending one. The old contents of out are
// overwritten, so release an earlier record first, and pass each filled record to pixels_release.
int DecodeCache::acquire(uint64_t key, HdTexturePixels* out) {
    if (!out) return -1;
    *out = HdTexturePixels{};
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = items_.find(key);
    if (found == items_.end()) return 0;
    DecodeItem& item = found->second;
    if (item.state == kFailed) return -1;
    if (item.state != kReady) return 0;
    // This heap-held reference is a further owner of the image, so the pixel pointer stays valid
    // after the item is evicted.
    auto* holder = new (std::nothrow) ImageRef(item.image);
    if (!holder) return -1;
    item.last_use = ++tick_;
    out->pixels = item.image->pixels.data();
    out->width = item.image->width;
    out->height = item.image->height;
    // The stride is in bytes at 4 per pixel: a width of 256 gives 1024.
    out->stride = item.image->width * 4;
    out->reference = holder;
    return 1;
}

void DecodeCache::set_budget(uint64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    budget_ = bytes;
    // A smaller budget takes effect at once; pinned images stay.
    evict_locked(0);
}

uint64_t DecodeCache::budget() {
    std::lock_guard<std::mutex> lock(mutex_);
    return budget_;
}

// Blocks until the batch is done: it picks the jobs under the lock, decodes without it, then
// stores under it again. Returns 1 if all jobs are pinned, 0 if some are not, and -1 if the cap is
// below the bytes already pinned or an exception ended the batch.
int DecodeCache::preload(const std::vector<PreloadJob>& all, uint64_t cap, uint32_t threads,
                         HdTexturePreloadStats* stats) {
    HdTexturePreloadStats local{};
    HdTexturePreloadStats& s = stats ? *stats : local;
    s = HdTexturePreloadStats{};
    s.total = static_cast<uint32_t>(all.size());
    uint64_t pinned_bytes = 0;
    try {
        uint64_t budget;
        std::vector<const PreloadJob*> jobs;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            budget = budget_;
            for (const auto& [key, item] : items_)
                if (item.pinned) pinned_bytes += item.bytes;
            for (const PreloadJob& job : all) {
                auto found = items_.find(job.key);
                if (found != items_.end() && found->second.pinned) s.preloaded++;
                else jobs.push_back(&job);
            }
            // Also keeps the unsigned subtraction for limit below from wrapping.
            if (cap < pinned_bytes) {
                s.failed = s.total - s.preloaded;
                s.bytes = pinned_bytes;
                return -1;
            }
        }
        enum : uint8_t { kUntouched, kDecoded, kAttempted, kOverCap };
        // Each job writes only its own slot of status and results, and run joins its threads
        // before they are read, so neither needs a lock.
        std::vector<uint8_t> status(jobs.size(), kUntouched);
        std::vector<ImageRef> results(jobs.size());
        const uint64_t limit = cap - pinned_bytes;
        std::atomic<uint64_t> reserved{0};
        s.worker_errors = psx_texpreload::run(jobs.size(), threads, [&](uint64_t i) {
            status[i] = kAttempted;
            std::vector<uint8_t> data;
            if (!read_image_file(jobs[i]->path, &data)) return;
            TextureImageProbe probe;
            if (!texture_image_probe(data.data(), data.size(), budget, &probe, nullptr)) return;
            // Widened before multiplying: 4096 by 4096 needs 67108864 bytes. The size is reserved
            // before decoding so that parallel jobs cannot pass the cap together.
            const uint64_t need = static_cast<uint64_t>(probe.width) * probe.height * 4;
            uint64_t seen = reserved.load();
            do {
                // The first test keeps limit - need from wrapping. With limit 100, need 40 and 70
                // reserved, 60 < 70 marks the job over the cap. A failed exchange reloads seen,
                // and the test runs again.
                if (limit < need || limit - need < seen) {
                    status[i] = kOverCap;
                    return;
                }
            } while (!reserved.compare_exchange_weak(seen, seen + need));
            auto image = std::make_shared<DecodedImage>();
            if (!texture_image_decode(data.data(), data.size(), need, image.get(), nullptr) ||
                image->pixels.size() != need) {
                // Hands the reservation back so that later jobs can use the room.
                reserved.fetch_sub(need);
                return;
            }
            results[i] = std::move(image);
            status[i] = kDecoded;
        });
        std::lock_guard<std::mutex> lock(mutex_);
        for (size_t i = 0; i < jobs.size(); i++) {
            if (status[i] == kOverCap) s.over_cap++;
            if (status[i] != kDecoded) continue;
            auto found = items_.find(jobs[i]->key);
            // An on-demand decode in flight keeps its item; the preload's result is dropped.
            if (found != items_.end() &&
                (found->second.pinned || found->second.state == kQueued || found->second.state == kDecoding))
                continue;
            DecodeItem& item = found != items_.end() ? found->second : items_[jobs[i]->key];
            item.path = jobs[i]->path;
            pinned_bytes += bytes_of(results[i]);
            store_locked(item, std::move(results[i]), true);
            s.preloaded++;
        }
    } catch (...) {
        s.failed = s.total - s.preloaded - s.over_cap;
        s.bytes = pinned_bytes;
        return -1;
    }
    s.failed = s.total - s.preloaded - s.over_cap;
    s.bytes = pinned_bytes;
    return s.preloaded == s.total ? 1 : 0;
}

// Decodes on the calling thread and caches the result. The lock is not held meanwhile, so the same
// key may be decoded twice; a result already stored is the one returned.
ImageRef DecodeCache::decode_now(uint64_t key, const std::string& path) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = items_.find(key);
        if (found != items_.end() && found->second.state == kReady) {
            found->second.last_use = ++tick_;
            return found->second.image;
        }
        if (found != items_.end() && found->second.state == kFailed) return nullptr;
    }
    const uint64_t budget_now = budget();
    ImageRef image = decode_file(path, budget_now);
    std::lock_guard<std::mutex> lock(mutex_);
    DecodeItem& item = items_[key];
    if (item.state == kReady) return item.image;  // the worker got there first
    item.path = path;
    const uint64_t n = bytes_of(image);
    // item is not ready here, so eviction cannot erase it and the reference stays valid.
    if (image && n <= budget_) evict_locked(n);
    if (image && budget_ >= used_ + n) {
        store_locked(item, image, false);
        return image;
    }
    item.state = kFailed;
    return nullptr;
}

int32_t DecodeCache::state_of(uint64_t key) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = items_.find(key);
    return found == items_.end() ? -1 : found->second.state;
}

// Stopping also ends the wait, because the worker then leaves queued decodes undone.
void DecodeCache::wait_decodes() {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return (queue_.empty() && !decoding_) || stop_; });
}

Counts DecodeCache::counts() {
    std::lock_guard<std::mutex> lock(mutex_);
    Counts c;
    c.decoded = decoded_;
    c.evictions = evictions_;
    c.pinned = pinned_;
    // Unpinned bytes only; preloaded images are not included.
    c.resident_bytes = used_;
    c.pending_dump_bytes = pending_dump_bytes_;
    c.items = items_.size();
    c.queued = queue_.size();
    return c;
}

// Blocks while the queue is full. The image must not be null, as the worker dereferences it.
bool DecodeCache::queue_dump(const std::filesystem::path& target, ImageRef image, std::string* error) {
    constexpr uint64_t kDumpBytesLimit = 32ull << 20;
    std::unique_lock<std::mutex> lock(mutex_);
    if (stop_) {
        if (error) *error = "texture dump writer stopped";
        return false;
    }
    start_locked();
    for (;;) {
        // One failed dump refuses all further ones until clear_dump_error; tested in the loop so
        // that a waiting caller sees it too.
        if (!dump_error_.empty()) {
            if (error) *error = dump_error_;
            return false;
        }
        // At most 8 dumps wait, within 32 MiB that include the one being written: eight 1024 by
        // 1024 images of 4 MiB just fit.
        if (dumps_.size() <= 7 && pending_dump_bytes_ + bytes_of(image) <= kDumpBytesLimit) break;
        wake_.wait(lock);
    }
    pending_dump_bytes_ += bytes_of(image);
    dumps_.push_back({target, std::move(image)});
    wake_.notify_all();
    return true;
}

// Returns the latest dump failure, or an empty string if none is recorded.
std::string DecodeCache::wait_dumps() {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return dumps_.empty() && !busy_; });
    return dump_error_;
}

std::string DecodeCache::dump_error() {
    std::lock_guard<std::mutex> lock(mutex_);
    return dump_error_;
}

void DecodeCache::clear_dump_error() {
    std::lock_guard<std::mutex> lock(mutex_);
    dump_error_.clear();
}

void DecodeCache::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock so that the worker cannot miss the wake-up between testing the flag
        // and going to sleep.
        stop_ = true;
    }
    wake_.notify_all();
    // Joined without the lock, which the worker needs to finish. A worker never started or already
    // joined is skipped.
    if (worker_.joinable()) worker_.join();
}

// Gives up the share taken by acquire. The record is cleared, so releasing it a second time does
// nothing.
void pixels_release(HdTexturePixels* record) {
    if (!record) return;
    delete static_cast<ImageRef*>(record->reference);
    *record = HdTexturePixels{};
}

}  // namespace psx_texdecode
