// Memory-card files (see memcard.h). Every write is published one way: a fresh temporary
// name opened exclusively beside the real card file (a link's target), image and payload
// written and synced, then renamed over it and the folder synced, so a kill at any point leaves
// either the old card or the new one, never a mix.
// The card protocol's per-sector writes are not published on the emulation thread: they make the
// temporary file, with room for the card, and hand a copy of the card to one writer thread, which
// publishes the newest copy of each card whenever it is free, so a burst of sector writes costs
// one publish per disk round trip, never a stall, and a card that cannot be saved is known at once.
// Every other entry point waits for that writer first and then works synchronously.
// An existing card file that cannot be opened is never formatted over: only a missing file is
// created, and rebinding never replaces a card already sitting in the new folder.
#include "host/cards/memcard.h"
#include "host/cards/cards_state.h"
#include "core/state_record.h"
#include "machine/machine.h"
#include "platform/atomic_file.h"
#include "platform/regular_file.h"
#include "sio/card_image.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "host/osd/host_osd.h"
#include "platform/console.h"
#include "sio/sio.h"
#include "platform/lazy_memory.h"

namespace {

struct Card {
    uint8_t image[MEMCARD_SIZE];
    std::string path;
    int present;
    int dirty;
    uint8_t* payload;
    uint32_t payload_len;
    int payload_error;
    int codec_error;
    int last_flush_result;
    int read_only;  // the file grants no write: saves are refused, the file is never replaced
    int told;       // the player has been told that this card's saves do not reach its file
};

Card cards[2];
Card replay_saved_cards[2];
int replay_cards_in;
MemcardExtensionLoad extension_load;
MemcardExtensionSave extension_save;
std::atomic<unsigned> sequence;

bool valid_slot(int slot) { return slot == 0 || slot == 1; }
bool codec_on() { return extension_load && extension_save; }

void drop_payload(Card& c) {
    free(c.payload);
    c.payload = nullptr;
    c.payload_len = 0;
}

void clear_card(Card& c) {
    drop_payload(c);
    psx_zero_touched(c.image, sizeof c.image);
    c.path.clear();
    c.present = c.dirty = c.payload_error = c.codec_error = 0;
    c.last_flush_result = c.read_only = c.told = 0;
}

// Moves a record whole; the payload then belongs to `to` alone.
void move_card(Card& to, Card& from) {
    drop_payload(to);
    to = from;
    from.payload = nullptr;
    clear_card(from);
}

void call_codec_load(int slot, Card& c) {
    if (extension_load && extension_load(slot, c.image, c.payload, c.payload_len) < 0)
        c.codec_error = 1;
}

// Reads n bytes, retrying short reads; returns the count read or -1 on an error.
long read_full(int fd, uint8_t* p, size_t n) {
    size_t got = 0;
    while (got < n) {
        ssize_t r = read(fd, p + got, n - got);
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) break;
        got += size_t(r);
    }
    return long(got);
}

