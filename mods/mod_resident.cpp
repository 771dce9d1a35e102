// Resident pack preparation, reads and diagnostics (see mod_resident.h). A preparation reuses a
// verified cache file or builds the pack and publishes it; its outcome goes to the status record
// of the spec's title and format and to the mod counters. The status records are guarded by one
// lock, held only while a record is changed or read (never across a build), and the event ring's
// slots are atomic words, so the debug server's JSON texts never race with the main thread.
#include "mods/mod_resident.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <tuple>

#include "cdrom/cdrom.h"
#include "core/dma.h"
#include "core/psx_cycles.h"
#include "core/psx_sha256.h"
#include "core/psx_video_timing.h"
#include "mods/mod_disc.h"
#include "mods/mod_host_api.h"
#include "mods/mod_plugins.h"
#include "mods/mod_rules.h"
#include "mods/mod_runtime.h"

namespace fs = std::filesystem;

namespace AmbertideV4::resident {
namespace {

// One record stands for one title and format pair and owns the pack last prepared for it. The raw
// pointer given to callers stays valid until the next prepare for the same pair, or until the list
// is cleared.
struct Record {
    std::string title, format, state, error, path;
    std::unique_ptr<PSXResidentPack> pack;
    double ms = 0;
};

struct Records {
    std::mutex lock;
    std::deque<Record> list;  // a deque: records never move once made
};
Records& records() {
    static Records r;
    return r;
}

// Event n goes to slot n % 8192, so event 8192 overwrites event 0 and the ring keeps the latest
// 8192.
constexpr uint32_t kEvents = 8192;
struct ResidentEvent {
    std::atomic<uint64_t> seq{0}, frame{0}, cycle{0};
    // The pointer is stored, not the text. Whatever is passed as op must outlive the ring, as a
    // string literal does.
    std::atomic<const char*> op{nullptr};
    std::atomic<int32_t> file{0};
    std::atomic<uint32_t> lba{0}, bytes{0}, served{0};
};
struct Events {
    ResidentEvent slots[kEvents];
    // Counts events since the start or the last reset, and is also the number the next event gets.
    // It keeps growing past kEvents.
    std::atomic<uint64_t> total{0};
};
Events& events() {
    static Events e;
    return e;
}

// The order of the tests matters: the pointer and struct_size are checked before other members are
// read, and title, format and entries before they are followed. A spec that fails here gets no
// record, just a counter.
bool valid_spec(const PSXResidentSpec* s) {
    if (!s || s->struct_size < 72 || !s->title || !*s->title || !s->format || !*s->format || !s->entries ||
        s->entry_count == 0 || s->strict > 1)
        return false;
    // The format begins the cache file's name, hence the narrow alphabet. The cast is needed
    // because isalnum is undefined for negative char values.
    for (const char* c = s->format; *c; c++)
        if (!std::isalnum(static_cast<unsigned char>(*c)) && *c != '_' && *c != '-' && *c != '.') return false;
    // The title becomes one folder name in cache_path. Without dots, slashes, colons or
    // backslashes it can't add path levels or step up to a parent.
    if (std::strpbrk(s->title, "./:\\")) return false;
    for (uint32_t i = 0; i < s->entry_count; i++) {
        const PSXResidentEntry& e = s->entries[i];
        // A hash is optional, but one that is given must have 64 characters, the length of a
        // SHA-256 in hex.
        if (!e.path || !*e.path || (e.expected_sha256 && std::strlen(e.expected_sha256) != 64)) return false;
    }
    return true;
}

// Hashes everything that decides a pack's contents into the key that names the cache file and is
// handed to load and publish. A new input that affects the result must be added here, or an old
// pack would still match.
void pack_key(const PSXResidentSpec& s, const std::string& fingerprint, uint8_t key[32]) {
    std::string text;
    // The closing zero byte keeps neighbouring texts apart: without it, ab followed by c would
    // hash the same as a followed by bc.
    auto add = [&](const std::string& t) { text += t, text += '\0'; };
    add(kMagic);
    add(fingerprint);
    add(s.title);
    add(s.format);
    add(std::to_string(s.strict) + "/" + std::to_string(s.max_file_bytes));
    for (uint32_t i = 0; i < s.entry_count; i++) {
        add(s.entries[i].path);
        add(std::to_string(s.entries[i].expected_size));
        add(s.entries[i].expected_sha256 ? s.entries[i].expected_sha256 : "");
    }
    psx_sha256_compute(text.data(), text.size(), key);
}

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// PSX_RESIDENT_CACHE/<title>; else the per-user cache folder (LOCALAPPDATA, or on this platform
// XDG_CACHE_HOME, else ~/.cache) with <title>/seamless.
fs::path cache_path(const PSXResidentSpec& s, const uint8_t key[32]) {
    fs::path dir;
    if (const std::string c = env("PSX_RESIDENT_CACHE"); !c.empty()) {
        dir = fs::path(c) / s.title;
    } else {
        std::string base = env("LOCALAPPDATA");
        if (base.empty()) base = env("XDG_CACHE_HOME");
        if (base.empty() && !env("HOME").empty()) base = env("HOME") + "/.cache";
        if (base.empty()) throw std::runtime_error("no cache directory");
        dir = fs::path(base) / s.title / "seamless";
    }
    // The name carries the first 16 key bytes, 32 hex digits. load is given the full 32-byte key,
    // so it isn't limited to what the name shows.
    const std::string hex = hex_bytes(std::string_view(reinterpret_cast<const char*>(key), 16));
    return dir / (std::string(s.format) + "-" + hex + ".pack");
}

// Every entry still lies where the loaded pack says.
bool files_in_place(const PSXResidentSpec& s, const PSXResidentPack& pack) {
    for (uint32_t i = 0; i < s.entry_count; i++) {
        uint32_t lba = 0, size = 0;
        if (!psx_mod_disc_file_extent(s.entries[i].path, &lba, &size) || lba != pack.files[i].lba ||
            size != pack.files[i].size)
            return false;
    }
    return true;
}

// Turns a null result into an exception, so prepare has one failure path. The error text also
// stays in the caller's string, which the handlers there prefer to the exception's own text.
std::unique_ptr<PSXResidentPack> build_or_throw(const PSXResidentSpec& s, std::string& error) {
    auto pack = build(s, error);
    if (!pack) throw std::runtime_error(error);
    return pack;
}

const PSXResidentPack::FileRec* file_at(const PSXResidentPack* pack, uint32_t index) {
    return pack && index < pack->files.size() ? &pack->files[index] : nullptr;
}

// All or nothing: a text of 10 characters needs 11 bytes for its terminator, and with less room
// dst is left untouched and the result is false.
bool copy_out(const std::string& text, char* dst, uint32_t dst_size) {
    if (!dst || text.size() >= dst_size) return false;
    std::memcpy(dst, text.c_str(), text.size() + 1);
    return true;
}

// Callback for the read in psx_mod_resident_cd_read. The context tuple holds guest address, byte
// count, sector and data in that order, and both places must agree on it since the cast checks
// nothing.
int resident_cd_copy(void* context) {
    if (psx_mod_host_output_scope()) return 0;
    const auto* c = static_cast<const std::tuple<uint32_t, uint32_t, uint32_t, const uint8_t*>*>(context);
    return dma_host_cdrom_write(std::get<0>(*c), std::get<3>(*c), std::get<1>(*c), int32_t(std::get<2>(*c)));
}

}  // namespace

// Best effort: errors from opening the folder and from deleting are dropped. The pack in use is
// skipped and not counted, so keep = 3 leaves up to four matching files, that one included.
void prune(const fs::path& pack_path, const std::string& format, uint32_t keep) {
    std::error_code ec;
    std::vector<std::pair<fs::file_time_type, fs::path>> found;
    fs::directory_iterator it(pack_path.parent_path(), ec);
    if (ec) return;
    for (const auto& entry : it) {
        const fs::path& p = entry.path();
        const std::string name = p.filename().string();
        if (p == pack_path || name.rfind(format + "-", 0) != 0 || p.extension() != ".pack") continue;
        std::error_code tec;
        auto t = fs::last_write_time(p, tec);
        // A file whose time can't be read gets the oldest possible time, so it sorts last and is
        // among the first to go.
        found.emplace_back(tec ? fs::file_time_type::min() : t, p);
    }
    if (found.size() <= keep) return;
    // Newest first, so that everything from index keep onward is the oldest part and gets deleted.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t i = keep; i < found.size(); i++) fs::remove(found[i].second, ec);
}

void json_string(std::string& out, const char* value) {
    out += '"';
    for (const char* p = value ? value : ""; *p; p++) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out += '\\', out += char(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    out += '"';
}

// Destroys the packs, so pointers from earlier prepares dangle afterwards, and it must not run
// during a prepare, which holds a record pointer outside the lock. Old event slots stay filled,
// but a total of 0 makes the reader skip them.
void reset_for_tests() {
    {
        std::lock_guard<std::mutex> g(records().lock);
        records().list.clear();
    }
    events().total = 0;
}

}  // namespace AmbertideV4::resident

using namespace AmbertideV4;
using namespace AmbertideV4::resident;

extern "C" {

// Returns a pack owned by its record, or null on failure. Preparing the same title and format
// again frees the earlier pack, even if the new attempt then fails, so callers must drop old
// pointers first.
const PSXResidentPack* psx_resident_prepare(const PSXResidentSpec* spec) {
    if (!valid_spec(spec)) {
        psx_mod_counter_add("resident.invalid_spec", 1);
        return nullptr;
    }
    const PSXResidentSpec& s = *spec;
    // Lives until the function returns, so the extent checks and the build all run inside one
    // session.
    ModDiscReadSession session;
    Record* rec = nullptr;
    {
        std::lock_guard<std::mutex> g(records().lock);
        for (Record& r : records().list)
            if (r.title == s.title && r.format == s.format) rec = &r;
        if (!rec) {
            records().list.emplace_back();
            rec = &records().list.back();
            rec->title = s.title, rec->format = s.format;
        }
        // The old pack goes before the new one is made, so the two don't occupy memory together.
        // Until the end of the build, the status text shows this record with its former state and
        // no files.
        rec->pack.reset();
        rec->error.clear();
        rec->path.clear();
    }
    const auto started = std::chrono::steady_clock::now();
    std::unique_ptr<PSXResidentPack> pack;
    std::string state, error, path, memory_only;
    bool built = false;
    try {
        uint8_t key[32];
        const std::string fingerprint = mod_runtime_fingerprint();
        pack_key(s, fingerprint, key);
        // With no fingerprint, the key wouldn't tell one mod setup from another, so the cache is
        // neither read nor written.
        if (fingerprint.empty()) {
            pack = build_or_throw(s, error);
            built = true;
            state = "prepared (uncached: no mod plan)";
        } else {
            fs::path file;
            try {
                file = cache_path(s, key);
                path = file.string();
            } catch (const std::exception& e) {
                memory_only = e.what();
            }
            if (!memory_only.empty()) {
                pack = build_or_throw(s, error);
                built = true;
            } else {
                std::string why;
                auto loaded = load(file, key, s.entry_count, &why);
                // A pack can load correctly and still be stale when a file has a new position or
                // size on the disc. Setting why sends it down the same rebuild path as a pack that
                // failed to load.
                if (loaded && !files_in_place(s, *loaded)) why = "its files moved on the disc";
                if (loaded && why.empty()) {
                    std::error_code ec;
                    // Touching the file marks it as recently used, since prune ranks by write
                    // time. A failure here just leaves the old time.
                    fs::last_write_time(file, fs::file_time_type::clock::now(), ec);
                    // A keep of 0 in the spec means the default of 3, not that nothing is kept.
                    prune(file, s.format, s.keep ? s.keep : 3);
                    psx_mod_counter_add("resident.verified", 1);
                    pack = std::move(loaded);
                    state = "verified";
                } else {
                    loaded.reset();
                    std::error_code ec;
                    // Tells a refused file from a plain cache miss, which is normal and isn't
                    // counted or printed. symlink_status looks at the link itself, so a dangling
                    // link counts as present.
                    if (fs::symlink_status(file, ec).type() != fs::file_type::not_found && !ec) {
                        psx_mod_counter_add("resident.cache_rejected", 1);
                        std::printf("ambertide: resident pack %s refused (%s); building it again\n", path.c_str(),
                                    why.c_str());
                    }
                    pack = build_or_throw(s, error);
                    built = true;
                    // The pack is already complete in memory, so a failed write must not fail the
                    // preparation. The inner handler notes the reason and the caller still gets
                    // the pack.
                    try {
                        publish(file, *pack, key);
                        prune(file, s.format, s.keep ? s.keep : 3);
                    } catch (const std::exception& e) {
                        memory_only = e.what();
                    }
                    state = "prepared";
                }
            }
        }
        if (built) {
            if (!memory_only.empty()) {
                // Replaces the state set earlier. This branch also covers the case where no cache
                // folder was found, so cache_write_failed counts that as well.
                state = "prepared (memory only: " + memory_only + ")";
                psx_mod_counter_add("resident.cache_write_failed", 1);
            }
            psx_mod_counter_add("resident.prepared", 1);
        }
    } catch (const std::exception& e) {
        pack.reset();
        state = "failed";
        if (error.empty()) error = e.what();
        psx_mod_counter_add("resident.prepare_failed", 1);
    } catch (...) {
        // Catches whatever isn't a std::exception, so that nothing thrown by the build or the
        // cache work escapes through this C interface.
        pack.reset();
        state = "failed";
        if (error.empty()) error = "resident pack could not be prepared";
        psx_mod_counter_add("resident.prepare_failed", 1);
    }
    // Nanoseconds divided by a million keep the fraction: 1,500,000 ns gives 1.5 ms. Cache checks
    // and pruning are included in the time.
    const double ms =
        double(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count()) /
        1000000.0;
    // The results are moved in under the lock in one go, so a status reader sees the old record or
    // the finished one. rec is still valid because the deque doesn't move its elements.
    std::lock_guard<std::mutex> g(records().lock);
    rec->state = state, rec->error = error, rec->path = path, rec->ms = ms;
    rec->pack = std::move(pack);
    return rec->pack.get();
}

uint32_t psx_resident_file_count(const PSXResidentPack* pack) { return pack ? uint32_t(pack->files.size()) : 0; }

// size and sector_bytes are optional and are written just when the file exists; on null they keep
// their former values. The returned bytes belong to the pack.
const uint8_t* psx_resident_file(const PSXResidentPack* pack, uint32_t index, uint32_t* size, uint32_t* sector_bytes) {
    const auto* f = file_at(pack, index);
    if (!f) return nullptr;
    if (size) *size = f->size;
    if (sector_bytes) *sector_bytes = f->sector_bytes;
    return pack->blob_data(f->blob);
}

// 0 stands for a null pack or an index out of range, so test the index against the file count
// where that matters.
uint32_t psx_resident_file_lba(const PSXResidentPack* pack, uint32_t index) {
    const auto* f = file_at(pack, index);
    return f ? f->lba : 0;
}

uint32_t psx_resident_file_stock(const PSXResidentPack* pack, uint32_t index) {
    const auto* f = file_at(pack, index);
    return f ? f->stock : 0;
}

uint32_t psx_resident_modified_files(const PSXResidentPack* pack) { return pack ? pack->modified_count : 0; }

// Finds the last file starting at or before lba and checks that the whole request lies inside it.
// With files at 100 and 200, sector 103 falls in the first at offset 3 * 2048 = 6144; if that file
// has 8192 sector bytes, 2048 bytes fit and 2049 give null.
const uint8_t* psx_resident_find_lba(const PSXResidentPack* pack, uint32_t lba, uint32_t bytes, uint32_t* file) {
    if (!pack || pack->files.empty()) return nullptr;
    const auto& idx = pack->lba_index;
    // The binary search needs lba_index ordered by the start sector of the files it refers to.
    auto it =
        std::upper_bound(idx.begin(), idx.end(), lba, [&](uint32_t v, uint32_t i) { return v < pack->files[i].lba; });
    if (it == idx.begin()) return nullptr;
    const uint32_t i = *--it;
    const auto& f = pack->files[i];
    const uint64_t offset = uint64_t(lba - f.lba) * 2048;
    // The first test must come before the subtraction, which is unsigned and would otherwise wrap
    // to a huge remainder. The offset is 64-bit for a similar reason: a distant sector times 2048
    // can exceed 32 bits.
    if (offset > f.sector_bytes || f.sector_bytes - offset < bytes) return nullptr;
    if (file) *file = i;
    return pack->blob_data(f.blob) + offset;
}

uint32_t psx_resident_derived_count(const PSXResidentPack* pack) { return pack ? uint32_t(pack->derived.size()) : 0; }

// Gives one derived item with the file, kind and parameter it was recorded under. Each output is
// optional and stays unchanged when the index is out of range.
const uint8_t* psx_resident_derived(const PSXResidentPack* pack, uint32_t index, uint32_t* file, uint32_t* kind,
                                    PSXResidentParam* param, uint32_t* size) {
    if (!pack || index >= pack->derived.size()) return nullptr;
    const auto& d = pack->derived[index];
    if (file) *file = d.file;
    if (kind) *kind = d.kind;
    if (param) *param = d.param;
    if (size) *size = pack->blobs[d.blob].size;
    return pack->blob_data(d.blob);
}

// Feeds all ranges, in the order given, into one SHA-256 and compares the hex text exactly.
// Boundaries aren't hashed, so a range split in two gives the same digest, but swapped ranges
// generally don't. An empty list returns 0.
int psx_resident_guest_ranges_match(const PSXResidentGuestRange* ranges, uint32_t count, const char* expected) {
    if (count == 0 || !ranges || !expected) return 0;
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    uint8_t chunk[256];
    for (uint32_t r = 0; r < count; r++) {
        // end is exclusive: 0x80010000 to 0x80010300 is 768 bytes, read in three chunks of 256. A
        // reversed range fails the whole check, while one with start equal to end adds nothing.
        if (ranges[r].end < ranges[r].start) return 0;
        for (uint32_t a = ranges[r].start; a < ranges[r].end;) {
            const uint32_t n = std::min<uint32_t>(256, ranges[r].end - a);
            for (uint32_t i = 0; i < n; i++) chunk[i] = psx_mod_read_byte(a + i);
            psx_sha256_update(&ctx, chunk, n);
            a += n;
        }
    }
    uint8_t d[32];
    psx_sha256_final(&ctx, d);
    return hex_bytes(std::string_view(reinterpret_cast<const char*>(d), 32)) == expected;
}

// Expects a single writing thread: total is loaded and later stored, not incremented atomically,
// so two writers could take the same slot. The result is served as passed in, though the slot
// keeps just 0 or 1.
uint32_t psx_resident_record(const char* op, int32_t file, uint32_t lba, uint32_t bytes, uint32_t served) {
    Events& ev = events();
    const uint64_t n = ev.total.load(std::memory_order_relaxed);
    ResidentEvent& e = ev.slots[n % kEvents];
    e.seq.store(n, std::memory_order_relaxed);
    e.frame.store(psx_video_timing_frame_count(), std::memory_order_relaxed);
    e.cycle.store(psx_get_cycle_count(), std::memory_order_relaxed);
    e.op.store(op && *op ? op : "?", std::memory_order_relaxed);
    e.file.store(file, std::memory_order_relaxed);
    e.lba.store(lba, std::memory_order_relaxed);
    e.bytes.store(bytes, std::memory_order_relaxed);
    e.served.store(served ? 1 : 0, std::memory_order_relaxed);
    // Stored last with release order, so a reader that acquires the new total also sees the slot
    // filled before it.
    ev.total.store(n + 1, std::memory_order_release);
    return served;
}

// Walks back from the newest event and stops at max_entries matches, so a small limit keeps the
// most recent ones. Both frame bounds are inclusive, and the result is 0 when the text doesn't
// fit.
int psx_resident_events_json(char* dst, uint32_t dst_size, uint64_t frame_lo, uint64_t frame_hi, uint32_t max_entries) {
    Events& ev = events();
    const uint64_t total = ev.total.load(std::memory_order_acquire);
    std::vector<uint64_t> picked;
    // Limits the walk to slots that hold events. With a total of 8195 it visits 8192 of them,
    // starting at slot 8194 % 8192 = 2; k stays below total, so the subtraction can't wrap.
    const uint64_t span = std::min<uint64_t>(total, kEvents);
    for (uint64_t k = 0; k < span && picked.size() < max_entries; k++) {
        const uint64_t frame = ev.slots[(total - 1 - k) % kEvents].frame.load(std::memory_order_relaxed);
        if (frame >= frame_lo && frame <= frame_hi) picked.push_back((total - 1 - k) % kEvents);
    }
    char buf[160];
    std::snprintf(buf, sizeof buf, "{\"total\":%llu,\"capacity\":%u,\"entries\":[", (unsigned long long)total, kEvents);
    std::string text = buf;
    // The picks are newest first, so walking them backwards writes the oldest first. k reaches 0
    // on the last entry, which therefore gets no comma.
    for (size_t k = picked.size(); k-- > 0;) {
        const ResidentEvent& e = ev.slots[picked[k]];
        text += "{\"seq\":" + std::to_string(e.seq.load(std::memory_order_relaxed)) +
                ",\"frame\":" + std::to_string(e.frame.load(std::memory_order_relaxed)) +
                ",\"cycle\":" + std::to_string(e.cycle.load(std::memory_order_relaxed)) + ",\"op\":";
        json_string(text, e.op.load(std::memory_order_relaxed));
        std::snprintf(buf, sizeof buf, ",\"file\":%d,\"lba\":%u,\"bytes\":%u,\"served\":%u}%s",
                      e.file.load(std::memory_order_relaxed), e.lba.load(std::memory_order_relaxed),
                      e.bytes.load(std::memory_order_relaxed), e.served.load(std::memory_order_relaxed), k ? "," : "");
        text += buf;
    }
    text += "]}";
    return copy_out(text, dst, dst_size);
}

// The lock is held while the text is built because the pack counts are read through a pointer that
// a prepare may free. A record without a pack reports zeros for them.
int psx_resident_status_json(char* dst, uint32_t dst_size) {
    std::string text = "[";
    {
        std::lock_guard<std::mutex> g(records().lock);
        bool first = true;
        for (const Record& r : records().list) {
            if (!first) text += ",";
            first = false;
            text += "{\"title\":";
            json_string(text, r.title.c_str());
            text += ",\"format\":";
            json_string(text, r.format.c_str());
            text += ",\"state\":";
            json_string(text, r.state.c_str());
            text += ",\"error\":";
            json_string(text, r.error.c_str());
            text += ",\"path\":";
            json_string(text, r.path.c_str());
            const PSXResidentPack* p = r.pack.get();
            char buf[256];
            std::snprintf(buf, sizeof buf,
                          ",\"files\":%u,\"modified\":%u,\"derived\":%u,\"blobs\":%u,\"bytes\":%llu,\"ms\":%.1f}",
                          p ? unsigned(p->files.size()) : 0u, p ? p->modified_count : 0u,
                          p ? unsigned(p->derived.size()) : 0u, p ? unsigned(p->blobs.size()) : 0u,
                          p ? (unsigned long long)p->area_size() : 0ull, r.ms);
            text += buf;
        }
    }
    text += "]";
    return copy_out(text, dst, dst_size);
}

int psx_mod_resident_cd_read(uint32_t guest_address, const uint8_t* data, uint32_t lba, uint32_t sector_count) {
    // 2097151 is the largest count whose byte size fits in 32 bits: times 2048 it is 4294965248,
    // and one sector more would wrap to 0. The guest address must be a multiple of 4.
    if (psx_mod_host_output_scope() || sector_count == 0 || sector_count > 2097151 || !data || guest_address % 4 != 0)
        return 0;
    // The context lives on this stack frame, so its address is good just until this function
    // returns.
    std::tuple<uint32_t, uint32_t, uint32_t, const uint8_t*> context{guest_address, sector_count * 2048, lba, data};
    // The third argument points at the last sector of the data, so data must cover all
    // sector_count * 2048 bytes.
    return cdrom_resident_complete_read(lba, sector_count, data + size_t(sector_count - 1) * 2048, resident_cd_copy,
                                        &context);
}

int psx_mod_resident_cd_sector(uint32_t lba, const uint8_t* sector) {
    if (psx_mod_host_output_scope()) return 0;
    return cdrom_resident_feed_sector(lba, sector);
}

}  // extern "C"
