// Memory-card files (see memcard.h). Every write goes through publish_card: a fresh temporary
// name opened exclusively, image and payload written and synced, then renamed over the card and
// the folder synced, so a crash leaves either the old card or the new one, never a mix.
// An existing card file that cannot be opened is never formatted over: only a missing file is
// created, and rebinding never replaces a card already sitting in the new folder.
#include "host/memcard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sio/sio.h"
#include "platform/lazy_memory.h"

namespace {

// One slot's state: the raw image plus the bytes that follow it in the card file. Records are
// moved between arrays with memcpy, so after a move only one copy may keep the payload pointer.
struct Card {
    uint8_t image[MEMCARD_SIZE];
    char path[512];
    int present;
    // Set when the image differs from the file or must be written to a new path. A failed flush
    // leaves it set, so a later flush tries again.
    int dirty;
    // Heap block owned by this record, null when the file ends right after the image. Without a
    // codec it is written back unchanged behind the image.
    uint8_t* payload;
    uint32_t payload_len;
    // The tail of the file was too long or could not be read. The card stays readable, but
    // flush_card refuses it, because rewriting the file would lose that tail.
    int payload_error;
    int codec_error;
    // 0 after a successful write, -1 when writing or allocating failed, -2 when flush_card
    // refused. A skipped flush leaves the earlier value.
    int last_flush_result;
};

Card cards[2];
// Holds the real cards, payload ownership included, while replay images occupy cards.
Card replay_saved_cards[2];
int replay_cards_in;
MemcardExtensionLoad extension_load;
MemcardExtensionSave extension_save;
unsigned sequence;

bool valid_slot(int slot) { return slot == 0 || slot == 1; }
bool codec_on() { return extension_load && extension_save; }

// Frees and nulls together, so calling it again on the same record is harmless.
void drop_payload(Card& c) {
    free(c.payload);
    c.payload = nullptr;
    c.payload_len = 0;
}

void clear_card(Card& c) {
    // Must come before the wipe, which would lose the only pointer to the block.
    drop_payload(c);
    psx_zero_touched(&c, sizeof c);
}

void set_path(Card& c, const std::string& p) {
    snprintf(c.path, sizeof c.path, "%s", p.c_str());
}

// Hands the image and its tail to the codec, if one is set. A negative answer sets codec_error,
// and flush_card then leaves the file alone.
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
        // End of file leaves a short count rather than an error; load_card_image relies on this to
        // tell a short file from a full card.
        if (r == 0) break;
        got += size_t(r);
    }
    return long(got);
}

// write may accept only part of the data, so the pointer and remainder advance by what was taken.
// After a failure the file may hold a partial image, which the callers making new files unlink.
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

