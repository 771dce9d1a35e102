// PS-X EXE reader: the 2048-byte header and the program text that follows it, checked against
// the console's 8 MiB main-RAM window. The game.toml reader calls it to fill absent load values.
// Stateless; failures are reported by return value plus a message in a caller-owned string.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Ambertide {

// Byte-for-byte copy of the file's header (little-endian words, the host's order on x86-64).
struct PS1ExeHeader {
    char magic[8];
    uint8_t reserved_08[8];
    uint32_t entry_pc;
    uint32_t initial_gp;
    uint32_t load_address;
    uint32_t text_size;
    uint32_t data_address;
    uint32_t data_size;
    uint32_t bss_address;
    uint32_t bss_size;
    uint32_t stack_base;
    uint32_t stack_offset;
    uint8_t reserved_38[1960];
    char guard_marker[8];
    uint32_t guard_bytes;
    uint8_t reserved_7ec[20];
};
static_assert(sizeof(PS1ExeHeader) == 2048);
static_assert(offsetof(PS1ExeHeader, entry_pc) == 0x10);
static_assert(offsetof(PS1ExeHeader, stack_base) == 0x30);
static_assert(offsetof(PS1ExeHeader, guard_marker) == 0x7E0);
static_assert(offsetof(PS1ExeHeader, guard_bytes) == 0x7E8);

struct PS1Executable {
    PS1ExeHeader header{};
    std::vector<uint8_t> program_text;
    uint32_t analysis_guard_bytes = 0;

    // Header checks again, then text length and the BSS region against the text.
    bool validate(std::string& error) const;
};

class PS1ExeParser {
public:
    static std::optional<PS1Executable> parse_file(const std::filesystem::path& path,
                                                   std::string& error);
    static std::optional<PS1Executable> parse_buffer(const std::vector<uint8_t>& bytes,
                                                     std::string& error);
    // True when the header describes a program inside main RAM. An entry point outside the
    // loaded range is accepted with a warning left in `error`.
    static bool validate_header(const PS1ExeHeader& header, std::string& error);
};

// The usable analysis-guard trailer length ("AMBTGRD1" marker), or 0.
uint32_t decode_analysis_guard_bytes(const PS1ExeHeader& header, uint32_t text_size);

// Fits the executable to a configured text size (game.toml `text_size`).
bool apply_static_analysis_bound(PS1Executable& exe, uint32_t bound, std::string& error);

}  // namespace Ambertide
