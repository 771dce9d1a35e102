// The sio_card guest program run end to end on the machine (interpreter backend, scheduler, real
// controller port and memory cards): its pad poll and card round trip as it prints them, then the
// sector it wrote in card1.mcd on disk; and what the program reads back when the card file cannot
// take the save.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "core/psx_video_timing.h"
#include "guest/sio_card/sio_card_frame.h"
#include "host/cards/memcard.h"
#include "sio/sio.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

struct CardRun {
    psx_test::SpineRun run;
    std::string file;  // card1.mcd once the writer is idle
};

// As start-up: the cards bound to `folder`, player 1's pad plugged in (start held); `plant`
// changes the card's file once the cards are loaded, before the program runs.
CardRun run_sio_card(const fs::path& folder, const std::function<void()>& plant = nullptr) {
    CardRun out;
    const std::string exe = psx_test::read_file(std::string(PSX_GUEST_BIN_DIR) + "/sio_card/sio_card.exe");
    EXPECT_FALSE(exe.empty()) << "guest sio_card not built";
    if (exe.empty()) return out;
    psx_test::TestCpu cpu{};
    psx_test::spine_machine_reset(cpu);
    memcard_reset();
    memcard_init(folder.c_str());
    if (plant) plant();
    sio_connect_pad(0);
    sio_set_pad_state(0xFFF7);
    out.run = psx_test::spine_run(cpu, exe, 60ull * PSX_NTSC_VBLANK_CYCLES);
    // The card writer has published every write once it is idle; no flush before the read.
    memcard_wait_writes();
    const fs::path card = fs::is_directory(folder) ? folder / "card1.mcd" : fs::path(folder.string() + ".moved") / "card1.mcd";
    out.file = psx_test::read_file(card);
    memcard_reset();
    return out;
}

TEST(SioCardProgram, PadPollAndCardRoundTripReachTheCardFile) {
    psx_test::TempDir dir;
    const CardRun r = run_sio_card(dir.path());
    ASSERT_TRUE(r.run.exited) << r.run.stop << "\n" << r.run.tty;
    EXPECT_EQ(r.run.exit_code, 0u);
    EXPECT_EQ(r.run.tty, "pad 0041FFF7\ncard write 00000047\ncard read ok\n");

    ASSERT_EQ(r.file.size(), size_t(MEMCARD_SIZE));
    for (unsigned i = 0; i < MEMCARD_SECTOR; ++i)
        ASSERT_EQ(uint8_t(r.file[SIO_CARD_SECTOR * MEMCARD_SECTOR + i]), sio_card_pattern(i)) << i;
}

// The game hears 'N' for its write (and reads its sector back from the card it still sees), and
// the file keeps what it held, whichever way the file refuses the save. Both ways stop root too.
TEST(SioCardProgram, ASaveTheCardFileCannotTakeIsReportedToTheGameAsFailed) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& folder)> plant;
    } cases[] = {
        {"card file made read-only", [](const fs::path& f) { chmod((f / "card1.mcd").c_str(), 0444); }},
        {"card folder replaced by a file",
         [](const fs::path& f) {
             fs::rename(f, f.string() + ".moved");
             psx_test::write_file(f, "not a folder");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        psx_test::TempDir dir;
        const fs::path folder = dir / "cards";
        fs::create_directories(folder);
        std::string before;
        const CardRun r = run_sio_card(folder, [&] {
            before = psx_test::read_file(folder / "card1.mcd");
            c.plant(folder);
        });
        ASSERT_TRUE(r.run.exited) << r.run.stop << "\n" << r.run.tty;
        EXPECT_EQ(r.run.tty, "pad 0041FFF7\ncard write 0000004E\ncard read ok\n");
        ASSERT_EQ(before.size(), size_t(MEMCARD_SIZE));
        EXPECT_TRUE(r.file == before) << "the card file changed";
    }
}

}  // namespace
