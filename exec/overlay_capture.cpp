// Code capture (see overlay_capture.h). The loaded-region table and the live bitmaps belong to
// the emulation thread; snapshots copy them, so the writers never touch live evidence. Commits are
// serialised by the commit lock (history name, history file, latest file), the addendum and its
// settings by the history lock, taken after the commit lock is released.
#include "exec/overlay_capture.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

#include "core/crc32.h"
#include "core/dirty_ram.h"
#include "core/dma.h"
#include "core/exe_text_bounds.h"
#include "core/game_phase.h"
#include "core/memory.h"
#include "core/psx_ram_geometry.h"
#include "exec/overlay_loader.h"

namespace {

// Bounds the region table. When it is full, a load at a new address is ignored, while one at an
// address already listed still updates its entry.
constexpr size_t kMaxRegions = 4096;
// Counts snapshots held, both waiting and being written or retried. Each one carries a full copy
// of RAM, so at 2 MiB of RAM 64 of them take 128 MiB before the bitmaps are added.
constexpr unsigned kQueueCap = 64;
// Longest path overlay_capture_set_path accepts. The fixed name buffers in write_and_commit rely
// on it: 767 bytes plus two numbers of up to 20 digits, the dots and ".tmp" come to 813, inside
// the 900 there. Raise it only together with those buffers.
constexpr size_t kPathMax = 767;
constexpr uint32_t kPageWords = 64;  // page bitmap words over 8 MiB

// Last bytes loaded at one exact start address. bytes holds len bytes, and entries with different
// starts may overlap.
struct LoadedRegion {
    uint32_t addr, len;
    std::vector<uint8_t> bytes;
};

// held rises on enqueue and falls when the writer deletes a snapshot, after a good commit or on
// giving up. A snapshot put back for a retry stays counted.
struct Counters {
    unsigned enqueued = 0, held = 0, most_held = 0, committed_at_cap = 0, commit_at_cap_failed = 0,
             writer_failed = 0, dropped = 0, given_up = 0;
};

// last_sig means something only once appended is true. The sequence numbers addendum records
// within one session string.
struct History {
    bool enabled = false;
    std::string immutable_dir, game_id = "UNKNOWN", session;
    uint32_t sequence = 0;
    uint64_t last_sig = 0;
    bool appended = false;
};

struct Capture {
    // recording is the on/off switch. active turns true at the first load recorded after the game
    // has started, and until then there is nothing to preserve or write.
    bool recording = false, active = false;
    std::string path = "overlay_captures.json";
    std::vector<LoadedRegion> regions;
    std::mutex commit_lock;
    // Highest snapshot sequence that has become the file at path. It stops an older snapshot that
    // commits late from replacing newer evidence.
    uint64_t latest_seq = 0;
    std::mutex history_lock;
    History history;
    std::mutex preserve_lock;
    std::condition_variable preserve_cv;
    std::deque<CaptureSnapshot*> queue;
    std::thread writer;
    bool stop = false;
    // Failures in a row over all snapshots, cleared by any success. After stop it ends the retries
    // for the whole queue, not just for one snapshot.
    unsigned writer_fail_run = 0;
    Counters counts;
    bool loss_printed = false, giveup_printed = false;
};

Capture& C() {
    static Capture* c = new Capture;  // the writer may outlive static destruction order
    return *c;
}
// Numbers evidence when it is gathered, not when it reaches the disk, so the order of capture
// decides which file counts as the latest.
std::atomic<uint64_t> s_sequence{0};

uint32_t ram_size() { return psx_ram_size(); }
uint32_t ram_pages() { return ram_size() >> 12; }
// Bit n of a bitmap of 32-bit words: n = 37 reads bit 5 of map[1].
bool bit(const uint32_t* map, uint32_t n) { return (map[n >> 5] >> (n & 31)) & 1u; }

// ---- snapshot files ------------------------------------------------------------------------

const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Turns three bytes into four characters and pads the tail with '=', so 4 bytes give 8 characters.
// The top index needs no mask because v never exceeds 24 bits.
void put_b64(std::string& o, const uint8_t* p, size_t n) {
    o.reserve(o.size() + (n + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
        o += kB64[v >> 18], o += kB64[(v >> 12) & 63], o += kB64[(v >> 6) & 63], o += kB64[v & 63];
    }
    if (n - i == 1) {
        const uint32_t v = uint32_t(p[i]) << 16;
        o += kB64[v >> 18], o += kB64[(v >> 12) & 63], o += "==";
    } else if (n - i == 2) {
        const uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8;
        o += kB64[v >> 18], o += kB64[(v >> 12) & 63], o += kB64[(v >> 6) & 63], o += '=';
    }
}

// The caller keeps first across a list. It is cleared here so that later addresses get the
// separating comma.
void put_addr(std::string& o, uint32_t a, bool& first) {
    char b[16];
    std::snprintf(b, sizeof b, "%s\"0x%08X\"", first ? "" : ", ", a);
    o += b;
    first = false;
}

// The views a file is written from: a snapshot's copies or the live bitmaps.
struct Evidence {
    const uint8_t* ram;
    // dispatch and exec have one bit per 4-byte RAM word, in 65536 map words for 8 MiB. segs is
    // three such planes in a row, for kuseg, kseg0 and kseg1. pages has one bit per 4 KiB page.
    // The struct owns nothing, so the memory behind it must outlive the write.
    const uint32_t *dispatch, *segs, *exec, *pages;
};

// Writes pages [first_page, end_page) as one JSON object. Pages 16 to 17 give start 0x10000, end
// 0x12000 and size 0x2004, which includes the four guard bytes that follow the window. A window
// that ends at the end of RAM has no guard, as there is nothing left to read.
void put_window(std::string& o, const Evidence& e, uint32_t first_page, uint32_t end_page) {
    const uint32_t start = first_page << 12, end = end_page << 12;
    const uint32_t guard = uint64_t(end) + 4 <= ram_size() ? 4 : 0;
    const uint32_t size = end - start + guard;
    char line[160];
    o += "  {\n    \"schema\": \"ambertide overlay capture v3\",\n";
    std::snprintf(line, sizeof line, "    \"load_addr\": \"0x%08X\",\n    \"size\": %u,\n    \"guard_bytes\": %u,\n",
                  (start & psx_ram_mask() & 0x7FFFFFu) | 0x80000000u, size, guard);
    o += line;
    o += "    \"bytes_b64\": \"";
    put_b64(o, e.ram + start, size);
    o += "\",\n";
    // Lists the addresses in the window whose bit is set in map and, when plane is given, in plane
    // too. Word 0x4000 is offset 0x10000 and prints as 0x80010000 with kseg set; otherwise seg_or
    // supplies the segment bits. The guard bytes are outside the scan.
    auto list = [&](const char* key, const uint32_t* map, const uint32_t* plane, uint32_t seg_or, bool kseg) {
        o += key;
        o += "[";
        bool first = true;
        for (uint32_t w = start >> 2; w < end >> 2; ++w)
            if (bit(map, w) && (!plane || bit(plane, w))) put_addr(o, (w << 2) | (kseg ? 0x80000000u : seg_or), first);
        o += "]";
    };
    list("    \"executed_pcs\": ", e.exec, nullptr, 0, true);
    o += ",\n";
    list("    \"dispatch_entry_pcs\": ", e.dispatch, nullptr, 0, true);
    o += ",\n    \"dispatch_entry_segments\": {";
    // An entry reached through more than one segment appears in each matching list, with that
    // segment's address.
    list("\"kuseg\": ", e.dispatch, e.segs, 0, false);
    list(", \"kseg0\": ", e.dispatch, e.segs + 65536, 0x80000000u, false);
    list(", \"kseg1\": ", e.dispatch, e.segs + 2 * 65536, 0xA0000000u, false);
    o += "},\n    \"function_entry_pcs\": [],\n";
    list("    \"seeds\": ", e.dispatch, nullptr, 0, true);
    o += "\n  }";
}

// A page is 1024 words, which is 32 bitmap words, hence the shift by 5. A dispatch mark alone is
// enough here, whereas select_pages looks at executed marks only.
bool window_has_evidence(const Evidence& e, uint32_t first_page, uint32_t end_page) {
    for (uint32_t w = first_page << 5; w < end_page << 5; ++w)
        if (e.exec[w] || e.dispatch[w]) return true;
    return false;
}

// Joins neighbouring selected pages into windows and writes those with evidence as a JSON array.
// With nothing selected the text is still a valid, empty array.
std::string capture_text(const Evidence& e) {
    std::string o = "[\n";
    bool any = false;
    const uint32_t floor_page = exe_text_floor() >> 12;
    const uint32_t n = ram_pages();
    // A window never crosses page 16 (0x10000) or the text floor page. With the floor at page 32,
    // selected pages 14 to 17 become two windows, 14 to 15 and 16 to 17.
    auto region_of = [&](uint32_t p) { return p < 16 ? 0 : p < floor_page ? 1 : 2; };
    for (uint32_t p = 0; p < n;) {
        if (!bit(e.pages, p)) {
            ++p;
            continue;
        }
        uint32_t q = p + 1;
        while (q < n && bit(e.pages, q) && region_of(q) == region_of(p)) ++q;
        if (window_has_evidence(e, p, q)) {
            if (any) o += ",\n";
            put_window(o, e, p, q);
            any = true;
        }
        p = q;
    }
    o += "\n]\n";
    return o;
}

// False with the failing stage's name in *stage (when given) and errno as the failure left it.
bool write_synced(const std::string& path, const char* data, size_t n, const char** stage = nullptr) {
    auto failed = [&](const char* what) {
        if (stage) *stage = what;
        return false;
    };
    // O_NOFOLLOW makes the open fail if the last path component is a symbolic link, rather than
    // writing through it.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return failed("create the history temp file");
    for (size_t done = 0; done < n;) {
        const ssize_t w = write(fd, data + done, n - done);
        // An interrupted write stored nothing, so it is repeated from the same offset. A short
        // write simply advances done.
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            // A write that returns 0 sets no errno, so ENOSPC stands in for it. The value is kept
            // across close, which may overwrite errno before the caller reports it.
            const int e = w < 0 ? errno : ENOSPC;
            close(fd);
            errno = e;
            return failed("write the history temp file");
        }
        done += size_t(w);
    }
    // The data must be on disk before the caller renames the file, or a crash could leave the
    // final name on an empty or partial file.
    if (fsync(fd) != 0) {
        const int e = errno;
        close(fd);
        errno = e;
        return failed("flush the history temp file");
    }
    return close(fd) == 0 || failed("close the history temp file");
}

// *opened lets the caller tell a file that cannot be opened from one that fails while being read.
// After a read error, out holds the part read so far.
bool read_file(const std::string& path, std::string& out, bool* opened = nullptr) {
    FILE* f = std::fopen(path.c_str(), "rbe");
    if (opened) *opened = f != nullptr;
    if (!f) return false;
    out.clear();
    char block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) out.append(block, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// "saves/cap.json" gives "saves", and a bare "cap.json" gives ".".
std::string folder_of(const std::string& path) {
    const size_t k = path.find_last_of("/\\");
    return k == std::string::npos ? "." : path.substr(0, std::min<size_t>(k, 511));
}

// A rename is durable only once its directory is flushed. Failure is ignored, because the rename
// has already taken effect for every reader.
void sync_folder(const std::string& path) {
    const int fd = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// rename replaces the target in one step, so readers see the old file or the new one, never a
// mixture. It works only within one file system, which is why the callers build the temporary name
// from the target's own path.
bool move_into_place(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) return false;
    sync_folder(to);
    return true;
}

// FNV-1a style hash: xor the byte, then multiply. Stored files are named by this value, so
// changing either constant would give unchanged content a new name.
uint64_t capture_file_sig(const std::string& bytes) {
    uint64_t h = 0x14650FB0739D0383ull;
    for (unsigned char c : bytes) h = (h ^ c) * 0x100000001B3ull;
    return h;
}

// Copies src to dst through dst's temporary; "" or the failing stage's description.
std::string capture_copy_file(const std::string& src, const std::string& dst, const std::string& tmp) {
    std::string bytes;
    // errno is formatted before the temporary is removed, since remove may change it.
    auto fail = [&](const char* stage) {
        char d[256];
        std::snprintf(d, sizeof d, "%s: errno %d (%s), Windows error %lu", stage, errno, std::strerror(errno), 0ul);
        std::remove(tmp.c_str());
        return std::string(d);
    };
    bool opened = false;
    if (!read_file(src, bytes, &opened)) return fail(opened ? "read the snapshot to copy it" : "open the snapshot to copy it");
    const char* stage = "";
    if (!write_synced(tmp, bytes.data(), bytes.size(), &stage)) return fail(stage);
    if (!move_into_place(tmp, dst)) {
        char d[160];
        std::snprintf(d, sizeof d, "rename the history temp file into place: Windows error %d", errno);
        std::remove(tmp.c_str());
        return d;
    }
    return "";
}

std::string json_string(const std::string& s) {
    std::string o = "\"";
    for (unsigned char c : s) {
        if (c < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04X", c);
            o += b;
        } else {
            if (c == '"' || c == '\\') o += '\\';
            o += char(c);
        }
    }
    return o + "\"";
}

// The JSON without whitespace outside string literals; false when it ends inside a string.
bool json_compact(const std::string& in, std::string& out) {
    out.clear();
    bool in_str = false, esc = false;
    for (char c : in) {
        if (in_str) {
            out += c;
            // Tracks a backslash so that an escaped quote does not end the string and expose the
            // spaces after it to removal.
            if (esc) esc = false;
            else if (c == '\\') esc = true;
            else if (c == '"') in_str = false;
        } else if (c == '"') {
            in_str = true;
            out += c;
        } else if (!std::isspace(static_cast<unsigned char>(c))) {
            out += c;
        }
    }
    return !in_str;
}

// `path` is the capture path the commit used (read under the commit lock).
void append_history(const std::string& path, const std::string& history_file, uint64_t sig, const char* reason) {
    // Adds one line to the addendum beside the capture file. Normally the line names a private
    // copy of the stored snapshot; without an immutable folder, or when that copy fails, it
    // carries the whole capture inline. Trouble here is printed but does not change the result of
    // the commit, whose history file is already stored.
    Capture& c = C();
    std::lock_guard<std::mutex> hold(c.history_lock);
    History& h = c.history;
    // Compares with the last recorded signature only: content A, A, B, A gives three lines.
    if (!h.enabled || (h.appended && sig == h.last_sig)) return;
    // Taken before any writing, so a failed append uses up its number and leaves a gap.
    ++h.sequence;
    const std::string addendum = folder_of(path) + "/overlay_captures.addendum.jsonl";
    char head[512];
    // Builds the record up to the colon after its last key; the caller adds the value and the
    // closing brace. The strings go in unescaped, which is why the game id is reduced to plain
    // characters beforehand and reason must be plain text too.
    auto head_for = [&](int version) {
        std::snprintf(head, sizeof head,
                      "{\"schema\":\"ambertide overlay capture addendum v%d\",\"game\":\"%s\",\"session\":\"%s\",\"sequence\":%u,"
                      "\"reason\":\"%s\",\"fnv64\":\"%016llX\",\"%s\":",
                      version, h.game_id.c_str(), h.session.c_str(), h.sequence, reason, (unsigned long long)sig,
                      version == 2 ? "snapshot" : "captures");
        return std::string(head);
    };
    std::string line;
    bool copy_failed = false;
    if (!h.immutable_dir.empty()) {
        char name[1200];
        std::snprintf(name, sizeof name, "%s/%s_%s_%04u_%016llX.json", h.immutable_dir.c_str(), h.game_id.c_str(),
                      h.session.c_str(), h.sequence, (unsigned long long)sig);
        char tmp[1300];
        std::snprintf(tmp, sizeof tmp, "%s.tmp-p%d", name, int(getpid()));
        if (capture_copy_file(history_file, name, tmp).empty()) {
            line = head_for(2) + json_string(name) + "}\n";
        } else {
            std::printf("ambertide: failed to persist overlay capture snapshot %s\n", name);
            copy_failed = true;
        }
    }
    bool ok = true;
    if (line.empty()) {
        std::string text, compact;
        // A file that cannot be read, or that ends inside a string, clears ok, so the line built
        // next is not written.
        ok = read_file(history_file, text) && json_compact(text, compact);
        line = head_for(1) + compact + "}\n";
    }
    if (ok) {
        std::string old;
        const bool had = read_file(addendum, old);
        FILE* f = std::fopen(addendum.c_str(), "abe");
        ok = f != nullptr;
        if (f) {
            // If an earlier append was cut off, the file lacks its final newline. Adding it first
            // keeps the new record on a line of its own.
            if (had && !old.empty() && old.back() != '\n') ok = std::fputc('\n', f) != EOF;
            ok = ok && std::fwrite(line.data(), 1, line.size(), f) == line.size() && std::fflush(f) == 0 && fsync(fileno(f)) == 0;
            // fclose comes first in the condition so the file is closed even when an earlier step
            // failed.
            ok = std::fclose(f) == 0 && ok;
        }
    }
    if (!ok) {
        std::printf("ambertide: failed to append overlay capture history %s\n", addendum.c_str());
        return;
    }
    // A version 1 line after a failed copy leaves the signature, so the copy is tried again.
    if (!copy_failed) {
        h.last_sig = sig;
        h.appended = true;
    }
}

// Commits evidence in a fixed order: a synced temporary, a file in the history folder named by
// content, the latest file at path, then the addendum. Returns the content signature, or 0 when
// the evidence did not reach the history folder, which tells the caller to retry or count a loss.
uint64_t write_and_commit(const Evidence& e, uint64_t sequence, const char* reason) {
    Capture& c = C();
    std::string path;
    {
        // The whole commit works on this copy of the path, so a change of path meanwhile cannot
        // split it over two places. Building the text happens outside the lock, so other commits
        // are not held up by it.
        std::lock_guard<std::mutex> hold(c.commit_lock);
        path = c.path;
    }
    char tmp_name[900];
    // Process id and sequence keep concurrent commits apart. A retry of the same snapshot reuses
    // the name and truncates what was there.
    std::snprintf(tmp_name, sizeof tmp_name, "%s.%lu.%llu.tmp", path.c_str(), (unsigned long)getpid(), (unsigned long long)sequence);
    const std::string tmp = tmp_name;
    const std::string text = capture_text(e);
    if (!write_synced(tmp, text.data(), text.size())) return 0;
    const uint64_t sig = capture_file_sig(text);
    // 0 is the failure value, so content that hashes to it cannot be reported as stored.
    if (!sig) {
        std::remove(tmp.c_str());
        return 0;
    }
    std::string history_file;
    bool history_ok = true;
    {
        std::lock_guard<std::mutex> hold(c.commit_lock);
        const std::string dir = path + ".d";
        mkdir(dir.c_str(), 0755);
        // Finds a home for the content. A free name is filled and an existing file with the same
        // bytes is reused. A file with different bytes is left alone and the next name is tried:
        // SIG.json, then SIG-1.json, then SIG-2.json.
        for (unsigned n = 0;; ++n) {
            char name[1000];
            if (n == 0) std::snprintf(name, sizeof name, "%s/%016llX.json", dir.c_str(), (unsigned long long)sig);
            else std::snprintf(name, sizeof name, "%s/%016llX-%u.json", dir.c_str(), (unsigned long long)sig, n);
            struct stat st;
            if (stat(name, &st) != 0) {
                history_file = name;
                char htmp[1100];
                std::snprintf(htmp, sizeof htmp, "%s.%lu.%llu.tmp", name, (unsigned long)getpid(), (unsigned long long)sequence);
                const std::string why = capture_copy_file(tmp, history_file, htmp);
                if (!why.empty()) {
                    std::fprintf(stderr, "ambertide: ERROR: additive capture history write failed: %s [%s]\n", name, why.c_str());
                    // The latest file is still updated below, but the commit returns 0 so that the
                    // preserve writer tries the snapshot again.
                    history_ok = false;
                }
                break;
            }
            std::string existing;
            if (read_file(name, existing) && existing == text) {
                history_file = name;
                break;
            }
        }
        // If snapshot 7 waits in the queue while a live commit numbered 8 finishes, 7 goes into
        // the history folder but leaves the latest file alone. The test is strict, so a retry with
        // the same sequence may still replace it.
        if (sequence < c.latest_seq) {
            std::remove(tmp.c_str());
        } else if (!move_into_place(tmp, path)) {
            // Not a failed commit: the evidence is already in the history folder, so the signature
            // is still returned. latest_seq stays as it was.
            std::fprintf(stderr, "ambertide: ERROR: latest capture write failed: %s [replace the latest file: Windows error %d]\n",
                         path.c_str(), errno);
            std::remove(tmp.c_str());
        } else {
            c.latest_seq = sequence;
        }
    }
    if (!history_ok) return 0;
    append_history(path, history_file, sig, reason);
    return sig;
}

// Points into the snapshot's vectors, so the snapshot must stay alive and unchanged while the
// result is in use.
Evidence evidence_of(const CaptureSnapshot& s) {
    return {s.ram.data(), s.dispatch_pcs.data(), s.dispatch_segs.data(), s.exec_pcs.data(), s.pages.data()};
}

// Pages of [first, end) of `exec` with any executed bit, into `pages`.
void select_pages(const uint32_t* exec, uint32_t first, uint32_t end, uint32_t* pages) {
    // Only sets bits, so the caller must pass a cleared page bitmap. One non-zero word out of a
    // page's 32 is enough to select it.
    for (uint32_t p = first; p < end; ++p)
        for (uint32_t w = p << 5; w < (p + 1) << 5; ++w)
            if (exec[w]) {
                pages[p >> 5] |= 1u << (p & 31);
                break;
            }
}

// The preserve path's synchronous write straight from live RAM and bitmaps.
uint64_t commit_live(uint32_t first_page, uint32_t end_page, const char* reason) {
    // Must run on the emulation thread, which owns the RAM and marks being read, and after the
    // caller has flushed the interpreter marks. It blocks that thread for the disk write but needs
    // no copy of RAM.
    uint32_t pages[kPageWords] = {};
    const DirtyRamMarks& m = *dirty_ram_marks();
    select_pages(m.g_dirty_ram_exec_pc_bitmap, first_page, end_page, pages);
    const Evidence e = {memory_get_ram_ptr(), m.g_dirty_ram_dispatch_pc_bitmap, m.g_dirty_ram_dispatch_seg_bitmap,
                        m.g_dirty_ram_exec_pc_bitmap, pages};
    return write_and_commit(e, ++s_sequence, reason);
}

// ---- preserve writer -------------------------------------------------------------------------

void sleep_ms(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
// Atomic because the writer loads it while another thread may be replacing it.
std::atomic<void (*)(unsigned)> s_retry_sleep{sleep_ms};

// Takes snapshots from the front of the queue and commits them one at a time, until a stop has
// been requested and the queue is empty.
void preserve_writer() {
    Capture& c = C();
    // The name keeps to the 15 bytes a thread name may have here.
    pthread_setname_np(pthread_self(), "overlay-preserv");
    // Writing evidence must not take time from the emulation thread.
    setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 10);
    std::unique_lock<std::mutex> lock(c.preserve_lock);
    for (;;) {
        c.preserve_cv.wait(lock, [&] { return c.stop || !c.queue.empty(); });
        // The wait ends with an empty queue only after a stop, so leaving here strands no
        // snapshot.
        if (c.queue.empty()) return;
        CaptureSnapshot* s = c.queue.front();
        c.queue.pop_front();
        // The disk work runs without the lock, so the emulation thread can go on queuing. The
        // snapshot is off the queue but still counted in held.
        lock.unlock();
        const uint64_t sig = overlay_capture_commit_snapshot(s, "preserve-outgoing");
        lock.lock();
        if (sig) {
            delete s;
            --c.counts.held;
            c.writer_fail_run = 0;
            continue;
        }
        ++s->queue_attempts;
        ++c.counts.writer_failed;
        ++c.writer_fail_run;
        // Before a stop, a failed snapshot is retried without limit. After it, a snapshot is kept
        // only while both it and the run of failures are at four or fewer, so a store that stays
        // unwritable cannot hold up shutdown for long: once the run passes four, each remaining
        // snapshot gets one try.
        if (!c.stop || (s->queue_attempts <= 4 && c.writer_fail_run <= 4)) {
            // Goes to the back, so one bad snapshot does not keep the others waiting.
            c.queue.push_back(s);
            // Waits 100, 200 and 300 ms after the first three failures, then 1000 ms after each
            // later one.
            const unsigned ms = s->queue_attempts >= 4 ? 1000 : s->queue_attempts * 100;
            lock.unlock();
            s_retry_sleep.load()(ms);
            lock.lock();
            continue;
        }
        ++c.counts.given_up;
        if (!c.giveup_printed) {
            c.giveup_printed = true;
            std::fprintf(stderr, "ambertide: ERROR: outgoing overlay snapshot could not be retained after shutdown retries (further ones "
                                 "are counted, not printed)\n");
        }
        delete s;
        --c.counts.held;
    }
}

// Caller holds the preserve lock.
bool writer_running_locked() {
    Capture& c = C();
    // A thread that has been joined is no longer joinable, so an enqueue after
    // overlay_capture_wait_pending starts a new writer. That writer blocks on the preserve lock
    // until the caller lets go.
    if (c.writer.joinable()) return true;
    c.stop = false;
    try {
        c.writer = std::thread(preserve_writer);
    } catch (...) {
        return false;
    }
    return true;
}

void start_writer() {
    Capture& c = C();
    std::lock_guard<std::mutex> hold(c.preserve_lock);
    writer_running_locked();
}

// Counts are kept under the preserve lock: the writer changes them and reports read them from
// other threads.
void bump(unsigned Counters::*field) {
    // Takes the preserve lock itself, so calling this with the lock held would deadlock.
    Capture& c = C();
    std::lock_guard<std::mutex> hold(c.preserve_lock);
    ++(c.counts.*field);
}

// Counts each loss but prints only the first, so a store that keeps failing does not flood the
// log.
void note_lost() {
    Capture& c = C();
    bump(&Counters::dropped);
    if (!c.loss_printed) {
        c.loss_printed = true;
        std::fprintf(stderr, "ambertide: ERROR: could not preserve outgoing overlay evidence; discarding stale epoch (further losses "
                             "are counted, not printed)\n");
    }
}

void hook_before(uint32_t addr, uint32_t len) { overlay_capture_before_dma(addr, len); }
// The DMA hook passes data before length; overlay_capture_on_dma takes them the other way round.
void hook_written(uint32_t addr, const uint8_t* data, uint32_t len) { overlay_capture_on_dma(addr, len, data); }

}  // namespace

// Copies RAM and the bitmaps so that another thread can write them while the game runs on. start
// and end are RAM offsets, with end exclusive. Returns null when memory runs out; otherwise the
// caller owns the snapshot.
CaptureSnapshot* overlay_capture_snapshot_create(uint32_t start, uint32_t end) {
    // Marks the interpreter still holds back must reach the bitmaps before they are copied, or the
    // snapshot would lack them.
    dirty_ram_flush_interp_marks();
    CaptureSnapshot* s = new (std::nothrow) CaptureSnapshot;
    if (!s) return nullptr;
    try {
        const uint8_t* ram = memory_get_ram_ptr();
        s->ram.assign(ram, ram + ram_size());
        const DirtyRamMarks& m = *dirty_ram_marks();
        s->dispatch_pcs.assign(m.g_dirty_ram_dispatch_pc_bitmap, m.g_dirty_ram_dispatch_pc_bitmap + 65536);
        s->dispatch_segs.assign(m.g_dirty_ram_dispatch_seg_bitmap, m.g_dirty_ram_dispatch_seg_bitmap + 3 * 65536);
        s->exec_pcs.assign(m.g_dirty_ram_exec_pc_bitmap, m.g_dirty_ram_exec_pc_bitmap + 65536);
        s->page_words = kPageWords;
        s->pages.assign(kPageWords, 0);
    } catch (const std::bad_alloc&) {
        delete s;
        return nullptr;
    }
    // Widens the range by one page on each side, within RAM. Offsets 0x10000 to 0x10800 lie in
    // page 16, so pages 15 to 17 are considered. The test on end keeps end - 1 from wrapping at 0.
    uint32_t first = start >> 12, last = end ? (end - 1) >> 12 : 0;
    first = first ? first - 1 : 0;
    last = std::min(last + 1, ram_pages() - 1);
    select_pages(s->exec_pcs.data(), first, last + 1, s->pages.data());
    s->sequence = ++s_sequence;
    return s;
}

// Does not free the snapshot. After a 0 it can be committed again with the same sequence, as the
// preserve writer does.
uint64_t overlay_capture_commit_snapshot(CaptureSnapshot* snap, const char* reason) {
    if (!snap) return 0;
    snap->signature = write_and_commit(evidence_of(*snap), snap->sequence, reason);
    return snap->signature;
}

// Takes ownership only when it returns true; on false the caller must still delete the snapshot.
// The cap is not checked here but in overlay_capture_before_dma.
bool overlay_capture_preserve_enqueue(CaptureSnapshot* snap) {
    Capture& c = C();
    std::lock_guard<std::mutex> hold(c.preserve_lock);
    if (!snap || !writer_running_locked()) return false;
    c.queue.push_back(snap);
    ++c.counts.enqueued;
    ++c.counts.held;
    c.counts.most_held = std::max(c.counts.most_held, c.counts.held);
    c.preserve_cv.notify_all();
    return true;
}

void overlay_capture_clear_evidence(void) { dirty_ram_forget_all_marks(); }

extern "C" {

int overlay_capture_set_path(const char* path) {
    Capture& c = C();
    // Null or empty selects the default name. A path that is too long is refused and the current
    // one stays.
    const std::string p = path && *path ? path : "overlay_captures.json";
    if (p.size() > kPathMax) {
        std::fprintf(stderr, "ambertide: overlay capture path is too long (%zu bytes)\n", p.size());
        return 0;
    }
    {
        // The writer thread reads the path during its commits, so it changes only under the commit
        // lock.
        std::lock_guard<std::mutex> hold(c.commit_lock);
        c.path = p;
    }
    // Success does not depend on this: if the thread cannot start now, the next enqueue tries
    // again.
    start_writer();
    return 1;
}

void overlay_capture_set_out_dir(const char* folder) {
    overlay_capture_set_path((std::string(folder ? folder : ".") + "/overlay_captures.json").c_str());
}
void overlay_capture_init(const char* folder) { overlay_capture_set_out_dir(folder); }

// Points into the live string, so it is good only until the path is set again or forgotten.
const char* overlay_capture_path(void) { return C().path.c_str(); }

void overlay_capture_set_enabled(int on) {
    C().recording = on != 0;
    // Starts from the installed hooks and changes just these two, so the others stay in place.
    DmaHooks h = *dma_hooks();
    h.capture_before_write = on ? hook_before : nullptr;
    h.capture_written = on ? hook_written : nullptr;
    dma_set_hooks(&h);
}

// Changes the settings and starts a new session string, but keeps the sequence and the last
// signature.
void overlay_capture_configure_history(int enabled, const char* immutable_dir, const char* game_id) {
    Capture& c = C();
    std::lock_guard<std::mutex> hold(c.history_lock);
    History& h = c.history;
    h.enabled = enabled != 0;
    // The cuts at 599 here and 63 below keep the file name that append_history builds inside its
    // 1200-byte buffer.
    h.immutable_dir = std::string(immutable_dir ? immutable_dir : "").substr(0, 599);
    std::string id = std::string(game_id ? game_id : "").substr(0, 63);
    // The id goes into file names and, unescaped, into JSON. "AB 12.3" becomes "AB_12_3".
    for (char& ch : id)
        if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '-') ch = '_';
    h.game_id = id.empty() ? "UNKNOWN" : id;
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
    // UTC time plus process id tells runs apart in a shared addendum, where the sequence starts
    // again from 1 in each process.
    h.session = std::string(stamp) + "-p" + std::to_string(getpid());
    if (h.enabled)
        std::printf("ambertide: durable overlay capture history enabled (%s/overlay_captures.addendum.jsonl%s%s)\n",
                    folder_of(c.path).c_str(), h.immutable_dir.empty() ? "" : "; immutable dir=", h.immutable_dir.c_str());
}

void overlay_capture_on_dma(uint32_t addr, uint32_t len, const uint8_t* bytes) {
    Capture& c = C();
    if (!c.recording || !len || !bytes) return;
    if (!fntrace_is_game_started()) return;
    c.active = true;
    for (LoadedRegion& r : c.regions) {
        if (r.addr != addr) continue;
        // A reload of identical bytes changes nothing, so the loader is not asked to look again.
        if (r.len == len && std::memcmp(r.bytes.data(), bytes, len) == 0) return;
        try {
            r.bytes.assign(bytes, bytes + len);
        } catch (const std::bad_alloc&) {
            return;
        }
        r.len = len;
        // Called after the entry holds the new bytes, so a region CRC taken from here on reflects
        // this load.
        overlay_loader_check_cache(addr, len);
        return;
    }
    if (c.regions.size() >= kMaxRegions) return;
    try {
        c.regions.push_back({addr, len, std::vector<uint8_t>(bytes, bytes + len)});
    } catch (const std::bad_alloc&) {
        return;
    }
    overlay_loader_check_cache(addr, len);
}

// Must run before the transfer overwrites RAM, while the outgoing code and its marks still belong
// together. If the target pages hold executed code, their evidence is queued or written at once,
// and then their marks are cleared.
void overlay_capture_before_dma(uint32_t addr, uint32_t len) {
    Capture& c = C();
    if (!c.recording || !c.active || !len) return;
    // Drops the segment bits: with a 2 MiB mask, 0x80010000 becomes offset 0x10000.
    const uint32_t off = addr & psx_ram_mask() & 0x7FFFFFu;
    if (off >= ram_size()) return;
    // The 64-bit sum cannot wrap for a huge len. In 2 MiB of RAM, offset 0x1FF000 with length
    // 0x2000 is cut at 0x200000.
    uint64_t end = uint64_t(off) + len;
    if (end > ram_size()) end = ram_size();
    const uint32_t first_page = off >> 12, end_page = uint32_t((end - 1) >> 12) + 1;
    // Without this flush, code the interpreter has just run could look unexecuted and be lost.
    dirty_ram_flush_interp_marks();
    bool executed = false;
    for (uint32_t w = first_page << 5; !executed && w < end_page << 5; ++w) executed = dirty_ram_marks()->g_dirty_ram_exec_pc_bitmap[w] != 0;
    if (!executed) return;
    bool at_cap;
    {
        std::lock_guard<std::mutex> hold(c.preserve_lock);
        at_cap = c.counts.held > kQueueCap - 1;
    }
    // With 64 snapshots already held, the evidence is written on this thread instead of making
    // another RAM copy. The game stalls for the write, but memory use stays bounded.
    if (at_cap) {
        if (commit_live(first_page ? first_page - 1 : 0, std::min(end_page + 1, ram_pages()), "preserve-sync-fallback")) {
            bump(&Counters::committed_at_cap);
        } else {
            bump(&Counters::commit_at_cap_failed);
            note_lost();
        }
    } else {
        CaptureSnapshot* s = overlay_capture_snapshot_create(off, uint32_t(end));
        if (!s || !overlay_capture_preserve_enqueue(s)) {
            // A refused snapshot still belongs to this function, and deleting null is harmless.
            // The live write is the last chance before the evidence counts as lost.
            delete s;
            if (!commit_live(first_page ? first_page - 1 : 0, std::min(end_page + 1, ram_pages()), "preserve-sync-fallback")) note_lost();
        }
    }
    // Runs even after a loss, since old marks would otherwise be credited to the incoming code.
    // Only the pages being overwritten are cleared, not the extra page on each side.
    dirty_ram_forget_pages(first_page, end_page);
}

int overlay_capture_write_json(void) {
    // Returns 0 both when no load was ever recorded and when the commit fails.
    if (!C().active) return 0;
    dirty_ram_flush_interp_marks();
    return commit_live(0, ram_pages(), "shutdown-or-manual") ? 1 : 0;
}

int overlay_capture_count(void) { return int(C().regions.size()); }
int overlay_capture_active(void) { return C().active ? 1 : 0; }

// CRC of a zero-filled range with the recorded regions laid over it in table order, so gaps count
// as zeros and a later entry wins an overlap. Only regions that start inside the range take part.
// Returns 0 when the buffer cannot be allocated.
uint32_t overlay_capture_get_region_crc(uint32_t addr, uint32_t size) {
    std::vector<uint8_t> buf;
    try {
        buf.assign(size, 0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    for (const LoadedRegion& r : C().regions) {
        if (r.addr < addr || uint64_t(r.addr) >= uint64_t(addr) + size) continue;
        const uint32_t at = r.addr - addr;
        // Clips a region that runs past the range: with size 0x100, a region starting at 0x80 adds
        // at most 0x80 bytes.
        std::memcpy(buf.data() + at, r.bytes.data(), std::min<uint64_t>(r.len, size - at));
    }
    return crc32_compute(buf.data(), buf.size());
}

int overlay_capture_queue_report_json(char* buf, int size) {
    if (!buf || size <= 0) return -1;
    Capture& c = C();
    Counters k;
    {
        std::lock_guard<std::mutex> hold(c.preserve_lock);
        k = c.counts;
    }
    const int n = std::snprintf(buf, size_t(size),
                                "{\"cap\": %u, \"queued\": %u, \"held_now\": %u, \"most_at_once\": %u, \"committed_at_cap\": %u, "
                                "\"commit_at_cap_failed\": %u, \"writer_failed_attempts\": %u, \"dropped\": %u, \"given_up_at_quit\": %u}",
                                kQueueCap, k.enqueued, k.held, k.most_held, k.committed_at_cap, k.commit_at_cap_failed, k.writer_failed,
                                k.dropped, k.given_up);
    // snprintf returns the length it wanted, so n >= size means the text was cut. An empty string
    // is left rather than broken JSON.
    if (n < 0 || n >= size) {
        buf[0] = 0;
        return -1;
    }
    return n;
}

void overlay_capture_wait_pending(void) {
    Capture& c = C();
    // A pending periodic snapshot is queued before stop is set, so the writer drains it along with
    // the rest.
    if (CaptureSnapshot* job = overlay_autocapture_take_job()) {
        if (!overlay_capture_preserve_enqueue(job)) {
            std::fprintf(stderr, "ambertide: ERROR: periodic overlay snapshot could not be queued for shutdown retry\n");
            delete job;
        }
    }
    {
        std::lock_guard<std::mutex> hold(c.preserve_lock);
        c.stop = true;
        c.preserve_cv.notify_all();
    }
    // Joined without the preserve lock, which the writer needs in order to finish. The queue is
    // empty afterwards, because the writer leaves only then.
    if (c.writer.joinable()) c.writer.join();
    Counters k;
    {
        std::lock_guard<std::mutex> hold(c.preserve_lock);
        k = c.counts;
    }
    if (k.enqueued || k.committed_at_cap || k.dropped)
        std::printf("ambertide: overlay capture: %u outgoing snapshots queued (most at once %u, cap %u), %u committed on the emulation "
                    "thread at the cap, %u dropped and %u given up at quit because the store could not be written\n",
                    k.enqueued, k.most_held, kQueueCap, k.committed_at_cap, k.dropped, k.given_up);
}

void overlay_capture_set_retry_sleep(void (*sleep)(unsigned ms)) { s_retry_sleep.store(sleep ? sleep : sleep_ms); }

void overlay_capture_forget(void) {
    Capture& c = C();
    // Comes first, so that no writer thread is still using the state reset below.
    overlay_capture_wait_pending();
    for (CaptureSnapshot* s : c.queue) delete s;
    c.queue.clear();
    c.recording = c.active = false;
    c.path = "overlay_captures.json";
    c.regions.clear();
    // s_sequence keeps counting, so any later commit is numbered above this 0 and may become the
    // latest file.
    c.latest_seq = 0;
    c.history = History{};
    c.stop = false;
    c.writer_fail_run = 0;
    c.counts = Counters{};
    c.loss_printed = c.giveup_printed = false;
    s_retry_sleep.store(sleep_ms);
    DmaHooks h = *dma_hooks();
    h.capture_before_write = nullptr;
    h.capture_written = nullptr;
    dma_set_hooks(&h);
}

}  // extern "C"