// Loads an opened card file; false when it is shorter than a card (slot then stays empty).
bool load_card_image(int slot, Card& c, int fd) {
    drop_payload(c);
    c.payload_error = c.codec_error = 0;
    // Read into a scratch buffer first, so a short or unreadable file leaves c.image as it was.
    uint8_t* image = static_cast<uint8_t*>(malloc(MEMCARD_SIZE));
    if (!image) return false;
    long n = read_full(fd, image, MEMCARD_SIZE);
    if (n != MEMCARD_SIZE) {
        free(image);
        return false;
    }
    memcpy(c.image, image, MEMCARD_SIZE);
    free(image);
    // Probe a single byte past the image: a plain card ends here and needs no payload buffer.
    uint8_t one;
    long r = read_full(fd, &one, 1);
    if (r < 0) {
        c.payload_error = 1;
    } else if (r == 1) {
        // One byte more than the largest payload allowed, so an oversized tail shows itself. A
        // tail of 131,072 bytes gives more = 131,071 and is kept; one of 131,073 gives more =
        // 131,072 and is refused.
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

// Plain create-and-write of a formatted image; only ever called for a path that does not exist.
bool create_formatted(const char* path, uint8_t* image) {
    memcard_format(image);
    // O_EXCL makes this fail if a file has appeared since the caller found none, so that file is
    // not overwritten.
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = write_full(fd, image, MEMCARD_SIZE) && fsync(fd) == 0;
    if (close(fd) != 0) ok = false;
    // A partial file left behind would be rejected as too short at the next load, and being
    // present it would not be created again.
    if (!ok) unlink(path);
    return ok;
}

// Returns an empty string both for a bare name and for a file directly under the root;
// sync_folder_of tells the two apart by the first character.
std::string parent_of(const std::string& p) {
    size_t cut = p.find_last_of("/\\");
    if (cut == std::string::npos || cut == 0) return "";
    return p.substr(0, cut);
}

// Creates each missing level in turn: a/b/c makes a, then a/b, then a/b/c. mkdir results are
// ignored because existing folders are the normal case; a real failure shows up when a card file
// is opened there.
void memcard_ensure_dir(const char* folder) {
    if (!folder || !*folder) return;
    std::string p(folder);
    if (p.size() > 511) return;
    while (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
    for (size_t i = 1; i < p.size(); ++i) {
        if (p[i] != '/' && p[i] != '\\') continue;
        std::string prefix = p.substr(0, i);
        // A drive prefix such as C: is not a folder to create.
        if (prefix.size() == 2 && prefix[1] == ':') continue;
        mkdir(prefix.c_str(), 0755);
    }
    mkdir(p.c_str(), 0755);
}

// The rename in publish_card survives a power loss only once the folder entry is on disk too.
// Failure here is not reported, since the card already has its new content.
void sync_folder_of(const char* path) {
    std::string dir = parent_of(path);
    if (dir.empty()) dir = (path[0] == '/') ? "/" : ".";
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// The payload is passed apart from the record because flush_card may offer freshly encoded bytes
// that the card does not own yet.
int publish_card(const Card& c, const uint8_t* payload, uint32_t length) {
    for (int attempt = 0; attempt < 32; ++attempt) {
        // Advances on every attempt, so a name that was taken is not tried again.
        ++sequence;
        char tmp[640];
        snprintf(tmp, sizeof tmp, "%s.tmp.%lu.%u", c.path, (unsigned long)getpid(), sequence);
        int fd = open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) continue;  // taken (a stale file, never overwritten) or not creatable
        // The sync has to precede the rename; otherwise a crash could leave the card's name on
        // data that never reached the disk.
        bool ok = write_full(fd, c.image, MEMCARD_SIZE) &&
                  (length == 0 || write_full(fd, payload, length)) && fsync(fd) == 0;
        if (!ok) {
            close(fd);
            unlink(tmp);
            return -1;
        }
        // The temporary name is the card's path plus a suffix, so both lie in the same folder and
        // the rename can replace the old file in one step.
        if (close(fd) != 0 || rename(tmp, c.path) != 0) {
            unlink(tmp);
            return -1;
        }
        sync_folder_of(c.path);
        return 0;
    }
    return -1;
}

// Writes one bound slot and records the outcome in last_flush_result. It checks neither dirty nor
// replay state; callers do that.
void flush_card(int slot) {
    Card& c = cards[slot];
    if (c.payload_error || c.codec_error) {
        c.last_flush_result = -2;
        return;
    }
    int r;
    if (!codec_on()) {
        r = publish_card(c, c.payload, c.payload_len);
    } else {
        uint8_t* buf = static_cast<uint8_t*>(malloc(MEMCARD_SIZE));
        if (!buf) {
            c.last_flush_result = -1;
            return;
        }
        // The codec fills buf and returns the length used. A length above the buffer size counts
        // as a refusal, and the card file stays untouched.
        uint32_t len = extension_save(slot, c.image, buf, MEMCARD_SIZE);
        if (len > MEMCARD_SIZE) {
            free(buf);
            c.last_flush_result = -2;
            return;
        }
        r = publish_card(c, buf, len);
        // The new payload is adopted only once it is on disk; after a failed write the record
        // keeps the old one. Nulling buf hands over ownership and turns the free below into a
        // no-op.
        if (r == 0) {
            drop_payload(c);
            if (len) {
                c.payload = buf;
                c.payload_len = len;
                buf = nullptr;
            }
        }
        free(buf);
    }
    if (r == 0) c.dirty = 0;
    c.last_flush_result = r;
}

// Opens and loads the card at c.path. Returns 1 loaded, 0 not a card or unreadable (reported),
// -1 when the file does not exist.
int open_and_load(int slot, Card& c) {
    // Leaves present and dirty to the callers, which treat a missing file differently:
    // memcard_init_slots creates it, memcard_reload_bound empties the slot.
    int fd = open(c.path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return -1;
        fprintf(stderr, "ambertide: memory card %s could not be opened (%s); slot %d left empty\n",
                c.path, strerror(errno), slot + 1);
        return 0;
    }
    bool ok = load_card_image(slot, c, fd);
    close(fd);
    if (!ok)
        fprintf(stderr, "ambertide: memory card %s is not a card image; slot %d left empty\n",
                c.path, slot + 1);
    return ok ? 1 : 0;
}

// The port reaches the cards through its storage table; every entry that can make a card
// present fills it first.
void attach_port() {
    // Static, so the table outlives this call.
    static const SioCardHooks hooks = {memcard_is_present, memcard_read_sector,
                                       memcard_write_sector, memcard_flush,
                                       memcard_last_flush_result};
    sio_set_card_hooks(&hooks);
}

// lstat also sees a dangling link, and any error other than ENOENT counts as existing, so a
// doubtful path blocks memcard_rebind_dir instead of being replaced.
bool file_exists(const char* path) {
    struct stat st;
    return lstat(path, &st) == 0 || errno != ENOENT;
}

}  // namespace

void memcard_init_slots(const char* folder, const MemcardSlotSetting* slots) {
    attach_port();
    if (replay_cards_in) return;
    // Current cards are dropped without a flush; flush first if pending writes matter.
    clear_card(cards[0]);
    clear_card(cards[1]);
    if (folder && *folder) memcard_ensure_dir(folder);
    for (int slot = 0; slot < 2; ++slot) {
        Card& c = cards[slot];
        if (slots && !slots[slot].enabled) continue;
        // An explicit path wins over the folder default, which gives slot 0 card1.mcd and slot 1
        // card2.mcd. With null slots both are enabled and use the defaults.
        if (slots && slots[slot].path && *slots[slot].path) {
            set_path(c, slots[slot].path);
        } else if (folder && *folder) {
            set_path(c, std::string(folder) + "/card" + std::to_string(slot + 1) + ".mcd");
        } else {
            continue;
        }
        int r = open_and_load(slot, c);
        if (r == 1) {
            c.present = 1;
        } else if (r < 0) {
            if (create_formatted(c.path, c.image)) {
                c.present = 1;
                call_codec_load(slot, c);
            } else {
                fprintf(stderr, "ambertide: memory card %s could not be created; slot %d empty\n",
                        c.path, slot + 1);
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

// Changes memory only; the file waits for memcard_flush. During a replay the change lands in the
// replay image and vanishes at memcard_replay_end.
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
    if (!cards[slot].dirty || !cards[slot].path[0]) return;
    flush_card(slot);
}

void memcard_flush_all(void) {
    if (replay_cards_in) return;
    memcard_flush(0);
    memcard_flush(1);
}

int memcard_last_flush_result(int slot) {
    return valid_slot(slot) ? cards[slot].last_flush_result : -1;
}

// Both callbacks are stored or neither. Set the codec before loading cards: one already present is
// refused by flush_card until it is reloaded or imported, or the codec is removed.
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

void memcard_format(uint8_t* image) {
    if (!image) return;
    memset(image, 0, 64 * MEMCARD_SECTOR);
    memset(image + 64 * MEMCARD_SECTOR, 0xFF, MEMCARD_SIZE - 64 * MEMCARD_SECTOR);
    uint8_t* s0 = image;
    s0[0] = 'M';
    s0[1] = 'C';
    // The last byte of a directory sector is the XOR of the bytes before it: 'M' 0x4D ^ 'C' 0x43 =
    // 0x0E.
    s0[127] = 0x0E;
    // Sectors 1 to 15 describe the 15 save blocks. 0xA0 marks a block free and 0xFFFF means no
    // next block; the two 0xFF bytes cancel, so the checksum is 0xA0.
    for (int i = 1; i <= 15; ++i) {
        uint8_t* e = image + i * MEMCARD_SECTOR;
        e[0] = 0xA0;
        e[8] = e[9] = 0xFF;
        e[127] = 0xA0;
    }
    // The bad-sector list, with 0xFFFFFFFF for an unused entry. Six 0xFF bytes XOR to zero, so the
    // checksum byte can stay 0.
    for (int i = 16; i <= 35; ++i) {
        uint8_t* e = image + i * MEMCARD_SECTOR;
        memset(e, 0xFF, 4);
        e[8] = e[9] = 0xFF;
    }
    memcpy(image + 63 * MEMCARD_SECTOR, s0, MEMCARD_SECTOR);
}

int memcard_format_file(const char* path) {
    if (!path || !*path) return -1;
    uint8_t* image = static_cast<uint8_t*>(malloc(MEMCARD_SIZE));
    if (!image) return -1;
    memcard_format(image);
    // Truncates whatever is at path. A slot bound to the same file keeps its old image until
    // memcard_reload_bound.
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && write_full(fd, image, MEMCARD_SIZE) && fsync(fd) == 0;
    if (fd >= 0 && close(fd) != 0) ok = false;
    free(image);
    return ok ? 0 : -1;
}

int memcard_export_raw(int slot, uint8_t* out) {
    if (!valid_slot(slot) || !cards[slot].present || !out) return -1;
    memcpy(out, cards[slot].image, MEMCARD_SIZE);
    return 0;
}

int memcard_import_raw(int slot, const uint8_t* image) {
    attach_port();
    // A bound path is enough; the slot need not hold a card. Replay slots have no path, so an
    // import during a replay is refused here.
    if (!valid_slot(slot) || !image || !cards[slot].path[0]) return -1;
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

// Replay images carry MEMCARD_SIZE bytes per slot and no tail, so cards with a payload or an
// active codec cannot take part.
int memcard_replay_supported(void) {
    if (codec_on()) return 0;
    for (const Card& c : cards)
        if (c.payload || c.codec_error) return 0;
    return 1;
}

// Bit 0 of present is slot 0 and bit 1 is slot 1, so 2 means only the second slot holds a card.
// Both images are copied regardless, so images must span two full cards.
int memcard_replay_begin(const uint8_t* images, uint32_t present) {
    attach_port();
    if (!images || present > 3 || codec_on()) return -1;
    if (!replay_cards_in) {
        for (const Card& c : cards)
            if (c.payload || c.codec_error) return -1;
        // Pending writes go out before the swap, and a failure returns while the real cards are
        // still in place.
        for (int slot = 0; slot < 2; ++slot) {
            if (!cards[slot].dirty || !cards[slot].path[0]) continue;
            flush_card(slot);
            if (cards[slot].last_flush_result != 0) return -1;
        }
        memcpy(replay_saved_cards, cards, sizeof cards);
        memset(cards, 0, sizeof cards);  // payloads now belong to the saved records
        replay_cards_in = 1;
    } else {
        // Beginning again during a replay swaps only the replay images; the saved real cards must
        // not be overwritten.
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
    clear_card(cards[0]);
    clear_card(cards[1]);
    memcpy(cards, replay_saved_cards, sizeof cards);
    // Ownership of the payloads has gone back to cards, so the saved copies must not keep the
    // pointers.
    memset(replay_saved_cards, 0, sizeof replay_saved_cards);
    replay_cards_in = 0;
}

int memcard_rebind_dir(const char* folder) {
    if (replay_cards_in || !folder || !*folder) return -1;
    std::string paths[2];
    bool moves[2] = {false, false};
    // Both slots are checked before anything changes, so a conflict in the second leaves the first
    // on its old path.
    for (int slot = 0; slot < 2; ++slot) {
        const Card& c = cards[slot];
        if (!c.present && !c.path[0]) continue;
        paths[slot] = std::string(folder) + "/card" + std::to_string(slot + 1) + ".mcd";
        moves[slot] = paths[slot] != c.path;
        // A card already in the new folder is someone's saves: refuse rather than replace it.
        if (moves[slot] && file_exists(paths[slot].c_str())) {
            fprintf(stderr,
                    "ambertide: %s already holds a memory card; card folder not changed\n",
                    paths[slot].c_str());
            return -1;
        }
    }
    memcard_ensure_dir(folder);
    int result = 0;
    for (int slot = 0; slot < 2; ++slot) {
        if (paths[slot].empty()) continue;
        Card& c = cards[slot];
        set_path(c, paths[slot]);
        // Forces the image out to the new path. If the write fails the slot keeps that path and
        // stays dirty for a later flush.
        c.dirty = 1;
        flush_card(slot);
        if (c.last_flush_result != 0) result = -1;
    }
    return result;
}

// Changes names only, with no file access. A null or empty path leaves that slot as it is, whereas
// memcard_rebind_path unbinds it.
int memcard_rebind_paths(const char* path1, const char* path2) {
    if (replay_cards_in) return -1;
    if (path1 && *path1) set_path(cards[0], path1);
    if (path2 && *path2) set_path(cards[1], path2);
    return 0;
}

int memcard_rebind_path(int slot, const char* path) {
    if (replay_cards_in || !valid_slot(slot)) return -1;
    Card& c = cards[slot];
    if (!path || !*path) {
        c.path[0] = 0;
        // Unbinding discards unsaved changes.
        c.present = c.dirty = 0;
        return 0;
    }
    set_path(c, path);
    std::string parent = parent_of(path);
    if (!parent.empty()) memcard_ensure_dir(parent.c_str());
    return 0;
}

// Rereads both files and drops unsaved changes. A missing file is not created here; its slot
// becomes empty.
void memcard_reload_bound(void) {
    attach_port();
    if (replay_cards_in) return;
    for (int slot = 0; slot < 2; ++slot) {
        Card& c = cards[slot];
        bool ok = c.path[0] && open_and_load(slot, c) == 1;
        if (!ok) {
            drop_payload(c);
            c.present = c.dirty = c.payload_error = c.codec_error = 0;
            continue;
        }
        c.present = 1;
        c.dirty = 0;
    }
}

// Returns 0 even for a missing or unformatted file; callers look at exists and formatted.
int memcard_summary_path(const char* path, MemcardSummary* s) {
    if (!s) return -1;
    memset(s, 0, sizeof *s);
    s->total_blocks = 15;
    if (!path) return 0;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    s->exists = 1;
    uint8_t* image = static_cast<uint8_t*>(malloc(MEMCARD_SIZE));
    long n = image ? read_full(fd, image, MEMCARD_SIZE) : 0;
    if (n < 0) n = 0;
    if (n == MEMCARD_SIZE && image[0] == 'M' && image[1] == 'C') {
        s->formatted = 1;
        for (int i = 1; i <= 15; ++i) {
            // Used blocks have 5 in the high half of the state byte, as in 0x51, 0x52 and 0x53; a
            // free 0xA0 does not match. Sector i describes block i, stored at used[i - 1].
            if ((image[i * MEMCARD_SECTOR] & 0xF0) == 0x50) {
                s->used[i - 1] = 1;
                s->used_blocks++;
            }
        }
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
    // Points into the live record, so the text changes when the slot is rebound.
    if (path) *path = c.path;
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
    // Comparing with the space left avoids overflow in offset + length. At 16 bytes before the
    // end, a request for 100 yields 16.
    uint32_t n = length < MEMCARD_SIZE - offset ? length : MEMCARD_SIZE - offset;
    memcpy(out, cards[slot].image + offset, n);
    return n;
}

void memcard_reset(void) {
    // Ending the replay first brings the saved payloads back into cards, where the clears below
    // free them. Nothing is flushed.
    if (replay_cards_in) memcard_replay_end();
    clear_card(cards[0]);
    clear_card(cards[1]);
    extension_load = nullptr;
    extension_save = nullptr;
    sequence = 0;
    sio_set_card_hooks(nullptr);
}