bool write_full(int fd, const uint8_t* p, size_t n) {
    while (n) {
        ssize_t w = write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

std::string parent_of(const std::string& p) {
    size_t cut = p.find_last_of("/\\");
    if (cut == std::string::npos || cut == 0) return "";
    return p.substr(0, cut);
}

// The file a card path really names: a symbolic link is followed (a relative target from the
// link's own folder), so publishing replaces the target and the link keeps pointing at it.
std::string resolve_links(const std::string& path) {
    std::string p = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        std::vector<char> buf(size_t(st.st_size > 0 ? st.st_size : 255) + 1);
        ssize_t n = readlink(p.c_str(), buf.data(), buf.size());
        if (n < 0 || size_t(n) >= buf.size()) return p;
        std::string target(buf.data(), size_t(n));
        if (target[0] != '/') {
            std::string dir = parent_of(p);
            target = (dir.empty() ? std::string(p[0] == '/' ? "" : ".") : dir) + "/" + target;
        }
        p = target;
    }
    return p;
}

// Loads an opened card file; false when it is shorter than a card (slot then stays empty).
bool load_card_image(int slot, Card& c, int fd) {
    drop_payload(c);
    c.payload_error = c.codec_error = 0;
    uint8_t* image = static_cast<uint8_t*>(malloc(MEMCARD_SIZE));
    if (!image) return false;
    long n = read_full(fd, image, MEMCARD_SIZE);
    if (n != MEMCARD_SIZE) {
        free(image);
        return false;
    }
    memcpy(c.image, image, MEMCARD_SIZE);
    free(image);
    uint8_t one;
    long r = read_full(fd, &one, 1);
    if (r < 0) {
        c.payload_error = 1;
    } else if (r == 1) {
        uint8_t* buf = static_cast<uint8_t*>(malloc(MEMCARD_SIZE + 1));
        if (!buf) {
            c.payload_error = 1;
        } else {
            buf[0] = one;
            long more = read_full(fd, buf + 1, MEMCARD_SIZE);
            if (more < 0 || more == MEMCARD_SIZE) {  // error, or payload above 131,072 bytes
                free(buf);
                c.payload_error = 1;
            } else {
                c.payload = buf;
                c.payload_len = uint32_t(more + 1);
            }
        }
    }
    call_codec_load(slot, c);
    return true;
}

// Plain create-and-write of a formatted image; only ever called for a path that does not exist
// (a dangling link creates its target).
bool create_formatted(const std::string& card_path, uint8_t* image) {
    memcard_format(image);
    const std::string path = resolve_links(card_path);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = write_full(fd, image, MEMCARD_SIZE) && fsync(fd) == 0;
    if (close(fd) != 0) ok = false;
    if (!ok) unlink(path.c_str());
    return ok;
}

void memcard_ensure_dir(const char* folder) {
    if (!folder || !*folder) return;
    std::string p(folder);
    while (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
    for (size_t i = 1; i < p.size(); ++i) {
        if (p[i] != '/' && p[i] != '\\') continue;
        std::string prefix = p.substr(0, i);
        if (prefix.size() == 2 && prefix[1] == ':') continue;
        mkdir(prefix.c_str(), 0755);
    }
    mkdir(p.c_str(), 0755);
}

void sync_folder_of(const std::string& path) {
    std::string dir = parent_of(path);
    if (dir.empty()) dir = (path[0] == '/') ? "/" : ".";
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// A card file the player made read-only: a publish's rename would replace it regardless of its
// mode, so its mode is asked (root may write anything) as well as access.
bool file_read_only(const std::string& path, const struct stat& st) {
    return (st.st_mode & 0222) == 0 || (access(path.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS));
}

// A publish's temporary file, made beside the card with room for the bytes already taken, so
// that what can fail for lack of a folder, of permission or of space fails before the game is
// told that its save was kept.
struct Reservation {
    int fd = -1;
    std::string tmp, path;  // the temporary and the file it replaces (a link's target)
};

// 0 reserved; -2 the card file is read-only; -1 (errno set) no temporary could be made or given
// `length` bytes.
int reserve_publish(const std::string& card_path, size_t length, Reservation& r) {
    r.path = resolve_links(card_path);
    struct stat old;
    const bool had = stat(r.path.c_str(), &old) == 0;
    if (had && file_read_only(r.path, old)) return -2;
    int e = EEXIST;
    for (int attempt = 0; attempt < 32; ++attempt) {
        const unsigned n = ++sequence;
        const std::string tmp =
            r.path + ".tmp." + std::to_string((unsigned long)getpid()) + "." + std::to_string(n);
        int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {  // taken (a stale file, never overwritten) or not creatable
            e = errno;
            continue;
        }
        // The new file keeps the card's permissions and, where we may, its owner.
        if (had) {
            (void)!fchown(fd, old.st_uid, old.st_gid);
            (void)!fchmod(fd, old.st_mode & 07777);
        } else {
            (void)!fchmod(fd, 0644);
        }
        // A file system that cannot reserve space still gets the write; only its own answer
        // that there is no room fails here.
        if (fallocate(fd, 0, 0, off_t(length)) != 0 && errno != EOPNOTSUPP && errno != ENOSYS) {
            e = errno;
            close(fd);
            unlink(tmp.c_str());
            errno = e;
            return -1;
        }
        r.fd = fd;
        r.tmp = tmp;
        return 0;
    }
    errno = e;
    return -1;
}

// Writes image + payload into the reserved file, syncs it and moves it over the card file; the
// reservation is used up either way. 0, or -1 with errno set. Runs on the writer thread or, with
// the writer idle, on the caller's.
int complete_publish(Reservation& r, const uint8_t* image, const uint8_t* payload, uint32_t length) {
    const int fd = r.fd;
    r.fd = -1;
    bool ok = write_full(fd, image, MEMCARD_SIZE) && (length == 0 || write_full(fd, payload, length)) &&
              ftruncate(fd, off_t(MEMCARD_SIZE) + length) == 0 && fsync(fd) == 0;
    int e = errno;
    if (!ok) {
        close(fd);
        unlink(r.tmp.c_str());
        errno = e;
        return -1;
    }
    if (close(fd) != 0 || rename(r.tmp.c_str(), r.path.c_str()) != 0) {
        e = errno;
        unlink(r.tmp.c_str());
        errno = e;
        return -1;
    }
    sync_folder_of(r.path);
    return 0;
}

// Publishes image + payload over the card file at once: 0, -2 read-only, or -1 with errno set.
int publish_file(const std::string& card_path, const uint8_t* image, const uint8_t* payload,
                 uint32_t length) {
    Reservation r;
    const int reserved = reserve_publish(card_path, size_t(MEMCARD_SIZE) + length, r);
    return reserved ? reserved : complete_publish(r, image, payload, length);
}

// ---- the writer thread ----

struct WriteJob {
    bool queued = false;
    Reservation file;            // made when the job was queued
    std::vector<uint8_t> bytes;  // image, then payload
};

struct Writer {
    std::mutex mu;
    std::condition_variable work, idle;
    WriteJob job[2];
    bool busy = false;
    int result[2] = {0, 0};       // of the last publish the writer finished for the slot
    int error[2] = {0, 0};        // its errno when it failed
    bool unseen[2] = {false, false};  // finished since the emulation thread last looked
    pid_t owner = 0;              // the process whose thread serves the queue
    // The writer's own job, held here rather than on its stack: a forked child has no writer
    // stack, and the buffers must stay reachable from the record there too.
    WriteJob current;
    void (*gate)(int slot) = nullptr;
};

// Never destroyed: the thread may still wait on it while the process exits.
Writer& writer() {
    static Writer* w = new Writer;
    return *w;
}

void writer_loop() {
    Writer& w = writer();
    std::unique_lock<std::mutex> lock(w.mu);
    WriteJob& mine = w.current;
    for (;;) {
        w.work.wait(lock, [&] { return w.job[0].queued || w.job[1].queued; });
        const int slot = w.job[0].queued ? 0 : 1;
        std::swap(mine, w.job[slot]);  // keeps both buffers, so no allocation per publish
        w.job[slot].queued = false;
        w.busy = true;
        void (*gate)(int) = w.gate;
        lock.unlock();
        if (gate) gate(slot);
        const uint32_t payload = uint32_t(mine.bytes.size() - MEMCARD_SIZE);
        const int r = complete_publish(mine.file, mine.bytes.data(), mine.bytes.data() + MEMCARD_SIZE,
                                       payload);
        const int e = errno;
        lock.lock();
        w.result[slot] = r;
        w.error[slot] = r ? e : 0;
        w.unseen[slot] = true;
        w.busy = false;
        w.idle.notify_all();
    }
}

// A forked child has no writer thread; whatever the parent had queued is the parent's to write
// (the child closes its copies of the temporaries, which stay the parent's). The lock and the
// condition variables still count the parent's writer as a waiter, so the child gets fresh ones
// (the old ones are never destroyed, as the record never is).
void writer_after_fork_child() {
    Writer& w = writer();
    for (WriteJob& job : w.job) {
        if (job.queued && job.file.fd >= 0) close(job.file.fd);
        job.file.fd = -1;
        job.queued = false;
    }
    w.busy = false;
    new (&w.mu) std::mutex;
    new (&w.work) std::condition_variable;
    new (&w.idle) std::condition_variable;
}

// Caller holds w.mu. False when no thread could be started.
bool writer_start_locked(Writer& w) {
    if (w.owner == getpid()) return true;
    static std::once_flag atfork;
    std::call_once(atfork, [] {
        pthread_atfork([] { writer().mu.lock(); }, [] { writer().mu.unlock(); },
                       writer_after_fork_child);
    });
    try {
        std::thread(writer_loop).detach();
    } catch (const std::system_error&) {
        return false;
    }
    w.owner = getpid();
    return true;
}

void tell(int slot, Card& c, const std::string& text) {
    if (c.told) return;
    c.told = 1;
    psx_host_error("%s", text.c_str());
    char notice[96];
    snprintf(notice, sizeof notice, "Memory card %d: saves are not being kept", slot + 1);
    host_osd_push(notice, 5000);
}

void tell_read_only(int slot, Card& c) {
    c.read_only = 1;
    tell(slot, c,
         "memory card " + c.path + " is read-only: slot " + std::to_string(slot + 1) +
             " can be read, but saves to it are refused");
}

// A write that did not reach the card file (`result` -1 with errno `e`, or -2 read-only): the card
// stays dirty, so the exit flush tries once more, and the player is told.
void note_unsaved(int slot, Card& c, int result, int e) {
    c.last_flush_result = result;
    c.dirty = 1;
    if (result == -2) return tell_read_only(slot, c);
    tell(slot, c,
         "memory card " + c.path + " could not be saved (" + strerror(e) + "): the game in slot " +
             std::to_string(slot + 1) + " was told the save failed, and the card file keeps what it held");
}

// Takes in what the writer finished for the slot: the result the port reports.
void collect(int slot) {
    Writer& w = writer();
    int r = 0, e = 0;
    {
        std::lock_guard<std::mutex> lock(w.mu);
        if (!w.unseen[slot]) return;
        w.unseen[slot] = false;
        r = w.result[slot];
        e = w.error[slot];
    }
    Card& c = cards[slot];
    if (r != 0) return note_unsaved(slot, c, r, e);
    c.last_flush_result = 0;
    c.told = 0;
}

// Waits until every queued card has been published, then takes in the results.
void drain() {
    Writer& w = writer();
    {
        std::unique_lock<std::mutex> lock(w.mu);
        if (w.owner == getpid())
            w.idle.wait(lock, [&] { return !w.busy && !w.job[0].queued && !w.job[1].queued; });
    }
    collect(0);
    collect(1);
}

// ---- emulation-thread side ----

// A card whose writes can never reach its file: the result that says so (-2), else 0.
int refused_write(int slot, Card& c) {
    const std::string n = std::to_string(slot + 1);
    if (c.read_only) return -2;  // told when it was loaded
    if (c.payload_error) {
        tell(slot, c,
             "memory card " + c.path + " has more data after its card image than this build " +
                 "can keep; saves to slot " + n + " are not written, so the file stays as it is");
        return -2;
    }
    if (c.codec_error) {
        tell(slot, c,
             "memory card " + c.path + ": its extension data was refused, or the extension was " +
                 "installed after the card was loaded; saves to slot " + n + " are not written");
        return -2;
    }
    return 0;
}

// Builds the payload to store after the image; false (result in c) when there is none to write.
bool payload_for_write(int slot, Card& c, std::vector<uint8_t>& out) {
    out.assign(c.image, c.image + MEMCARD_SIZE);
    if (!codec_on()) {
        out.insert(out.end(), c.payload, c.payload + c.payload_len);
        return true;
    }
    uint8_t* buf = static_cast<uint8_t*>(malloc(MEMCARD_SIZE));
    if (!buf) {
        c.last_flush_result = -1;
        return false;
    }
    uint32_t len = extension_save(slot, c.image, buf, MEMCARD_SIZE);
    if (len > MEMCARD_SIZE) {
        free(buf);
        c.last_flush_result = -2;
        return false;
    }
    out.insert(out.end(), buf, buf + len);
    // The stored payload is the one last handed out for writing.
    drop_payload(c);
    if (len) {
        c.payload = buf;
        c.payload_len = len;
    } else {
        free(buf);
    }
    return true;
}

// Synchronous write of a card (the writer must be idle).
void flush_card(int slot) {
    Card& c = cards[slot];
    if (int r = refused_write(slot, c)) {
        c.last_flush_result = r;
        return;
    }
    std::vector<uint8_t> bytes;
    if (!payload_for_write(slot, c, bytes)) return;
    int r = publish_file(c.path, bytes.data(), bytes.data() + MEMCARD_SIZE,
                         uint32_t(bytes.size() - MEMCARD_SIZE));
    if (r != 0) return note_unsaved(slot, c, r, errno);
    c.last_flush_result = 0;
    c.dirty = 0;
    c.told = 0;
}

// The port's flush: the card's temporary file is made with room for it here, so a card that
// cannot be saved is known before the port answers; the writer fills and publishes it later.
void queue_write(int slot) {
    if (replay_cards_in || !valid_slot(slot)) return;
    Card& c = cards[slot];
    collect(slot);
    if (!c.dirty || c.path.empty()) return;
    if (int r = refused_write(slot, c)) {
        c.last_flush_result = r;
        return;
    }
    // Built outside the lock, then swapped in: the buffer that comes back is reused next time.
    static std::vector<uint8_t> staging;
    if (!payload_for_write(slot, c, staging)) return;
    Writer& w = writer();
    bool threaded;
    int reserved = 0, e = 0;
    {
        std::lock_guard<std::mutex> lock(w.mu);
        threaded = writer_start_locked(w);
        if (threaded) {
            WriteJob& job = w.job[slot];
            // A job still queued is simply replaced by the newer card, in the file it reserved.
            if (!job.queued) {
                reserved = reserve_publish(c.path, staging.size(), job.file);
                e = errno;
            }
            if (reserved == 0) {
                std::swap(job.bytes, staging);
                job.queued = true;
            }
        }
    }
    if (!threaded) {  // no thread to be had: publish here rather than lose the save
        flush_card(slot);
        return;
    }
    if (reserved) return note_unsaved(slot, c, reserved, e);
    w.work.notify_one();
    c.last_flush_result = 0;  // on its way, into a file that has room for it
    c.dirty = 0;
}

// What the port answers after a write: a refused card, a write whose file could not be made,
// or a publish the writer finished and that failed; a write still queued has its file and counts
// as good.
int write_status(int slot) {
    if (!valid_slot(slot)) return -1;
    collect(slot);
    return cards[slot].last_flush_result;
}

// Opens and loads the card at c.path. Returns 1 loaded, 0 not a card or unreadable (reported),
// -1 when the file does not exist.
int open_and_load(int slot, Card& c) {
    int fd = open(c.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return -1;
        psx_host_error("memory card %s could not be opened (%s); slot %d left empty",
                       c.path.c_str(), strerror(errno), slot + 1);
        return 0;
    }
    bool ok = load_card_image(slot, c, fd);
    struct stat st;
    const bool read_only = ok && fstat(fd, &st) == 0 && file_read_only(c.path, st);
    close(fd);
    if (!ok) {
        psx_host_error("memory card %s is not a card image; slot %d left empty", c.path.c_str(),
                       slot + 1);
        return 0;
    }
    c.read_only = 0;
    c.told = 0;
    if (read_only) tell_read_only(slot, c);
    return 1;
}

// Temporary files a killed run left beside the card: "<card>.tmp.<pid>.<n>" of this process or
// of one that no longer runs (a live one's may be mid-publish).
void remove_stale_temporaries(const std::string& card_path) {
    const std::string path = resolve_links(card_path);
    const size_t cut = path.find_last_of('/');
    const std::string dir = cut == std::string::npos ? "." : (cut == 0 ? "/" : path.substr(0, cut));
    const std::string prefix = (cut == std::string::npos ? path : path.substr(cut + 1)) + ".tmp.";
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const char* p = name.c_str() + prefix.size();
        char* end = nullptr;
        errno = 0;
        const unsigned long pid = strtoul(p, &end, 10);
        if (end == p || *end != '.' || errno) continue;
        const char* q = end + 1;
        strtoul(q, &end, 10);
        if (end == q || *end) continue;
        const bool ours = pid == (unsigned long)getpid();
        if (!ours && (pid == 0 || pid > 0x7FFFFFFFul || kill(pid_t(pid), 0) == 0 || errno != ESRCH))
            continue;
        const std::string full = dir + "/" + name;
        struct stat st;
        if (lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(full.c_str());
    }
    closedir(d);
}

// The port reaches the cards through its storage table; every entry that can make a card
// present fills it first.
void attach_port() {
    static const SioCardHooks hooks = {memcard_is_present, memcard_read_sector,
                                       memcard_write_sector, queue_write, write_status};
    sio_set_card_hooks(&hooks);
}

bool file_exists(const char* path) {
    struct stat st;
    return lstat(path, &st) == 0 || errno != ENOENT;
}

}  // namespace

void memcard_init_slots(const char* folder, const MemcardSlotSetting* slots) {
    attach_port();
    if (replay_cards_in) return;
    drain();
    clear_card(cards[0]);
    clear_card(cards[1]);
    if (folder && *folder) memcard_ensure_dir(folder);
    for (int slot = 0; slot < 2; ++slot) {
        Card& c = cards[slot];
        if (slots && !slots[slot].enabled) continue;
        if (slots && slots[slot].path && *slots[slot].path) {
            c.path = slots[slot].path;
        } else if (folder && *folder) {
            c.path = std::string(folder) + "/card" + std::to_string(slot + 1) + ".mcd";
        } else {
            continue;
        }
        remove_stale_temporaries(c.path);
        int r = open_and_load(slot, c);
        if (r == 1) {
            c.present = 1;
        } else if (r < 0) {
            if (create_formatted(c.path, c.image)) {
                c.present = 1;
                call_codec_load(slot, c);
            } else {
                // A folder the disk will not let us write (read-only, full): the game still finds
                // a formatted card, held in memory, and every save to it is reported as failed.
                const int e = errno;
                c.present = 1;
                call_codec_load(slot, c);
                tell(slot, c,
                     "memory card " + c.path + " could not be created (" + strerror(e) + "): slot " +
                         std::to_string(slot + 1) +
                         " holds an empty card in memory, and the game is told its saves failed");
            }
        }
    }
}

int memcard_init(const char* folder) {
    if (replay_cards_in) return 1;
    memcard_init_slots(folder, nullptr);
    return 0;
}

int memcard_is_present(int slot) { return valid_slot(slot) ? cards[slot].present : 0; }

int memcard_read_sector(int slot, int sector, uint8_t* out) {
    if (!valid_slot(slot) || !cards[slot].present || sector < 0 || sector >= MEMCARD_SECTORS ||
        !out)
        return -1;
    memcpy(out, cards[slot].image + sector * MEMCARD_SECTOR, MEMCARD_SECTOR);
    return 0;
}

int memcard_write_sector(int slot, int sector, const uint8_t* data) {
    if (!valid_slot(slot) || !cards[slot].present || sector < 0 || sector >= MEMCARD_SECTORS ||
        !data)
        return -1;
    memcpy(cards[slot].image + sector * MEMCARD_SECTOR, data, MEMCARD_SECTOR);
    cards[slot].dirty = 1;
    return 0;
}

void memcard_flush(int slot) {
    if (replay_cards_in || !valid_slot(slot)) return;
    drain();
    if (!cards[slot].dirty || cards[slot].path.empty()) return;
    flush_card(slot);
}

void memcard_flush_all(void) {
    if (replay_cards_in) return;
    memcard_flush(0);
    memcard_flush(1);
}

void memcard_wait_writes(void) { drain(); }

int memcard_last_flush_result(int slot) { return write_status(slot); }

void memcard_set_extension_codec(MemcardExtensionLoad load, MemcardExtensionSave save) {
    if (load && save) {
        extension_load = load;
        extension_save = save;
        for (Card& c : cards)
            if (c.present) c.codec_error = 1;  // loaded without the codec: never written back
    } else {
        extension_load = nullptr;
        extension_save = nullptr;
        cards[0].codec_error = cards[1].codec_error = 0;
    }
}

int memcard_extension_codec_active(void) { return codec_on() ? 1 : 0; }

void memcard_format(uint8_t* image) { sio_card_image_format(image); }

// Through write-then-rename: a link at the name is replaced, never followed and truncated, and a
// failed write leaves the previous file whole.
int memcard_format_file(const char* path) {
    if (!path || !*path) return -1;
    std::string image(MEMCARD_SIZE, '\0');
    memcard_format(reinterpret_cast<uint8_t*>(image.data()));
    return psx::atomic_write_file(path, image) ? 0 : -1;
}

int memcard_export_raw(int slot, uint8_t* out) {
    if (!valid_slot(slot) || !cards[slot].present || !out) return -1;
    memcpy(out, cards[slot].image, MEMCARD_SIZE);
    return 0;
}

int memcard_import_raw(int slot, const uint8_t* image) {
    attach_port();
    if (!valid_slot(slot) || !image || cards[slot].path.empty()) return -1;
    drain();
    Card& c = cards[slot];
    memcpy(c.image, image, MEMCARD_SIZE);
    drop_payload(c);
    c.payload_error = c.codec_error = 0;
    call_codec_load(slot, c);
    c.present = 1;
    c.dirty = 1;
    if (!replay_cards_in) flush_card(slot);
    return c.last_flush_result;
}

int memcard_replay_supported(void) {
    if (codec_on()) return 0;
    for (const Card& c : cards)
        if (c.payload || c.codec_error) return 0;
    return 1;
}

int memcard_replay_begin(const uint8_t* images, uint32_t present) {
    attach_port();
    if (!images || present > 3 || codec_on()) return -1;
    if (!replay_cards_in) {
        for (const Card& c : cards)
            if (c.payload || c.codec_error) return -1;
        drain();
        for (int slot = 0; slot < 2; ++slot) {
            if (!cards[slot].dirty || cards[slot].path.empty()) continue;
            flush_card(slot);
            if (cards[slot].last_flush_result != 0) return -1;
        }
        move_card(replay_saved_cards[0], cards[0]);
        move_card(replay_saved_cards[1], cards[1]);
        replay_cards_in = 1;
    } else {
        clear_card(cards[0]);
        clear_card(cards[1]);
    }
    for (int slot = 0; slot < 2; ++slot) {
        memcpy(cards[slot].image, images + slot * MEMCARD_SIZE, MEMCARD_SIZE);
        cards[slot].present = (present >> slot) & 1;
    }
    return 0;
}

void memcard_replay_end(void) {
    if (!replay_cards_in) return;
    move_card(cards[0], replay_saved_cards[0]);
    move_card(cards[1], replay_saved_cards[1]);
    replay_cards_in = 0;
}

int memcard_rebind_dir(const char* folder) {
    if (replay_cards_in || !folder || !*folder) return -1;
    drain();
    std::string paths[2];
    bool moves[2] = {false, false};
    for (int slot = 0; slot < 2; ++slot) {
        const Card& c = cards[slot];
        if (!c.present && c.path.empty()) continue;
        paths[slot] = std::string(folder) + "/card" + std::to_string(slot + 1) + ".mcd";
        moves[slot] = paths[slot] != c.path;
        // A card already in the new folder is someone's saves: refuse rather than replace it.
        if (moves[slot] && file_exists(paths[slot].c_str())) {
            psx_host_error("%s already holds a memory card; card folder not changed",
                           paths[slot].c_str());
            return -1;
        }
    }
    memcard_ensure_dir(folder);
    int result = 0;
    for (int slot = 0; slot < 2; ++slot) {
        if (paths[slot].empty()) continue;
        Card& c = cards[slot];
        c.path = paths[slot];
        c.read_only = c.told = 0;  // a new file of our own
        c.dirty = 1;
        flush_card(slot);
        if (c.last_flush_result != 0) result = -1;
    }
    return result;
}

int memcard_rebind_paths(const char* path1, const char* path2) {
    if (replay_cards_in) return -1;
    drain();
    if (path1 && *path1) cards[0].path = path1;
    if (path2 && *path2) cards[1].path = path2;
    return 0;
}

int memcard_rebind_path(int slot, const char* path) {
    if (replay_cards_in || !valid_slot(slot)) return -1;
    drain();
    Card& c = cards[slot];
    if (!path || !*path) {
        c.path.clear();
        c.present = c.dirty = 0;
        return 0;
    }
    c.path = path;
    std::string parent = parent_of(path);
    if (!parent.empty()) memcard_ensure_dir(parent.c_str());
    return 0;
}

void memcard_reload_bound(void) {
    attach_port();
    if (replay_cards_in) return;
    drain();
    for (int slot = 0; slot < 2; ++slot) {
        Card& c = cards[slot];
        bool ok = !c.path.empty() && open_and_load(slot, c) == 1;
        if (!ok) {
            drop_payload(c);
            c.present = c.dirty = c.payload_error = c.codec_error = c.read_only = 0;
            continue;
        }
        c.present = 1;
        c.dirty = 0;
    }
}

int memcard_summary_path(const char* path, MemcardSummary* s) {
    if (!s) return -1;
    memset(s, 0, sizeof *s);
    s->total_blocks = 15;
    if (!path) return 0;
    // Only a regular file is a card: the launcher asks about the player's card paths, and an
    // ordinary open of a FIFO there would wait for a writer that never comes.
    int fd = psx_open_regular_file(path);
    if (fd < 0) return 0;
    s->exists = 1;
    uint8_t* image = static_cast<uint8_t*>(malloc(MEMCARD_SIZE));
    long n = image ? read_full(fd, image, MEMCARD_SIZE) : 0;
    if (n < 0) n = 0;
    if (image && sio_card_image_formatted(image, static_cast<size_t>(n))) {
        s->formatted = 1;
        s->used_blocks = static_cast<uint32_t>(sio_card_image_used_blocks(image, static_cast<size_t>(n), s->used));
    }
    struct stat st;
    if (fstat(fd, &st) == 0) {
        s->modified = uint64_t(st.st_mtime);
        s->size = uint64_t(st.st_size);
    } else {
        s->size = uint64_t(n);
    }
    free(image);
    close(fd);
    return 0;
}

int memcard_debug_info(int slot, const char** path, uint8_t first[2], int* present, int* dirty) {
    if (!valid_slot(slot)) return -1;
    const Card& c = cards[slot];
    if (path) *path = c.path.c_str();
    if (first) {
        first[0] = c.image[0];
        first[1] = c.image[1];
    }
    if (present) *present = c.present;
    if (dirty) *dirty = c.dirty;
    return 0;
}

uint32_t memcard_debug_read_buffer(int slot, uint32_t offset, uint32_t length, uint8_t* out) {
    if (!valid_slot(slot) || !cards[slot].present || !out || offset >= MEMCARD_SIZE) return 0;
    uint32_t n = length < MEMCARD_SIZE - offset ? length : MEMCARD_SIZE - offset;
    memcpy(out, cards[slot].image + offset, n);
    return n;
}

void memcard_set_write_gate(void (*gate)(int slot)) {
    Writer& w = writer();
    std::lock_guard<std::mutex> lock(w.mu);
    w.gate = gate;
}

void memcard_reset(void) {
    drain();
    if (replay_cards_in) memcard_replay_end();
    clear_card(cards[0]);
    clear_card(cards[1]);
    extension_load = nullptr;
    extension_save = nullptr;
    sequence = 0;
    {
        Writer& w = writer();
        std::lock_guard<std::mutex> lock(w.mu);
        w.gate = nullptr;
        w.result[0] = w.result[1] = 0;
        w.unseen[0] = w.unseen[1] = false;
    }
    sio_set_card_hooks(nullptr);
}

const PsxStateRecord* memcard_state_records(size_t* count) {
    // The cards the session holds, as a console's reset leaves its cards: their contents follow
    // the files and the game's writes, never a reset.
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("memcard.cards", cards, PSX_STATE_SESSION),
        PSX_STATE_RECORD("memcard.replay_saved_cards", replay_saved_cards, PSX_STATE_SESSION),
        PSX_STATE_RECORD("memcard.replay_cards_in", replay_cards_in, PSX_STATE_SESSION),
        PSX_STATE_RECORD("memcard.sequence", sequence, PSX_STATE_SESSION),
        PSX_STATE_RECORD("memcard.extension_load", extension_load, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("memcard.extension_save", extension_save, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

void memcard_state_register(void) {
    static const MachineStateEntry kEntry = {"memcard", [] {}, memcard_state_records};
    machine_host_state_register(&kEntry);
}
