// PS-X EXE header parser (see ps1_exe_parser.h). Called by the game.toml reader on the main
// thread during start-up, and by tools; keeps no state. Messages are built with fmt.
#include "config/ps1_exe_parser.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace Ambertide {
namespace {

// Turns a PS-X EXE file or buffer into a PS1Executable. parse_file reads and checks the header,
// loads no more than the program it declares and passes the bytes to parse_buffer, which checks
// the header again, copies the program, decodes the guard size and ends with
// PS1Executable::validate. apply_static_analysis_bound is a separate step that can shorten an
// executable already parsed. Failure shows in the return value with the reason in `error`; since
// validate_header may also leave a warning there on success, a non-empty `error` alone does not
// mean failure.
constexpr uint32_t kHeaderSize = 2048;
constexpr uint32_t kMinFileSize = kHeaderSize + 4;
constexpr uint32_t kRamWindow = 0x800000;

enum class Segment { kuseg, kseg0, kseg1, none };

Segment segment_of(uint32_t addr) {
    // The top three address bits select the segment: 0x00010000 gives 0, 0x80010000 gives 4 and
    // 0xA0010000 gives 5.
    switch (addr >> 29) {
    case 0: return Segment::kuseg;
    case 4: return Segment::kseg0;
    case 5: return Segment::kseg1;
    default: return Segment::none;
    }
}

const char* segment_name(uint32_t addr) {
    switch (segment_of(addr)) {
    case Segment::kuseg: return "KUSEG";
    case Segment::kseg0: return "KSEG0";
    case Segment::kseg1: return "KSEG1";
    default: return "none";
    }
}

uint32_t segment_base(uint32_t addr) { return addr & 0xE0000000u; }
uint32_t physical(uint32_t addr) { return addr & 0x1FFFFFFFu; }

// Bits 23..28 clear: the offset within the segment is below 8 MiB.
bool in_ram_window(uint32_t addr) {
    // 0x807FFFFF passes; 0x80800000 has bit 23 set and fails.
    return segment_of(addr) != Segment::none && (addr & 0x1F800000u) == 0;
}

}  // namespace

bool PS1ExeParser::validate_header(const PS1ExeHeader& h, std::string& error) {
    if (std::memcmp(h.magic, "PS-X EXE", 8) != 0) {
        // A full eight-character magic has no terminator, so strnlen bounds what is copied into
        // the message.
        error = fmt::format("Invalid magic identifier. Expected 'PS-X EXE', got '{}'",
                            std::string(h.magic, strnlen(h.magic, 8)));
        return false;
    }
    if (!in_ram_window(h.load_address)) {
        error = fmt::format("Invalid load address 0x{:08X}. Must be in main RAM: KUSEG "
                            "0x00000000-0x007FFFFF, KSEG0 0x80000000-0x807FFFFF or KSEG1 "
                            "0xA0000000-0xA07FFFFF",
                            h.load_address);
        return false;
    }
    if (h.text_size == 0) {
        error = "Invalid file size: 0 bytes";
        return false;
    }
    if (h.text_size > kRamWindow) {
        error = fmt::format("Suspicious file size: {} bytes (> 8 MiB main-RAM window)", h.text_size);
        return false;
    }
    // The sum is made in 64 bits and may touch the window's end: load address 0x80010000 takes up
    // to 0x7F0000 bytes, and one more is refused.
    if (uint64_t(physical(h.load_address)) + h.text_size > kRamWindow) {
        error = fmt::format("Load region overflows RAM: 0x{:08X}-0x{:08X} (beyond 0x{:08X})",
                            h.load_address, uint64_t(h.load_address) + h.text_size,
                            segment_base(h.load_address) | kRamWindow);
        return false;
    }
    if (!in_ram_window(h.entry_pc)) {
        error = fmt::format(
            "Invalid entry point 0x{:08X}. Must be in main RAM (KUSEG, KSEG0 or KSEG1)", h.entry_pc);
        return false;
    }
    // Once both addresses share a segment, the range check below can compare them directly without
    // masking.
    if (segment_of(h.entry_pc) != segment_of(h.load_address)) {
        error = fmt::format("Entry point 0x{:08X} ({}) and load address 0x{:08X} ({}) are in "
                            "different segments; an image has one link segment",
                            h.entry_pc, segment_name(h.entry_pc), h.load_address,
                            segment_name(h.load_address));
        return false;
    }
    const uint64_t end = uint64_t(h.load_address) + h.text_size;
    // An entry point outside the program is only a warning: `error` is filled but the result stays
    // true. The end is exclusive, so with load address 0x80010000 and size 0x800, an entry at
    // 0x80010800 counts as outside.
    if (h.entry_pc < h.load_address || h.entry_pc >= end) {
        error = fmt::format("Warning: Entry point 0x{:08X} is outside loaded range [0x{:08X}, "
                            "0x{:08X}). This may indicate overlay-based loading.",
                            h.entry_pc, h.load_address, end);
    }
    return true;
}

