// PS-X EXE parser: header checks in their order, buffer and file sizes, BSS against the text,
// the guard trailer and the analysis bound; plus the EXE our own guest toolchain builds.
#include "config/ps1_exe_parser.h"
#include "tests/support/config_fixtures.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include <sys/resource.h>
#include <sys/stat.h>

using Ambertide::PS1ExeParser;
using psx_test::ExeSpec;
using psx_test::make_ps_exe;

namespace {

// `ok` and `message` are independent. The overlay entry row parses successfully and still leaves a
// warning in the error text.
struct HeaderCase {
    const char* what;
    ExeSpec spec;
    bool ok;
    std::string message;  // error text after the parse ("" = untouched)
};

// Each row starts from a default spec and edits only the fields its rule is about. The messages
// below show those defaults: load and entry at 0x80010000, 0x800 bytes of text.
ExeSpec with(std::function<void(ExeSpec&)> edit) {
    ExeSpec s;
    edit(s);
    return s;
}

TEST(PsExeParser, HeaderAndBufferRules) {
    // Rows that declare a huge size but carry 4 bytes also fix the order of the checks, as the
    // size or RAM error must come before the length mismatch. At the limit, 0x80010000 + 0x7F0000
    // ends exactly at 0x80800000 and passes, while four more bytes fail. The two BSS rows starting
    // at 0x80010400 differ only in the fill: overlapping zeros is allowed, overlapping other bytes
    // is not.
    const HeaderCase cases[] = {
        {"plain", ExeSpec{}, true, ""},
        {"magic", with([](ExeSpec& s) { s.magic = "PS-X EXF"; }), false,
         "Invalid magic identifier. Expected 'PS-X EXE', got 'PS-X EXF'"},
        {"load in KSEG2", with([](ExeSpec& s) { s.load_address = 0xC0010000u; }), false,
         "Invalid load address 0xC0010000. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, "
         "KSEG0 0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF"},
        {"load past 8 MiB", with([](ExeSpec& s) { s.load_address = 0x80800000u; }), false,
         "Invalid load address 0x80800000. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, "
         "KSEG0 0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF"},
        {"size 0", with([](ExeSpec& s) { s.text_size = 0; s.text_bytes = 4; }), false,
         "Invalid file size: 0 bytes"},
        {"size > 8 MiB", with([](ExeSpec& s) { s.text_size = 0x800004; s.text_bytes = 4; }), false,
         "Suspicious file size: 8388612 bytes (> 8 MiB main-RAM window)"},
        {"ends at 8 MiB", with([](ExeSpec& s) { s.text_size = 0x7F0000; }), true, ""},
        {"4 bytes past RAM", with([](ExeSpec& s) { s.text_size = 0x7F0004; s.text_bytes = 4; }), false,
         "Load region overflows RAM: 0x80010000-0x80800004 (beyond 0x80800000)"},
        {"entry outside RAM", with([](ExeSpec& s) { s.entry_pc = 0xBFC00000u; }), false,
         "Invalid entry point 0xBFC00000. Must be in main RAM (KUSEG, KSEG0 or KSEG1)"},
        {"segments differ", with([](ExeSpec& s) { s.load_address = 0x00010000u; }), false,
         "Entry point 0x80010000 (KSEG0) and load address 0x00010000 (KUSEG) are in different "
         "segments; an image has one link segment"},
        {"overlay entry", with([](ExeSpec& s) { s.entry_pc = 0x80400000u; s.text_size = 0x1000; }), true,
         "Warning: Entry point 0x80400000 is outside loaded range [0x80010000, 0x80011000). This "
         "may indicate overlay-based loading."},
        {"short body", with([](ExeSpec& s) { s.text_size = 0x1000; s.text_bytes = 0x800; }), false,
         "File size mismatch: header specifies 6144 bytes total (2048 + 4096), got 4096"},
        {"BSS after text", with([](ExeSpec& s) { s.bss_address = 0x80010800u; s.bss_size = 0x100; }), true, ""},
        {"BSS before text", with([](ExeSpec& s) { s.bss_address = 0x8000F000u; s.bss_size = 0x100; s.fill = 0; }),
         false, "BSS section [0x8000F000, 0x8000F100) begins before code [0x80010000, 0x80010800)"},
        {"BSS over zeros", with([](ExeSpec& s) { s.bss_address = 0x80010400u; s.bss_size = 0x800; s.fill = 0; }),
         true, ""},
        {"BSS over code", with([](ExeSpec& s) { s.bss_address = 0x80010400u; s.bss_size = 0x800; }), false,
         "BSS section [0x80010400, 0x80010C00) overlaps non-zero code/data [0x80010000, 0x80010800)"},
    };
    for (const HeaderCase& c : cases) {
        // A fresh string for each row, so an empty result proves that the parser wrote nothing.
        std::string error;
        auto exe = PS1ExeParser::parse_buffer(make_ps_exe(c.spec), error);
        EXPECT_EQ(exe.has_value(), c.ok) << c.what;
        EXPECT_EQ(error, c.message) << c.what;
    }
}

TEST(PsExeParser, SmallestFileAndTrailingBytes) {
    psx_test::TempDir tmp;
    ExeSpec s;
    // One instruction word is the least text accepted: 2048 header bytes + 4 = 2052.
    s.text_size = 4;
    psx_test::write_bytes(tmp / "min.exe", make_ps_exe(s));
    std::string error;
    auto exe = PS1ExeParser::parse_file(tmp / "min.exe", error);
    ASSERT_TRUE(exe) << error;
    EXPECT_EQ(exe->program_text.size(), 4u);

    auto bytes = make_ps_exe(s);
    bytes.pop_back();
    psx_test::write_bytes(tmp / "short.exe", bytes);
    EXPECT_FALSE(PS1ExeParser::parse_file(tmp / "short.exe", error));
    EXPECT_EQ(error, "File too small: 2051 bytes (minimum 2052 bytes)");
    // The same 2051 bytes go through both entry points; only the first word of the message
    // differs.
    EXPECT_FALSE(PS1ExeParser::parse_buffer(bytes, error));
    EXPECT_EQ(error, "Buffer too small: 2051 bytes (minimum 2052 bytes)");
    EXPECT_FALSE(PS1ExeParser::parse_file(tmp / "absent.exe", error));
    EXPECT_EQ(error, "Failed to open file: " + (tmp / "absent.exe").string());
    EXPECT_FALSE(PS1ExeParser::parse_file(tmp.path(), error)) << "a folder is refused, not read";
    EXPECT_EQ(error, "Failed to open file: " + tmp.path().string());

    // The header declares 2048 + 4096 = 6144 bytes and the buffer holds 2048 + 6144 = 8192, so
    // 2048 are left over. They are reported on stderr and not through the error string, because
    // the parse succeeds.
    s.text_size = 0x1000;
    s.text_bytes = 0x1800;
    std::string quiet;
    testing::internal::CaptureStderr();
    exe = PS1ExeParser::parse_buffer(make_ps_exe(s), quiet);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(exe);
    EXPECT_EQ(exe->program_text.size(), 0x1000u);
    EXPECT_EQ(quiet, "");
    EXPECT_EQ(err, "ambertide: PS-X EXE is 8192 bytes on disc; header declares 6144 (2048 + 4096). "
                   "Using the header-declared program length and ignoring 2048 trailing bytes.\n");
}

TEST(PsExeParser, AFileIsReadOnlyAsFarAsItsHeaderDeclares) {
    psx_test::TempDir tmp;
    ExeSpec s;
    s.text_size = 0x1000;
    psx_test::write_bytes(tmp / "huge.exe", make_ps_exe(s));
    // 4 GiB on disc (sparse): the header, its 4 KiB of text, then nothing the program needs.
    std::filesystem::resize_file(tmp / "huge.exe", (uint64_t(1) << 32) + 16);
    // EXPECT_EXIT runs this in a child process, so neither the memory limit nor the exit touches
    // the other tests. The exit code carries the verdict: 0 only if the parse worked and gave
    // 0x1000 bytes of text.
    const auto parse_in_little_memory = [&] {
#if !defined(__SANITIZE_ADDRESS__)
        // Far below the file's size: reading it whole cannot fit.
        rlimit lim;
        // The limit is on address space, so mapping the whole file would fail as well as reading
        // it. AddressSanitizer reserves far more than 1 GiB for itself, which is why its builds
        // skip this step.
        lim.rlim_cur = lim.rlim_max = uint64_t(1) << 30;
        setrlimit(RLIMIT_AS, &lim);
#endif
        std::string error;
        const auto exe = PS1ExeParser::parse_file(tmp / "huge.exe", error);
        std::exit(exe && exe->program_text.size() == 0x1000u ? 0 : 1);
    };
    // The count is the file size less what the header declares: 4294967312 - 6144 = 4294961168.
    EXPECT_EXIT(parse_in_little_memory(), ::testing::ExitedWithCode(0), "ignoring 4294961168 trailing bytes");

    // A file shorter than its header declares is judged by its length, as a buffer is.
    s.text_bytes = 0x800;
    // `text_size` is still 0x1000 here, so the file lacks the second half of its declared text.
    psx_test::write_bytes(tmp / "short.exe", make_ps_exe(s));
    std::string error;
    EXPECT_FALSE(PS1ExeParser::parse_file(tmp / "short.exe", error));
    EXPECT_EQ(error, "File size mismatch: header specifies 6144 bytes total (2048 + 4096), got 4096");
    // A FIFO is never opened (it would block start-up until a writer came).
    ASSERT_EQ(mkfifo((tmp / "pipe.exe").c_str(), 0600), 0);
    EXPECT_FALSE(PS1ExeParser::parse_file(tmp / "pipe.exe", error));
    EXPECT_EQ(error, "Failed to open file: " + (tmp / "pipe.exe").string());
}

TEST(PsExeParser, GuardTrailer) {
    // A guard counts only with the exact marker, a nonzero multiple of 4 up to 4096, and at least
    // one word of text besides it. So 0x100 is refused for size 0x103 and accepted for 0x104, and
    // 4096 just fits in 4100. Everything else decodes to 0, meaning no guard.
    struct { const char* marker; uint32_t guard, size, expect; } cases[] = {
        {"AMBTGRD1", 0x100, 0x103, 0}, {"AMBTGRD1", 0x100, 0x104, 0x100}, {"AMBTGRD1", 4100, 0x10000, 0},
        {"AMBTGRD1", 0, 0x1000, 0},    {"AMBTGRD1", 6, 0x1000, 0},        {"AMBTGRD0", 0x100, 0x1000, 0},
        {"AMBTGRD1", 4096, 4100, 4096},
    };
    for (const auto& c : cases) {
        ExeSpec s;
        s.guard_marker = c.marker;
        s.guard_bytes = c.guard;
        auto bytes = make_ps_exe(s);
        Ambertide::PS1ExeHeader h;
        // The decoder takes the header and the text size separately, so the sizes in the table
        // need not match the file built here.
        std::memcpy(&h, bytes.data(), sizeof h);
        EXPECT_EQ(Ambertide::decode_analysis_guard_bytes(h, c.size), c.expect) << c.guard << " " << c.size;
    }
}

TEST(PsExeParser, AnalysisBound) {
    ExeSpec s;
    // An odd size is neither word nor page aligned, which keeps the rules apart: 0x2000 is its
    // page-rounded form and is accepted without changing the image, whereas 0x1804 is merely
    // larger and is refused.
    s.text_size = 0x1801;
    s.text_bytes = 0x1801;
    s.guard_marker = "AMBTGRD1";
    s.guard_bytes = 0x100;
    std::string error;
    auto base = PS1ExeParser::parse_buffer(make_ps_exe(s), error);
    ASSERT_TRUE(base) << error;
    ASSERT_EQ(base->analysis_guard_bytes, 0x100u);
    // A smaller bound really cuts the image, and must then be a multiple of 4 KiB: 0x1000 passes,
    // 0x1400 does not. Word alignment is judged earlier, so 0x1801 fails on that even though it
    // equals the size of the image.
    struct { uint32_t bound; bool ok; const char* message; uint32_t size_after; } cases[] = {
        {0x2000, true, "", 0x1801},
        {0x1801, false, "game.text_size 0x1801 is not instruction-aligned", 0x1801},
        {0x1804, false, "game.text_size 0x1804 exceeds PS-X EXE size 0x1801 and is not its canonical page-rounded reservation", 0x1801},
        {0x1000, true, "", 0x1000},
        {0x1400, false, "truncated game.text_size 0x1400 must be 4 KiB page-aligned", 0x1801},
        {0, false, "game.text_size must be nonzero", 0x1801},
        {0x1002, false, "game.text_size 0x1002 is not instruction-aligned", 0x1801},
        {0x7F0004, false, "game.text_size 0x7F0004 extends past PS1 RAM", 0x1801},
    };
    for (const auto& c : cases) {
        // The bound edits the image in place, so each row works on its own copy; otherwise the cut
        // to 0x1000 would carry over into the rows after it.
        auto exe = *base;
        std::string err;
        EXPECT_EQ(Ambertide::apply_static_analysis_bound(exe, c.bound, err), c.ok) << c.bound;
        EXPECT_EQ(err, c.message);
        // Header size and text length must move together, and a refused bound must leave both as
        // they were.
        EXPECT_EQ(exe.header.text_size, c.size_after);
        EXPECT_EQ(exe.program_text.size(), c.size_after);
        // A cut drops the guard count to 0, while a bound that leaves the size alone, or is
        // refused, keeps it.
        EXPECT_EQ(exe.analysis_guard_bytes, c.size_after == 0x1000 ? 0u : 0x100u);
    }
    auto exe = *base;
    // This entry lies inside the full text, which ends at 0x80011801, but beyond the cut at
    // 0x80011000. It is set after parsing, so only the bound check sees it.
    exe.header.entry_pc = 0x80011800u;
    EXPECT_FALSE(Ambertide::apply_static_analysis_bound(exe, 0x1000, error));
    EXPECT_EQ(error, "game.text_size 0x1000 excludes entry_pc 0x80011800");
}

#ifdef PSX_HAVE_GUEST_HELLO
TEST(PsExeParser, GuestHelloParsesToThePackersHeader) {
    const std::filesystem::path path = std::string(PSX_BINARY_DIR) + "/guest/hello/hello.exe";
    std::string error;
    auto exe = PS1ExeParser::parse_file(path, error);
    ASSERT_TRUE(exe) << error;
    const std::string raw = psx_test::read_file(path);
    // Header words are read straight from the file by offset, so the parser's struct is compared
    // with the raw bytes and not with itself. memcpy avoids an unaligned read, and the value is
    // right on a little-endian host, as the format stores its words that way.
    auto word = [&](size_t off) {
        uint32_t v = 0;
        std::memcpy(&v, raw.data() + off, 4);
        return v;
    };
    EXPECT_EQ(exe->header.entry_pc, 0x80010000u);
    EXPECT_EQ(exe->header.load_address, 0x80010000u);
    EXPECT_EQ(exe->header.text_size, word(0x1C));
    EXPECT_EQ(exe->header.stack_base, word(0x30));
    EXPECT_EQ(exe->header.stack_base, 0x801FFFF0u);
    // Header and text account for the whole file, so the packer left no trailing bytes for the
    // parser to ignore.
    EXPECT_EQ(exe->program_text.size() + 2048, raw.size());
    EXPECT_EQ(std::string(exe->program_text.begin(), exe->program_text.end()), raw.substr(2048));
}
#endif

}  // namespace
