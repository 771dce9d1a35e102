// Fixtures for the configuration tests: PS-X EXE images built in memory and small folder trees
// with a game.toml, so each case states only the bytes or keys it is about.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace psx_test {

struct ExeSpec {
    uint32_t entry_pc = 0x80010000u;
    uint32_t load_address = 0x80010000u;
    uint32_t text_size = 0x800;
    uint32_t bss_address = 0;
    uint32_t bss_size = 0;
    uint32_t stack_base = 0x801FFFF0u;
    std::string magic = "PS-X EXE";
    std::string guard_marker;  // "AMBTGRD1" to declare a guard trailer
    uint32_t guard_bytes = 0;
    size_t text_bytes = SIZE_MAX;  // bytes after the header; SIZE_MAX: exactly text_size
    uint8_t fill = 0x11;           // value of every program byte
};

// The file image: 2048-byte header plus the program bytes.
std::vector<uint8_t> make_ps_exe(const ExeSpec& spec);
void write_bytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes);

}  // namespace psx_test