namespace {

// A file longer than its header declares: the rest is not part of the program.
void note_trailing_bytes(uint64_t size, uint64_t n, uint32_t text_size) {
    fmt::print(stderr,
               "ambertide: PS-X EXE is {} bytes on disc; header declares {} (2048 + {}). Using "
               "the header-declared program length and ignoring {} trailing bytes.\n",
               size, n, text_size, size - n);
}

}  // namespace

std::optional<PS1Executable> PS1ExeParser::parse_buffer(const std::vector<uint8_t>& bytes,
                                                        std::string& error) {
    if (bytes.size() < kMinFileSize) {
        error = fmt::format("Buffer too small: {} bytes (minimum 2052 bytes)", bytes.size());
        return std::nullopt;
    }
    PS1Executable exe;
    // The minimum-size check above guarantees that 2048 bytes are there to copy.
    std::memcpy(&exe.header, bytes.data(), kHeaderSize);
    if (!validate_header(exe.header, error)) return std::nullopt;

    const uint32_t text_size = exe.header.text_size;
    const uint64_t n = uint64_t(kHeaderSize) + text_size;
    if (bytes.size() < n) {
        error = fmt::format("File size mismatch: header specifies {} bytes total (2048 + {}), got {}",
                            n, text_size, bytes.size());
        return std::nullopt;
    }
    if (bytes.size() > n) note_trailing_bytes(bytes.size(), n, text_size);
    exe.program_text.assign(bytes.begin() + kHeaderSize, bytes.begin() + static_cast<long>(n));
    exe.analysis_guard_bytes = decode_analysis_guard_bytes(exe.header, text_size);
    // This comes last because it compares the copied program with the header and looks inside it
    // for BSS overlap.
    if (!exe.validate(error)) return std::nullopt;
    return exe;
}

std::optional<PS1Executable> PS1ExeParser::parse_file(const std::filesystem::path& path,
                                                      std::string& error) {
    // Only regular files: a folder reports a bogus length (and a huge allocation), a FIFO blocks.
    std::error_code ec;
    const bool regular = std::filesystem::is_regular_file(path, ec);
    std::ifstream in;
    // Opening at the end lets tellg report the file length.
    if (regular) in.open(path, std::ios::binary | std::ios::ate);
    if (!regular || !in) {
        error = fmt::format("Failed to open file: {}", path.string());
        return std::nullopt;
    }
    // A failed tellg gives -1, which falls under the minimum and is reported as 0 bytes.
    const std::streamoff length = in.tellg();
    if (length < std::streamoff(kMinFileSize)) {
        error = fmt::format("File too small: {} bytes (minimum 2052 bytes)",
                            length < 0 ? 0 : length);
        return std::nullopt;
    }
    // The header first: it bounds what is read, so a huge file costs only its program (at most
    // the 8 MiB the header may declare), never its whole length.
    std::vector<uint8_t> bytes(kHeaderSize);
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), kHeaderSize)) {
        error = "Failed to read file";
        return std::nullopt;
    }
    PS1ExeHeader header;
    std::memcpy(&header, bytes.data(), kHeaderSize);
    if (!validate_header(header, error)) return std::nullopt;
    // A truncated file is read to its real end and left to parse_buffer to refuse. With a
    // text_size of 4096 and a 4000-byte file, 4000 bytes are read and parse_buffer reports that
    // 6144 were expected.
    const uint64_t want = std::min<uint64_t>(uint64_t(kHeaderSize) + header.text_size, uint64_t(length));
    bytes.resize(static_cast<size_t>(want));
    // The stream already stands just past the header. data() is taken afresh because resize may
    // have moved the buffer.
    if (!in.read(reinterpret_cast<char*>(bytes.data()) + kHeaderSize, static_cast<std::streamsize>(want - kHeaderSize))) {
        error = "Failed to read file";
        return std::nullopt;
    }
    // What lies past the declared program is never read; it is only reported.
    const uint64_t n = uint64_t(kHeaderSize) + header.text_size;
    // Reported here because parse_buffer receives at most the declared length and so cannot see
    // the excess.
    if (uint64_t(length) > n) note_trailing_bytes(uint64_t(length), n, header.text_size);
    return parse_buffer(bytes, error);
}

