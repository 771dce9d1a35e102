// Text image guard of session start.
#include "host/startup/text_image_guard.h"

#include "cdrom/iso_reader.h"
#include "core/dirty_ram.h"
#include "core/psx_ram_geometry.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

namespace {
constexpr size_t kHeaderBytes = 2048;
constexpr size_t kLoadAddressAt = 0x18;
// The registered image must outlive the session: the tracker keeps only the pointer.
std::vector<uint8_t> s_image;
bool s_armed = false;

uint32_t header_load_address(const uint8_t* header) {
    uint32_t v = 0;
    std::memcpy(&v, header + kLoadAddressAt, sizeof v);
    return v;
}

// Registers the text that follows the header in `file`; false when the file is too short.
bool register_text(const std::vector<uint8_t>& file, uint32_t text_size, uint32_t& load, uint32_t& length) {
    if (file.size() <= kHeaderBytes) return false;
    load = header_load_address(file.data());
    const uint32_t physical = load & 0x1FFFFFFFu;
    length = text_guard_length(physical, text_size, file.size() - kHeaderBytes, g_ram_geometry.g_psx_ram_size);
    if (length == 0) return false;
    s_image.assign(file.begin() + kHeaderBytes, file.begin() + kHeaderBytes + length);
    dirty_ram_register_text_image(physical, s_image.data(), length);
    s_armed = true;
    return true;
}

std::vector<uint8_t> read_local(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> read_disc_file(PS1::ISOReader& iso, const std::string& name) {
    PS1::ISOFileEntry entry;
    if (name.empty() || !iso.FindFile(name, &entry) || entry.is_directory) return {};
    std::vector<uint8_t> buf(entry.size);
    buf.resize((size_t)iso.ReadFile(name, buf.data(), buf.size()));
    return buf;
}
}  // namespace

std::string text_guard_boot_name(const char* cnf, size_t len) {
    std::string lower(cnf, len);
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

uint32_t text_guard_length(uint32_t load_physical, uint32_t text_size, uint64_t bytes_after_header,
                           uint32_t ram_size) {
    const uint32_t ram_offset = load_physical & (ram_size - 1u);
    if (load_physical >= 0x800000u) return 0;  // not main RAM (nor a mirror of it)
    uint64_t length = text_size;
    if (length > bytes_after_header) length = bytes_after_header;
    if (length > ram_size - ram_offset) length = ram_size - ram_offset;
    return (uint32_t)length;
}

bool arm_text_image_guard(const std::filesystem::path& exe, uint32_t text_size, const std::string& disc) {
    if (s_armed) return true;
    uint32_t load = 0, length = 0;
    if (!exe.empty()) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(exe, ec) && register_text(read_local(exe), text_size, load, length)) {
            std::printf("ambertide: text image guard armed (0x%08X..0x%08X, local EXE)\n", load, load + length);
            return true;
        }
    }
    if (!disc.empty()) {
        PS1::ISOReader iso;
        if (iso.Open(disc)) {
            std::string name = exe.filename().string();
            std::vector<uint8_t> file = read_disc_file(iso, name);
            if (file.empty()) {
                std::vector<uint8_t> cnf(2047);
                cnf.resize((size_t)iso.ReadFile("SYSTEM.CNF", cnf.data(), cnf.size()));
                name = text_guard_boot_name(reinterpret_cast<const char*>(cnf.data()), cnf.size());
                file = read_disc_file(iso, name);
            }
            if (register_text(file, text_size, load, length)) {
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
void text_image_guard_reset(void) { s_armed = false; }
