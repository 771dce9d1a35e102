// The launcher icon writer: fitting pictures into a square, the icon file's layout and mask, a
// PNG that a standard reader decodes, save icons found on memory-card images of our own, and the
// desktop entry with its theme icon, kept inside the player's data folder.
#include <gtest/gtest.h>

#include <stb/stb_image.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "launcher/services/launcher_icon.h"
#include "tests/launcher/launcher_script.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> solid(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    std::vector<uint8_t> p((size_t)w * h * 4);
    for (size_t i = 0; i < p.size(); i += 4) p[i] = r, p[i + 1] = g, p[i + 2] = b, p[i + 3] = a;
    return p;
}

uint32_t le32(const std::string& s, size_t at) {
    return (uint8_t)s[at] | (uint8_t)s[at + 1] << 8 | (uint8_t)s[at + 2] << 16 | (uint32_t)(uint8_t)s[at + 3] << 24;
}

TEST(LauncherIcon, FitsIntoTheSquare) {
    std::vector<uint8_t> out(256 * 256 * 4, 0xAA);
    const auto wide = solid(300, 100, 10, 20, 30, 255);
    launcher_icon_square(wide.data(), 300, 100, 256, 0, out.data());
    for (int row : {0, 84, 170, 255}) EXPECT_EQ(out[((size_t)row * 256 + 128) * 4 + 3], 0) << row;
    for (int row : {85, 169}) EXPECT_EQ(out[((size_t)row * 256 + 0) * 4 + 3], 255) << row;
    EXPECT_EQ(out[((size_t)100 * 256 + 255) * 4 + 2], 30);

    // A transparent neighbour does not darken the colour it is averaged with.
    const uint8_t pair[8] = {200, 0, 0, 255, 0, 0, 0, 0};
    uint8_t one[4];
    launcher_icon_square(pair, 2, 1, 1, 0, one);
    EXPECT_EQ(one[0], 200);
    EXPECT_EQ(one[3], 128);

    // Enlarging with nearest repeats each source pixel.
    std::vector<uint8_t> src(16 * 16 * 4);
    for (int i = 0; i < 256; ++i) src[i * 4] = (uint8_t)i, src[i * 4 + 3] = 255;
    std::vector<uint8_t> big(48 * 48 * 4);
    launcher_icon_square(src.data(), 16, 16, 48, 1, big.data());
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) ASSERT_EQ(big[((size_t)y * 48 + x) * 4], (y / 3) * 16 + x / 3) << x << "," << y;

    launcher_icon_square(nullptr, 16, 16, 48, 1, big.data());
    EXPECT_EQ(big[4 * 100 + 3], 0);
}

TEST(LauncherIcon, IconFileLayoutAndMask) {
    psx_test::TempDir dir;
    const std::string path = (dir / "launcher-icon.ico").string();
    // Opaque inside, fully transparent one-pixel border.
    auto pic = solid(16, 16, 1, 2, 3, 255);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if (x == 0 || y == 0 || x == 15 || y == 15) pic[((size_t)y * 16 + x) * 4 + 3] = 0;
    ASSERT_EQ(launcher_icon_write_ico(path.c_str(), pic.data(), 16, 16, 1), 1);
    const std::string f = psx_test::read_file(path);
    ASSERT_EQ(f.size(), 285478u);
    const uint32_t offsets[4] = {70, 1198, 5462, 15102}, sizes[4] = {1128, 4264, 9640, 270376};
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(le32(f, 6 + 16 * n + 8), sizes[n]) << n;
        EXPECT_EQ(le32(f, 6 + 16 * n + 12), offsets[n]) << n;
    }
    EXPECT_EQ((uint8_t)f[6 + 48], 0);  // 256 is written as 0
    // The 16-pixel image: BGRA bottom row first, then one 4-byte mask row per pixel row.
    const size_t img = 70 + 40;
    EXPECT_EQ((uint8_t)f[img + (8 * 16 + 8) * 4], 3);
    const size_t mask = img + 16 * 16 * 4;
    EXPECT_EQ((uint8_t)f[mask + 0], 0xFF);      // bottom row: all transparent
    EXPECT_EQ((uint8_t)f[mask + 4 * 5], 0x80);  // a middle row: only the outer pixels
    EXPECT_EQ((uint8_t)f[mask + 4 * 5 + 1], 0x01);
    EXPECT_EQ((uint8_t)f[mask + 4 * 5 + 2], 0x00);
    EXPECT_EQ(launcher_icon_write_ico((dir / "none" / "x.ico").c_str(), pic.data(), 16, 16, 1), 0);
    EXPECT_EQ(launcher_icon_write_ico(path.c_str(), pic.data(), 0, 16, 1), 0);
    EXPECT_EQ(psx_test::count_entries(dir.path()), 1u);  // no temporary file left
}

