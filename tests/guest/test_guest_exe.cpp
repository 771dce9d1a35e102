// The guest toolchain's output: the PS-X EXE header our packer writes, and that the compiled
// code holds MIPS I instructions only (the console's R3000A has nothing later).
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>

namespace {

// Assembles a little-endian word, so bytes 00 00 01 80 give 0x80010000. The cast through uint8_t
// keeps a byte of 0x80 or more from sign-extending over the higher ones. Nothing checks the range:
// off + 4 must lie within b.
uint32_t get32(const std::string& b, size_t off) {
    auto u = [&](size_t i) { return uint32_t(static_cast<uint8_t>(b[off + i])); };
    return u(0) | u(1) << 8 | u(2) << 16 | u(3) << 24;
}

const std::set<std::string>& mips1_mnemonics() {
    static const std::set<std::string> s = {
        "add",   "addi",  "addiu", "addu",  "and",   "andi",  "beq",   "bgez",  "bgezal", "bgtz",
        "blez",  "bltz",  "bltzal", "bne",  "break", "cfc2",  "ctc2",  "div",   "divu",   "j",
        "jal",   "jalr",  "jr",    "lb",    "lbu",   "lh",    "lhu",   "lui",   "lw",     "lwc2",
        "lwl",   "lwr",   "mfc0",  "mfc2",  "mfhi",  "mflo",  "mtc0",  "mtc2",  "mthi",   "mtlo",
        "mult",  "multu", "nor",   "or",    "ori",   "rfe",   "sb",    "sh",    "sll",    "sllv",
        "slt",   "slti",  "sltiu", "sltu",  "sra",   "srav",  "srl",   "srlv",  "sub",    "subu",
        "sw",    "swc2",  "swl",   "swr",   "syscall", "xor", "xori",  "c2",    "nop",   "negu",  "neg",
    };
    return s;
}

TEST(GuestExe, HelloHeader) {
    std::string exe = psx_test::read_file(std::string(PSX_GUEST_BIN_DIR) + "/hello/hello.exe");
    // Fatal, because the fixed-offset reads below need these bytes and substr throws when its
    // start is past the end.
    ASSERT_GE(exe.size(), 4096u);
    EXPECT_EQ(exe.substr(0, 8), "PS-X EXE");
    EXPECT_EQ(get32(exe, 0x10), 0x80010000u) << "pc0: crt0 is linked first";
    EXPECT_EQ(get32(exe, 0x18), 0x80010000u) << "t_addr";
    uint32_t t_size = get32(exe, 0x1C);
    EXPECT_EQ(t_size % 2048, 0u);
    EXPECT_EQ(exe.size(), 2048u + t_size);
    std::string bin = psx_test::read_file(std::string(PSX_GUEST_BIN_DIR) + "/hello/hello.bin");
    // Covers only the image's own length; padding up to the 2048-byte multiple is not compared.
    EXPECT_EQ(exe.substr(2048, bin.size()), bin) << "the body is the linked image";
    EXPECT_NE(exe.find("Hello from the guest"), std::string::npos);
}

TEST(GuestExe, HelloIsMipsIOnly) {
    std::string elf = std::string(PSX_GUEST_BIN_DIR) + "/hello/hello.elf";
    // Starts as a failure, so a capture that never sets it cannot pass the assertion.
    int rc = -1;
    std::string dis = psx_test::run_capture(std::string(PSX_MIPS_OBJDUMP) +
                                                " -d -M no-aliases '" + elf + "'",
                                            &rc);
    ASSERT_EQ(rc, 0);
    std::istringstream in(dis);
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        // "80010000:\t3c088001 \tlui\tt0,0x8001"
        auto t1 = line.find('\t');
        // Skips headings and labels: with no colon, find gives npos, which is also greater than
        // t1.
        if (t1 == std::string::npos || line.find(':') > t1) continue;
        auto t2 = line.find('\t', t1 + 1);
        if (t2 == std::string::npos) continue;
        // For the sample line the tabs are at 9, 19 and 23, giving 3 characters, "lui". Without
        // operands the last find is npos, and substr clips the huge count to the line's end.
        std::string mnem = line.substr(t2 + 1, line.find('\t', t2 + 1) - t2 - 1);
        EXPECT_TRUE(mips1_mnemonics().count(mnem)) << "not MIPS I: " << line;
        count++;
    }
    // Without this, a listing whose lines were all skipped would pass unchecked.
    EXPECT_GT(count, 10);
}

}  // namespace
