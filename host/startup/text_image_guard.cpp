// Text image guard of session start.
#include "host/startup/text_image_guard.h"
#include "core/state_contents.h"

#include "cdrom/iso_reader.h"
#include "core/dirty_ram.h"
#include "core/psx_ram_geometry.h"

#include "platform/regular_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace {
// Finds the game's program text in a local executable or on the disc, and hands it with its load
// address to the dirty-RAM tracker. arm_text_image_guard tries the sources in turn; each one reads
// the header, lets text_length_of bound the length, reads that much text and passes it to
// register_image. That step moves the bytes into s_image, which keeps them alive for the tracker,
// and sets s_armed, so that later calls return at once. A source that fails registers nothing.
constexpr size_t kHeaderBytes = 2048;
constexpr size_t kLoadAddressAt = 0x18;
constexpr size_t kTextSizeAt = 0x1C;
// The registered image must outlive the session: the tracker keeps only the pointer.
std::vector<uint8_t> s_image;
bool s_armed = false;

uint32_t header_word(const uint8_t* header, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, header + at, sizeof v);
    return v;
}

// Bytes of text to take after `header` from a file of `file_bytes`: never more than the header
// says (when it says anything), the file holds or main RAM has room for, so a huge file costs
// no more than a small one. 0 with `why` set when the header's own size cannot fit in RAM.
uint32_t text_length_of(const uint8_t* header, uint64_t file_bytes, uint32_t text_size, uint32_t& load,
                        std::string& why) {
    load = header_word(header, kLoadAddressAt);
    const uint32_t physical = load & 0x1FFFFFFFu, declared = header_word(header, kTextSizeAt);
    const uint32_t ram = psx_ram_size();
    // An oversized declaration is refused, not clipped. With 2 MiB of RAM and a load address of
    // 0x80010000 the room is 0x1F0000 bytes, so a declared 0x1F0800 gives 0. Physical addresses
    // from 0x800000 up skip this test and get their 0 from startup_text_guard_length, without a
    // reason in `why`.
    if (physical < 0x800000u && declared > ram - (physical & (ram - 1u))) {
        char t[160];
        std::snprintf(t, sizeof t, "its header gives 0x%X bytes of text at 0x%08X, more than main RAM holds there",
                      declared, load);
        why = t;
        return 0;
    }
    // The subtraction is unsigned, so a file shorter than the header must give 0 here, not a huge
    // count.
    uint64_t after = file_bytes > kHeaderBytes ? file_bytes - kHeaderBytes : 0;
    if (declared && declared < after) after = declared;
    return startup_text_guard_length(physical, text_size, after, ram);
}

// The bytes move into s_image before the pointer is taken, since the tracker keeps that pointer
// after `text` is gone.
void register_image(std::vector<uint8_t>&& text, uint32_t load, uint32_t length) {
    s_image = std::move(text);
    dirty_ram_register_text_image(load & 0x1FFFFFFFu, s_image.data(), length);
    s_armed = true;
}

// pread may return fewer bytes than asked or be interrupted, so it repeats until `n` bytes are in;
// the end of the file before that counts as failure.
bool read_exact(int fd, uint8_t* out, size_t n, off_t at) {
    while (n > 0) {
        const ssize_t got = ::pread(fd, out, n, at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got, n -= (size_t)got, at += got;
    }
    return true;
}

// The local executable's text; false (with `why` when there is something to say) otherwise.
bool register_local(const std::filesystem::path& exe, uint32_t text_size, uint32_t& load, uint32_t& length,
                    std::string& why) {
    const int fd = psx_open_regular_file(exe.c_str());
    if (fd < 0) return false;
    struct stat st;
    uint8_t header[kHeaderBytes];
    bool ok = ::fstat(fd, &st) == 0 && (uint64_t)st.st_size > kHeaderBytes && read_exact(fd, header, kHeaderBytes, 0);
    if (ok) length = text_length_of(header, (uint64_t)st.st_size, text_size, load, why);
    std::vector<uint8_t> text;
    if (ok && length) {
        text.assign(length, 0);
        ok = read_exact(fd, text.data(), length, (off_t)kHeaderBytes);
    }
    ::close(fd);
    if (!ok || !length) return false;
    register_image(std::move(text), load, length);
    return true;
}

bool register_disc_file(PS1::ISOReader& iso, const std::string& name, uint32_t text_size, uint32_t& load,
                        uint32_t& length, std::string& why) {
    PS1::ISOFileEntry entry;
    if (name.empty() || !iso.FindFile(name, &entry) || entry.is_directory || entry.size <= kHeaderBytes) return false;
    // ReadFile takes no offset, so the header is read alone to learn the length, then header and
    // text together, and the header is cut off the front.
    std::vector<uint8_t> buf(kHeaderBytes);
    if (iso.ReadFile(name, buf.data(), kHeaderBytes) != kHeaderBytes) return false;
    length = text_length_of(buf.data(), entry.size, text_size, load, why);
    if (!length) return false;
    buf.resize(kHeaderBytes + length);
    if (iso.ReadFile(name, buf.data(), buf.size()) != buf.size()) return false;
    buf.erase(buf.begin(), buf.begin() + kHeaderBytes);
    register_image(std::move(buf), load, length);
    return true;
}
}  // namespace