TEST(LauncherIcon, PngDecodesAsTheSquare) {
    psx_test::TempDir dir;
    const std::string path = (dir / "launcher-icon.png").string();
    std::vector<uint8_t> pic(40 * 30 * 4);
    for (size_t i = 0; i < pic.size(); ++i) pic[i] = (uint8_t)(i * 7);
    for (size_t i = 3; i < pic.size(); i += 4) pic[i] = 255;
    ASSERT_EQ(launcher_icon_write_png(path.c_str(), pic.data(), 40, 30, 256, 0), 1);
    const std::string f = psx_test::read_file(path);
    EXPECT_EQ(f.size(), 262488u);
    int w = 0, h = 0, comp = 0;
    stbi_uc* px = stbi_load_from_memory((const stbi_uc*)f.data(), (int)f.size(), &w, &h, &comp, 4);
    ASSERT_NE(px, nullptr) << stbi_failure_reason();
    std::vector<uint8_t> want(256 * 256 * 4);
    launcher_icon_square(pic.data(), 40, 30, 256, 0, want.data());
    EXPECT_EQ(w, 256);
    EXPECT_EQ(comp, 4);
    EXPECT_EQ(std::memcmp(px, want.data(), want.size()), 0);
    stbi_image_free(px);
    for (int size : {0, 1025}) {
        const std::string other = (dir / ("s" + std::to_string(size) + ".png")).string();
        EXPECT_EQ(launcher_icon_write_png(other.c_str(), pic.data(), 40, 30, size, 0), 0);
        EXPECT_FALSE(std::filesystem::exists(other));
    }
}

// A card with a save named `name` in directory frame 1, its icon palette 0 = 0x0000, 1 = 0x8000,
// 2 = pure red, the icon's left pixel of each pair colour 1 and the right colour 2.
std::string card_with(const char* name, size_t header = 0) {
    std::string card(131072, '\0');
    card[0] = 'M', card[1] = 'C';
    card[128] = 0x51;
    std::memcpy(&card[128 + 10], name, std::strlen(name));
    char* blk = &card[8192];
    blk[0] = 'S', blk[1] = 'C', blk[2] = 0x11;
    blk[96 + 2] = 0x00, blk[96 + 3] = (char)0x80;
    blk[96 + 4] = 0x1F;
    for (int i = 0; i < 128; ++i) blk[128 + i] = 0x21;
    blk[128] = 0x00;  // the first two pixels transparent
    return std::string(header, 'H') + card;
}