bool PS1Executable::validate(std::string& error) const {
    if (!PS1ExeParser::validate_header(header, error)) return false;
    const PS1ExeHeader& h = header;
    if (program_text.size() != h.text_size) {
        error = fmt::format("Code data size mismatch: header specifies {} bytes, got {}",
                            h.text_size, program_text.size());
        return false;
    }
    // With no BSS its address is not examined.
    if (h.bss_size == 0) return true;
    // Physical addresses let a BSS written in one segment be compared with code linked in another.
    const uint32_t b = physical(h.bss_address);
    const uint32_t s = physical(h.load_address);
    const uint32_t e = physical(h.load_address + h.text_size);
    // A BSS starting at or after the end of the program cannot overlap it.
    if (b >= e) return true;
    const uint32_t bss_end = h.bss_address + h.bss_size;
    const uint32_t code_end = h.load_address + h.text_size;
    if (b < s) {
        error = fmt::format("BSS section [0x{:08X}, 0x{:08X}) begins before code [0x{:08X}, 0x{:08X})",
                            h.bss_address, bss_end, h.load_address, code_end);
        return false;
    }
    // A BSS may start inside the program if everything from there to the program's end is zero.
    // With 0x1000 bytes loaded at 0x80010000 and BSS at 0x80010F00, the last 0x100 bytes must be
    // zero.
    const bool zero = std::all_of(program_text.begin() + (b - s), program_text.end(),
                                  [](uint8_t v) { return v == 0; });
    if (!zero) {
        error = fmt::format(
            "BSS section [0x{:08X}, 0x{:08X}) overlaps non-zero code/data [0x{:08X}, 0x{:08X})",
            h.bss_address, bss_end, h.load_address, code_end);
        return false;
    }
    return true;
}

// Returns 0, meaning no guard, when the marker is absent or the size is unusable; a bad guard does
// not fail the parse.
uint32_t decode_analysis_guard_bytes(const PS1ExeHeader& header, uint32_t text_size) {
    if (std::memcmp(header.guard_marker, "AMBTGRD1", 8) != 0) return 0;
    const uint32_t g = header.guard_bytes;
    if (g % 4 != 0 || g < 4 || g > 4096) return 0;
    // At least one instruction word must remain besides the guard: a guard of 4 needs a text_size
    // of 8 or more.
    if (uint64_t(text_size) < uint64_t(g) + 4) return 0;
    return g;
}

// The executable is modified only after every check has passed, so a false result leaves it as it
// was.
bool apply_static_analysis_bound(PS1Executable& exe, uint32_t bound, std::string& error) {
    PS1ExeHeader& h = exe.header;
    const uint32_t t = h.text_size;
    if (bound == 0) {
        error = "game.text_size must be nonzero";
        return false;
    }
    if (bound % 4 != 0) {
        error = fmt::format("game.text_size 0x{:X} is not instruction-aligned", bound);
        return false;
    }
    if (uint64_t(physical(h.load_address)) + bound > kRamWindow) {
        error = fmt::format("game.text_size 0x{:X} extends past PS1 RAM", bound);
        return false;
    }
    // The entry must lie within the smaller of the two sizes, so neither a truncating nor a
    // rounded-up bound can leave it outside the program.
    if (h.entry_pc < h.load_address ||
        uint64_t(h.entry_pc) >= uint64_t(h.load_address) + std::min(bound, t)) {
        error = fmt::format("game.text_size 0x{:X} excludes entry_pc 0x{:08X}", bound, h.entry_pc);
        return false;
    }
    if (bound > t) {
        // Rounds the size up to 4 KiB: 0x1800 becomes 0x2000. A bound of exactly 0x2000 is then
        // accepted without changing anything, while 0x3000 is refused.
        const uint64_t canonical = (uint64_t(t) + 4095) & ~uint64_t(4095);
        if (bound == canonical) return true;
        error = fmt::format("game.text_size 0x{:X} exceeds PS-X EXE size 0x{:X} and is not its "
                            "canonical page-rounded reservation",
                            bound, t);
        return false;
    }
    if (bound == t) return true;
    if (bound % 4096 != 0) {
        error = fmt::format("truncated game.text_size 0x{:X} must be 4 KiB page-aligned", bound);
        return false;
    }
    // Makes sure the resize below only cuts bytes off and never pads the program.
    if (exe.program_text.size() != t) {
        error = fmt::format("cannot apply analysis bound: EXE payload is {} bytes, header is {}",
                            exe.program_text.size(), t);
        return false;
    }
    // Header size and program length change together, since validate requires them to be equal.
    // The guard size was decoded against the old length, so it is cleared.
    h.text_size = bound;
    exe.program_text.resize(bound);
    exe.analysis_guard_bytes = 0;
    return true;
}

}  // namespace Ambertide
