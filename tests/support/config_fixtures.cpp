// PS-X EXE images for the configuration tests (see config_fixtures.h).
#include "tests/support/config_fixtures.h"

#include <cstring>
#include <fstream>

namespace psx_test {
namespace {

// Builds PS-X EXE images as byte vectors, a 2048-byte header and then the program, and writes them
// to disk. put32 stores header fields low byte first, whatever the host's byte order.
void put32(std::vector<uint8_t>& b, size_t off, uint32_t v) {
    for (int i = 0; i < 4; i++) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

std::vector<uint8_t> make_ps_exe(const ExeSpec& s) {
    // The body may disagree with the header: text_size 0x800 with text_bytes 0x100 gives 2304
    // bytes that still declare 0x800.
    const size_t body = s.text_bytes == SIZE_MAX ? s.text_size : s.text_bytes;
    std::vector<uint8_t> b(2048 + body, s.fill);
    std::fill(b.begin(), b.begin() + 2048, 0);
    // A longer magic is cut at 8 bytes; a shorter one leaves zeros.
    std::memcpy(b.data(), s.magic.data(), std::min<size_t>(8, s.magic.size()));
    put32(b, 0x10, s.entry_pc);
    put32(b, 0x18, s.load_address);
    put32(b, 0x1C, s.text_size);
    put32(b, 0x28, s.bss_address);
    put32(b, 0x2C, s.bss_size);
    put32(b, 0x30, s.stack_base);
    std::memcpy(b.data() + 0x7E0, s.guard_marker.data(), std::min<size_t>(8, s.guard_marker.size()));
    put32(b, 0x7E8, s.guard_bytes);
    return b;
}

void write_bytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace psx_test
