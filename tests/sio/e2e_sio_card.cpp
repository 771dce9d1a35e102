// The sio_card guest program run end to end on the machine (interpreter backend, scheduler, real
// controller port and memory cards): its pad poll and card round trip as it prints them, then the
// sector it wrote in card1.mcd on disk.
#include <gtest/gtest.h>

#include <string>

#include "core/psx_video_timing.h"
#include "guest/sio_card/sio_card_frame.h"
#include "host/cards/memcard.h"
#include "sio/sio.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

TEST(SioCardProgram, PadPollAndCardRoundTripReachTheCardFile) {
    const std::string exe = psx_test::read_file(std::string(PSX_GUEST_BIN_DIR) + "/sio_card/sio_card.exe");
    ASSERT_FALSE(exe.empty()) << "guest sio_card not built";
    psx_test::TempDir dir;
    psx_test::TestCpu cpu{};
    psx_test::spine_machine_reset(cpu);
    // As start-up: the cards bound to their folder, player 1's pad plugged in (start held).
    memcard_reset();
    memcard_init(dir.path().c_str());
    sio_connect_pad(0);
    sio_set_pad_state(0xFFF7);
    psx_test::SpineRun r = psx_test::spine_run(cpu, exe, 60ull * PSX_NTSC_VBLANK_CYCLES);
    // The card writer has published every write once it is idle; no flush before the read.
    memcard_wait_writes();
    const std::string file = psx_test::read_file(dir / "card1.mcd");
    memcard_reset();
    ASSERT_TRUE(r.exited) << r.stop << "\n" << r.tty;
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_EQ(r.tty, "pad 0041FFF7\ncard write 00000047\ncard read ok\n");

    ASSERT_EQ(file.size(), size_t(MEMCARD_SIZE));
    for (unsigned i = 0; i < MEMCARD_SECTOR; ++i)
        ASSERT_EQ(uint8_t(file[SIO_CARD_SECTOR * MEMCARD_SECTOR + i]), sio_card_pattern(i)) << i;
}

}  // namespace