TEST(LauncherIcon, SaveIconFromAMemoryCard) {
    psx_test::TempDir dir;
    const std::string path = (dir / "card.mcd").string();
    struct Case {
        const char* name;
        size_t header;
        const char* serial;
        int found;
    } cases[] = {
        {"BAABCD-12345DATA", 0, "abcd_123.45", 1},
        {"BAABCD-12345DATA", 64, "ABCD-12345", 1},
        {"BAABCD-12345DATA", 3904, "ABCD-12345", 1},
        {"BAABCD-12345DATA", 100, "ABCD-12345", 0},  // not a card image size
        {"BAABCD-1234", 0, "ABCD-1234", 0},          // name shorter than 12 characters
        {"BAABCD-12345DATA", 0, "ABCD-54321", 0},
    };
    for (const Case& c : cases) {
        psx_test::write_file(path, card_with(c.name, c.header));
        uint8_t icon[1024] = {};
        int frame = 0;
        const char* serials[2] = {"XXXX-00000", c.serial};
        ASSERT_EQ(launcher_icon_from_memcard(path.c_str(), serials, 2, icon, &frame), c.found) << c.name << c.header;
        if (!c.found) continue;
        EXPECT_EQ(frame, 1);
        EXPECT_EQ(icon[3], 0);                                            // colour 0: transparent
        EXPECT_EQ(icon[8] | icon[9] | icon[10], 0) << "0x8000 is black"; // colour 1
        EXPECT_EQ(icon[11], 255);
        EXPECT_EQ(icon[12], 255);                                         // colour 2: red, expanded
        EXPECT_EQ(icon[13], 0);
    }
    std::string bad = card_with("BAABCD-12345DATA");
    bad[8192 + 2] = 0x14;
    psx_test::write_file(path, bad);
    uint8_t icon[1024];
    const char* serial = "ABCD-12345";
    EXPECT_EQ(launcher_icon_from_memcard(path.c_str(), &serial, 1, icon, nullptr), 0);
    // A FIFO named as the card holds no icon, and is not waited on.
    ASSERT_EQ(::mkfifo((dir / "pipe.mcd").c_str(), 0600), 0);
    EXPECT_EQ(launcher_icon_from_memcard((dir / "pipe.mcd").c_str(), &serial, 1, icon, nullptr), 0);
}

TEST(LauncherIcon, DesktopEntryQuotesTheProgramAndStaysInTheDataFolder) {
    const struct {
        const char* title;
        const char* id;
    } ids[] = {{"Gale Harbor", "ambertide-gale-harbor"}, {"  Ré:Zero!! 2 ", "ambertide-r-zero-2"},
               {"", "ambertide-game"}, {"../../etc", "ambertide-etc"}};
    for (const auto& c : ids) EXPECT_EQ(launcher_desktop_icon_id(c.title), c.id) << c.title;

    const std::string text = launcher_desktop_entry_text("Gale\nHarbor", "/opt/my \"games\"/$HOME/50%/a\\b", "ambertide-x");
    EXPECT_NE(text.find("Name=Gale\\nHarbor\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Exec=\"/opt/my \\\\\"games\\\\\"/\\\\$HOME/50%%/a\\\\\\\\b\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Icon=ambertide-x\n"), std::string::npos);
    EXPECT_EQ(text.rfind("[Desktop Entry]\nType=Application\n", 0), 0u);

    psx_test::TempDir dir;
    const std::vector<uint8_t> px = solid(16, 16, 200, 10, 10, 255);
    {
        ScopedEnv xdg("XDG_DATA_HOME", "relative/share");  // not absolute: ignored for HOME's
        ScopedEnv home("HOME", dir.path().string());
        EXPECT_EQ(launcher_desktop_data_home(), (dir / ".local/share").string());
        std::string entry;
        ASSERT_EQ(launcher_icon_install_desktop("Gale Harbor", "/usr/bin/x", px.data(), 16, 16, 1, &entry), 1);
        EXPECT_EQ(entry, (dir / ".local/share/applications/ambertide-gale-harbor.desktop").string());
        EXPECT_TRUE(fs::exists(dir / ".local/share/icons/hicolor/256x256/apps/ambertide-gale-harbor.png"));
        EXPECT_NE(psx_test::read_file(entry).find("Icon=ambertide-gale-harbor\n"), std::string::npos);
    }
    {
        ScopedEnv xdg("XDG_DATA_HOME", "");
        ScopedEnv home("HOME", "");
        EXPECT_EQ(launcher_desktop_data_home(), "");
        EXPECT_EQ(launcher_icon_install_desktop("Gale Harbor", "/usr/bin/x", px.data(), 16, 16, 1, nullptr), 0)
            << "no data folder of the player's: nothing is written anywhere else";
    }
}

}  // namespace
