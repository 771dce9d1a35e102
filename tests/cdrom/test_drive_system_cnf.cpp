// The guest register sequence of guest/cd_read, driven from the host: SYSTEM.CNF is found on a
// generated ISO 9660 disc (Mode 2 BIN) through Setloc, ReadN, the data FIFO and Pause alone.
#include "tests/cdrom/test_drive_common.h"
#include "tests/support/disc_fixtures.h"

using namespace cdrom_test;

namespace {

// Turns a timeout into 0, which matches none of the interrupt types the callers compare against,
// so a silent drive fails the same check as a wrong answer.
int wait_irq() {
    if (run_until_irq(300000000ull) == UINT64_MAX) return 0;
    return irq_type();
}

// Sends one command and consumes its first interrupt completely. The type is read before the
// acknowledge, which clears it, and the responses are drained so that none are left for the next
// command.
int guest_command(uint8_t cmd, const std::vector<uint8_t>& p) {
    command(cmd, p);
    int t = wait_irq();
    responses();
    ack();
    return t;
}

bool guest_read_sector(uint32_t lba, uint8_t* buf) {
    // Setloc takes disc time, which runs 150 sectors ahead of the LBA: LBA 16 gives 166, or
    // 00:02:16, sent as BCD bytes 00 02 16.
    uint32_t a = lba + 150;
    auto bcd = [](uint32_t v) { return (uint8_t)((v / 10) << 4 | (v % 10)); };
    if (guest_command(0x02, {bcd(a / 4500), bcd((a / 75) % 60), bcd(a % 75)}) != 3) return false;
    if (guest_command(0x06, {}) != 3) return false;
    if (wait_irq() != 1) return false;
    // The request bit loads the sector into the data FIFO, and register index 0 is selected before
    // the bytes are read.
    set_request(0x80);
    cdrom_write(0x1F801800u, 0);
    for (int i = 0; i < 2048; ++i) buf[i] = (uint8_t)cdrom_read(0x1F801802u);
    set_request(0x00);
    responses();
    ack();
    // Pause answers twice, INT3 and then INT2. Both are consumed here, otherwise the next sector's
    // Setloc would meet the leftover INT2.
    if (guest_command(0x09, {}) != 3) return false;
    if (wait_irq() != 2) return false;
    responses();
    ack();
    return true;
}

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

} // namespace

TEST(DriveSystemCnf, GuestRegisterSequenceReadsSystemCnf) {
    psx_test::TempDir dir;
    const std::string text = "BOOT = cdrom:\\MAIN.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n";
    auto iso = psx_test::make_iso(dir.path(), "v.iso", {{"SYSTEM.CNF", text}, {"MAIN.EXE", std::string(5000, 'x')}},
                                  "CDREAD");
    if (iso.empty()) GTEST_SKIP() << "genisoimage not available";
    auto cooked = psx_test::read_bytes(iso);
    auto raw = disc_image::raw_from_cooked(cooked, 0, disc_image::SectorMode::Mode2Form1);
    reset(write_disc(dir.path(), "cdread", raw, {}));

    uint8_t sector[2048];
    ASSERT_TRUE(guest_read_sector(16, sector));
    ASSERT_EQ(std::string((const char*)sector + 1, 5), "CD001");
    // The root directory record sits at byte 156 of the volume descriptor, with its extent LBA 2
    // bytes in. The LBA is computed before the call, so the same buffer can receive the directory.
    ASSERT_TRUE(guest_read_sector(le32(sector + 156 + 2), sector));
    std::string printed;
    for (uint32_t off = 0; off < 2048 && sector[off] != 0; off += sector[off]) {
        const uint8_t* rec = sector + off;
        // Byte 32 of a directory record is the identifier's length and the identifier follows at
        // 33; the 12 characters include the ";1" version.
        if (rec[32] == 12 && std::string((const char*)rec + 33, 12) == "SYSTEM.CNF;1") {
            uint32_t size = le32(rec + 10);
            ASSERT_TRUE(guest_read_sector(le32(rec + 2), sector));
            printed.assign((const char*)sector, size);
        }
    }
    EXPECT_EQ(printed, text);
}