std::string startup_text_guard_boot_name(const char* cnf, size_t len) {
    std::string lower(cnf, len);
    // Only the search uses the lower-cased copy; the name is taken from `cnf` and keeps its case.
    // "cdrom:\EXE\MAIN.EXE;1" gives "MAIN.EXE".
    for (char& c : lower) c = (char)std::tolower((unsigned char)c);
    size_t at = lower.find("cdrom:");
    if (at == std::string::npos) return {};
    at += 6;
    while (at < len && (cnf[at] == '\\' || cnf[at] == '/')) ++at;
    std::string path;
    // 65 characters, one more than the console's own limit: names of exactly 64 still end cleanly.
    while (at < len && path.size() < 65) {
        const char c = cnf[at++];
        if (c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';') break;
        path += c;
    }
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

uint32_t startup_text_guard_length(uint32_t load_physical, uint32_t text_size, uint64_t bytes_after_header,
                                   uint32_t ram_size) {
    // The mask needs a power-of-two RAM size and folds mirrors onto RAM: with 2 MiB, 0x3F0000
    // becomes offset 0x1F0000, which leaves 0x10000 bytes, so a text size of 0x20000 is cut to
    // 0x10000 even when the file holds it all.
    const uint32_t ram_offset = load_physical & (ram_size - 1u);
    if (load_physical >= 0x800000u) return 0;  // not main RAM (nor a mirror of it)
    uint64_t length = text_size;
    if (length > bytes_after_header) length = bytes_after_header;
    if (length > ram_size - ram_offset) length = ram_size - ram_offset;
    return (uint32_t)length;
}

bool arm_text_image_guard(const std::filesystem::path& exe, uint32_t text_size, const std::string& disc) {
    // Already armed counts as success, whatever executable or disc is named this time.
    if (s_armed) return true;
    uint32_t load = 0, length = 0;
    std::string why;
    if (!exe.empty()) {
        if (register_local(exe, text_size, load, length, why)) {
            std::printf("ambertide: text image guard armed (0x%08X..0x%08X, local EXE)\n", load, load + length);
            return true;
        }
        // `why` is filled only for a header whose size cannot fit; a missing or short file passes
        // on to the disc silently.
        if (!why.empty()) std::printf("ambertide: %s is not used for the text image guard: %s\n", exe.string().c_str(), why.c_str());
    }
    if (!disc.empty()) {
        PS1::ISOReader iso;
        if (iso.Open(disc)) {
            // The disc is first searched for the local file's name. An empty `exe` gives an empty
            // name, which register_disc_file refuses, and SYSTEM.CNF decides.
            std::string name = exe.filename().string();
            const auto try_name = [&] {
                // Cleared so that a reason left by the local file or the earlier name is not
                // printed for this one.
                why.clear();
                if (register_disc_file(iso, name, text_size, load, length, why)) return true;
                if (!why.empty())
                    std::printf("ambertide: the disc's %s is not used for the text image guard: %s\n", name.c_str(),
                                why.c_str());
                return false;
            };
            bool armed = try_name();
            if (!armed) {
                std::vector<uint8_t> cnf(2047);
                cnf.resize((size_t)iso.ReadFile("SYSTEM.CNF", cnf.data(), cnf.size()));
                const std::string boot = startup_text_guard_boot_name(reinterpret_cast<const char*>(cnf.data()), cnf.size());
                if (boot != name) name = boot, armed = try_name();
            }
            if (armed) {
                std::printf("ambertide: text image guard armed (0x%08X..0x%08X, disc %s)\n", load, load + length,
                            name.c_str());
                return true;
            }
        }
    }
    std::printf("ambertide: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) \xE2\x80\x94 "
                "native text dispatch will be conservative\n");
    return false;
}

// The image stays allocated: the tracker may still point at it until the next registration.
void startup_text_image_guard_reset(void) { s_armed = false; }

// Lists the image and its flag together as session state; the table is static, so the returned
// pointer stays valid.
const PsxStateRecord* startup_text_image_guard_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_OBJECT("text_image_guard.image", s_image, PSX_STATE_SESSION),
        PSX_STATE_RECORD("text_image_guard.armed", s_armed, PSX_STATE_SESSION),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
