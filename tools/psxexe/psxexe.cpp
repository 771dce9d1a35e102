// psxexe: packs a flat MIPS binary into a PS-X EXE (2048-byte header + text padded to 2048) and
// prints the header of an existing one. Used by the guest-program build and the README's job.
//
//   psxexe pack <in.bin> <out.exe> [--load ADDR] [--entry ADDR] [--gp ADDR] [--stack ADDR]
//   psxexe info <file.exe>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Turns a raw program image into a loadable executable, or prints the header fields of one. main
// picks the command from the first argument. cmd_pack checks its options before touching a file,
// builds the complete output in memory and writes it in one go, while cmd_info reads the same
// fields back. Both use literal header offsets with put32 and get32, so a layout change has to be
// made in both commands. Exit codes are 0 for success, 1 for a file that cannot be used and 2 for
// a bad command line.
constexpr uint32_t kHeaderSize = 2048;
// Exactly eight characters with no terminator, so it must be copied and compared by sizeof, not
// with string functions.
constexpr const char kMagic[8] = {'P', 'S', '-', 'X', ' ', 'E', 'X', 'E'};
constexpr const char kRegionText[] = "Sony Computer Entertainment Inc. for North America area";

void put32(std::vector<uint8_t>& b, size_t off, uint32_t v) {
    // Stores the lowest byte first whatever the host's byte order: 0x80010000 becomes 00 00 01 80.
    // The caller must keep off + 3 inside the buffer.
    for (int i = 0; i < 4; i++) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t get32(const std::vector<uint8_t>& b, size_t off) {
    return uint32_t(b[off]) | uint32_t(b[off + 1]) << 8 | uint32_t(b[off + 2]) << 16 |
           uint32_t(b[off + 3]) << 24;
}

bool parse_u32(const char* s, uint32_t* out) {
    char* end = nullptr;
    // Base 0 lets the prefix choose the radix: 0x10 is 16, 010 is 8 and 10 is ten.
    unsigned long v = std::strtoul(s, &end, 0);
    // Trailing characters, as in 12k, are refused, and *out keeps its old value on failure.
    if (!end || *end != '\0' || v > 0xFFFFFFFFul) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

bool read_all(const char* path, std::vector<uint8_t>* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

int usage() {
    std::fprintf(stderr,
                 "usage: psxexe pack <in.bin> <out.exe> [--load ADDR] [--entry ADDR] [--gp ADDR] "
                 "[--stack ADDR]\n       psxexe info <file.exe>\n");
    return 2;
}

int cmd_pack(int argc, char** argv) {
    if (argc < 4) return usage();
    uint32_t load = 0x80010000u, entry = 0, gp = 0, stack = 0x801FFFF0u;
    bool entry_set = false;
    for (int i = 4; i < argc; i++) {
        uint32_t* dst = nullptr;
        if (!std::strcmp(argv[i], "--load")) dst = &load;
        else if (!std::strcmp(argv[i], "--entry")) { dst = &entry; entry_set = true; }
        else if (!std::strcmp(argv[i], "--gp")) dst = &gp;
        else if (!std::strcmp(argv[i], "--stack")) dst = &stack;
        if (!dst || i + 1 >= argc || !parse_u32(argv[i + 1], dst)) return usage();
        i++;
    }
    // Done after the loop so that --load counts wherever it appears; the separate flag lets an
    // explicit --entry 0 stand.
    if (!entry_set) entry = load;
    std::vector<uint8_t> body;
    if (!read_all(argv[2], &body)) {
        std::fprintf(stderr, "psxexe: cannot read %s\n", argv[2]);
        return 1;
    }
    // Rounds up to whole 2048-byte blocks: 5000 bytes give 7047 / 2048 = 3 blocks, or 6144, while
    // exactly 2048 stays 2048.
    size_t t_size = (body.size() + kHeaderSize - 1) / kHeaderSize * kHeaderSize;
    // An empty input still produces one block of zeros.
    if (t_size == 0) t_size = kHeaderSize;
    // The zero fill supplies both the tail padding and every header field not set below.
    std::vector<uint8_t> exe(kHeaderSize + t_size, 0);
    std::memcpy(exe.data(), kMagic, sizeof kMagic);
    put32(exe, 0x10, entry);
    put32(exe, 0x14, gp);
    put32(exe, 0x18, load);
    put32(exe, 0x1C, static_cast<uint32_t>(t_size));
    put32(exe, 0x30, stack);
    std::memcpy(exe.data() + 0x4C, kRegionText, sizeof kRegionText - 1);
    std::memcpy(exe.data() + kHeaderSize, body.data(), body.size());
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(exe.data()), static_cast<std::streamsize>(exe.size()));
    // Closing flushes buffered bytes, so a late write failure is still seen by the test that
    // follows.
    out.close();
    if (!out) {
        std::fprintf(stderr, "psxexe: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}

int cmd_info(int argc, char** argv) {
    if (argc != 3) return usage();
    std::vector<uint8_t> exe;
    if (!read_all(argv[2], &exe)) {
        std::fprintf(stderr, "psxexe: cannot read %s\n", argv[2]);
        return 1;
    }
    // The size test must come first: it keeps the comparison and all the fixed-offset reads below
    // within the buffer.
    if (exe.size() < kHeaderSize || std::memcmp(exe.data(), kMagic, sizeof kMagic) != 0) {
        std::fprintf(stderr, "psxexe: %s is not a PS-X EXE\n", argv[2]);
        return 1;
    }
    std::printf("file      %s (%zu bytes)\n", argv[2], exe.size());
    std::printf("pc0       0x%08X\n", get32(exe, 0x10));
    std::printf("gp0       0x%08X\n", get32(exe, 0x14));
    std::printf("t_addr    0x%08X\n", get32(exe, 0x18));
    std::printf("t_size    0x%08X (%u bytes)\n", get32(exe, 0x1C), get32(exe, 0x1C));
    std::printf("d_addr    0x%08X  d_size 0x%08X\n", get32(exe, 0x20), get32(exe, 0x24));
    std::printf("b_addr    0x%08X  b_size 0x%08X\n", get32(exe, 0x28), get32(exe, 0x2C));
    std::printf("s_addr    0x%08X  s_size 0x%08X\n", get32(exe, 0x30), get32(exe, 0x34));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    if (!std::strcmp(argv[1], "pack")) return cmd_pack(argc, argv);
    if (!std::strcmp(argv[1], "info")) return cmd_info(argc, argv);
    return usage();
}
