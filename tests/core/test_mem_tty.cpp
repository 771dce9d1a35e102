// Guest TTY: line assembly with carriage returns and full lines, and the history snapshot.
#include <gtest/gtest.h>

#include <string>

#include "core/guest_tty.h"

namespace {

// The cast keeps bytes from 0x80 up from going in as negative values where char is signed.
void feed(const std::string& s) {
    for (char c : s) psx_guest_tty_putchar(static_cast<unsigned char>(c));
}

TEST(MemTty, LinesPrintWithPrefixAndPendingTextWaits) {
    psx_guest_tty_reset();
    testing::internal::CaptureStderr();
    // The carriage return is left out of the printed line but kept in the history, so the snapshot
    // holds five bytes: A, B, CR, LF, C.
    feed("AB\r\nC");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tty: AB\n");
    char buf[8];
    uint64_t total = 0;
    EXPECT_EQ(psx_guest_tty_snapshot(buf, sizeof buf, &total), 5u);
    EXPECT_EQ(total, 5u);
    EXPECT_EQ(std::string(buf, 5), "AB\r\nC");
    testing::internal::CaptureStderr();
    feed("\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tty: C\n");
}

TEST(MemTty, FullLineIsPrintedAndTheRestKept) {
    psx_guest_tty_reset();
    testing::internal::CaptureStderr();
    // No newline is fed: the 256th x fills the line and prints it, and the 44 y's wait for the
    // newline below.
    feed(std::string(256, 'x') + std::string(44, 'y'));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tty: " + std::string(256, 'x') + "\n");
    testing::internal::CaptureStderr();
    feed("\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tty: " + std::string(44, 'y') + "\n");
}

TEST(MemTty, SnapshotKeepsTheLast64KiB) {
    psx_guest_tty_reset();
    testing::internal::CaptureStderr();
    for (int i = 0; i < 70000; ++i) psx_guest_tty_putchar('a' + (i % 26));
    testing::internal::GetCapturedStderr();
    std::string buf(100000, '\0');
    EXPECT_EQ(psx_guest_tty_snapshot(buf.data(), buf.size(), nullptr), 65536u);
    // 70000 - 65536 = 4464 bytes have been pushed out, so the oldest one kept is number 4464.
    EXPECT_EQ(buf[0], 'a' + (4464 % 26));
    // With a null buffer the call still returns the count, capped at the size given.
    EXPECT_EQ(psx_guest_tty_snapshot(nullptr, 10, nullptr), 10u);
    psx_guest_tty_reset();
    EXPECT_EQ(psx_guest_tty_snapshot(nullptr, 10, nullptr), 0u);
}

}  // namespace
