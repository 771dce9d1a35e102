// The netplay pages' pieces without a window: the moderation list file (its round trip keeps
// remote ids and names that would break the file), the UDP port probe, emoji clusters and their
// display markers, the country-flag sheet, the room snapshot over a client that reports too many
// members and texts without an end, the automatic match settings and the network settings file.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <stb/stb_image_write.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_netplay_model.h"
#include "launcher/pages/launcher_lobby.h"
#include "launcher/pages/launcher_netplay_pages.h"
#include "launcher/pages/launcher_netplay_shell.h"
#include "launcher/pages/launcher_udp_port.h"
#include "launcher/pages/vantor_moderation.h"
#include "launcher/shell/launcher_panels.h"
#include "launcher/shell/vantor_emoji.h"
#include "launcher/shell/vantor_emoji_flags.h"
#include "tests/support/fake_netplay_client.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

// Reads in binary so that the tests compare the file byte for byte, line breaks included. A file
// that can't be opened gives an empty string, so a missing file shows up in the caller's
// comparison and not here.
std::string read_text(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// One row of the moderation list as the tests compare it. Level 1 is ignored and level 2 is
// blocked; level 0 stands for not listed, so no stored row carries it.
struct Entry {
    std::string id, name;
    int level;
};

// Copies the list out through the index getter. An id buffer of 40 bytes holds 39 characters and
// the end, the longest id the file reader keeps. A row the getter refuses is dropped here, so
// callers check the size of the result first.
std::vector<Entry> entries() {
    std::vector<Entry> out;
    for (int i = 0; i < vantor_moderation_count(); ++i) {
        char id[40], name[64];
        int level = 0;
        if (vantor_moderation_get(i, id, sizeof id, name, sizeof name, &level)) out.push_back({id, name, level});
    }
    return out;
}

// The list is reached without a handle, so it is shared by the tests of this process. Loading from
// an empty folder has to leave it empty, whatever an earlier test put there.
TEST(Moderation, RemoteIdsAndNamesSurviveTheFileUnchanged) {
    psx_test::TempDir dir;
    vantor_moderation_load(dir.path().c_str());
    EXPECT_EQ(vantor_moderation_count(), 0);
    // Names and ids as another player may choose them: line breaks, a section line, '=' in the key,
    // blanks at the edges, a comment start and backslashes.
    const std::vector<Entry> cases = {
        {"plain-1", "Some Name", 1},
        {"\"quoted\"", "\"Ann\" 'the' = \"best\"", 2},
        {"evil=id", "x\n[blocked]\nvictim = pwned", 2},
        {"#hidden", "  padded  ", 1},
        {"[ignored]", "back\\slash \\n not a break", 2},
        {"tab\tid", "\r\n", 2},
        {"k;", "\xF0\x9F\x98\x80 smile", 1},
    };
    // No save call follows, so the setter itself has to write moderation.ini into the folder given
    // to the last load.
    for (const Entry& e : cases) vantor_moderation_set(e.id.c_str(), e.name.c_str(), e.level);
    const std::string file = read_text(dir / "moderation.ini");
    // Written raw, the third name would end its own line, open a [blocked] section and add a
    // player "victim" whom nobody listed. No line of the file may start with that word.
    EXPECT_EQ(file.find("\nvictim"), std::string::npos) << file;
    // rfind with position 0 matches at the very start or not at all, so this asks whether the file
    // begins with the heading.
    EXPECT_EQ(file.rfind("# Players you have chosen not to hear from, or not to meet.\n", 0), 0u);
    // Loading again replaces the list in memory, so what follows compares the contents of the file
    // and not what the setter remembered.
    vantor_moderation_load(dir.path().c_str());
    const std::vector<Entry> back = entries();
    ASSERT_EQ(back.size(), cases.size()) << file;
    // Rows are matched by id and not by position, because the file groups them by section while
    // the cases mix levels 1 and 2.
    for (const Entry& e : cases) {
        bool found = false;
        for (const Entry& b : back)
            if (b.id == e.id) {
                found = true;
                EXPECT_EQ(b.name, e.name) << e.id;
                EXPECT_EQ(b.level, e.level) << e.id;
            }
        EXPECT_TRUE(found) << e.id;
    }
    EXPECT_EQ(vantor_moderation_level("victim"), 0);
}

// Three of the lines count: the trimmed abc123, the 39-character key and the line without '='.
// Skipped are the entry before the first section, the entry under "[Ignored]" (the section name is
// case sensitive), the 40-character key, which would not fit an id buffer of 40 with its end, and
// the comment.
TEST(Moderation, ReadsHandWrittenFilesAsTheyStand) {
    psx_test::TempDir dir;
    const std::string key39(39, 'k'), key40(40, 'q');
    psx_test::write_file(dir / "moderation.ini", "before = ignored\n[Ignored]\nnot = listed\n[blocked]\n   abc123   =  "
                                                 "Some Name   \n" +
                                                     key39 + " = kept\n" + key40 + " = skipped\n; note\nnoname\n");
    vantor_moderation_load(dir.path().c_str());
    const std::vector<Entry> got = entries();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].id, "abc123");
    EXPECT_EQ(got[0].name, "Some Name");
    EXPECT_EQ(got[0].level, 2);
    EXPECT_EQ(got[1].id, key39);
    EXPECT_EQ(got[2].id, "noname");
    EXPECT_EQ(got[2].name, "");
    // Lowering, removing, and the blocked list within a small buffer.
    vantor_moderation_set("abc123", "", 1);
    // Setting a listed id again changes its level in place: abc123 moves from blocked to ignored,
    // and the two queries answer for exactly one level, not for "at least".
    EXPECT_EQ(vantor_moderation_level("abc123"), 1);
    EXPECT_EQ(vantor_moderation_is_ignored("abc123"), 1);
    EXPECT_EQ(vantor_moderation_is_blocked("abc123"), 0);
    // Level 0 removes the entry, so the three rows become two.
    vantor_moderation_set("abc123", "", 0);
    EXPECT_EQ(vantor_moderation_count(), 2);
    psx_test::write_file(dir / "moderation.ini", "[blocked]\na\nbb\nccc\n");
    vantor_moderation_load(dir.path().c_str());
    char buf[6];
    // The full list "a;bb;ccc" is 8 characters and that is the answer even when the buffer is
    // smaller. The 6 bytes take "a;bb" and the end; the next id would need 9 bytes, so it is left
    // out whole and not cut in the middle.
    EXPECT_EQ(vantor_moderation_blocked_list(buf, sizeof buf), 8u);
    EXPECT_STREQ(buf, "a;bb");
    // With no buffer the call just measures, which lets a caller ask for the size first.
    EXPECT_EQ(vantor_moderation_blocked_list(nullptr, 0), 8u);
}

// The folder starts without a file, so a single change has to create it. The section without
// entries is not written.
TEST(Moderation, AFirstChangeCreatesTheFile) {
    psx_test::TempDir dir;
    vantor_moderation_load(dir.path().c_str());
    vantor_moderation_set("id-9", "Nine", 2);
    const std::string file = read_text(dir / "moderation.ini");
    // The leading line break asks for the section on a line of its own, directly followed by its
    // entry.
    EXPECT_NE(file.find("\n[blocked]\nid-9 = Nine\n"), std::string::npos) << file;
    EXPECT_EQ(file.find("\n[ignored]\n"), std::string::npos);
}

// A UDP socket holding a port on every address until the test ends.
struct HeldPort {
    // port stays 0 when the bind fails, which is how the test tells that the port is really held.
    int fd = -1, port = 0;
    explicit HeldPort(int wanted) {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        // Bound to the wildcard address, the port is taken for a probe on any IPv4 address of the
        // machine.
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        a.sin_port = htons(static_cast<uint16_t>(wanted));
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) port = wanted;
    }
    ~HeldPort() { ::close(fd); }
};

TEST(UdpProbe, AHeldPortIsSkippedAndEndpointsKeepTheirHost) {
    // Looks for two neighbouring free ports, since the checks below need base to be free for
    // holding and base + 1 to be the next answer. The step of 2 keeps the pairs apart, and the
    // loop ends at the first pair found.
    int base = -1;
    for (int p = 42000; p < 42100 && base < 0; p += 2)
        if (launcher_udp_port_available(p) && launcher_udp_port_available(p + 1)) base = p;
    ASSERT_GT(base, 0);
    HeldPort held(base);
    ASSERT_EQ(held.port, base);
    EXPECT_EQ(launcher_udp_port_available(base), 0);
    // The second argument is the number of ports to try. With 4 the search passes the held base
    // and answers base + 1; with 1 it has tried base alone and answers -1.
    EXPECT_EQ(launcher_udp_find_free_port(base, 4), base + 1);
    EXPECT_EQ(launcher_udp_find_free_port(base, 1), -1);
    // Never past the last port.
    const int top = launcher_udp_find_free_port(65530, 32);
    EXPECT_TRUE(top == -1 || (top >= 65530 && top <= 65535)) << top;
    char small[15];
    EXPECT_EQ(launcher_udp_prepare_guest_bind(small, sizeof small), -1);
    char bind[32];
    // All the candidate ports may be in use on the machine running the test, so the text is
    // checked only when the call succeeded.
    if (launcher_udp_prepare_guest_bind(bind, sizeof bind) == 0) {
        EXPECT_EQ(std::string(bind).rfind("0.0.0.0:77", 0), 0u);
    }

    // A port that is missing or outside 1 to 65535 reads as 7777. In the bracketed IPv6 address
    // the colons inside the brackets are not taken for the one before the port.
    const struct {
        const char* endpoint;
        int port;
    } ports[] = {{"192.168.0.2:0", 7777}, {"192.168.0.2:70000", 7777}, {"[::1]:9000", 9000}, {"host", 7777},
                 {"1.2.3.4:7790", 7790}};
    for (const auto& c : ports) EXPECT_EQ(launcher_endpoint_port(c.endpoint), c.port) << c.endpoint;
    // An endpoint without a host gets the wildcard address when its port is set.
    char ep[32] = ":7777";
    EXPECT_EQ(launcher_endpoint_set_port(ep, sizeof ep, 7780), 0);
    EXPECT_STREQ(ep, "0.0.0.0:7780");
    char tight[12] = "10.0.0.1:1";
    EXPECT_NE(launcher_endpoint_set_port(tight, sizeof tight, 65000), 0);
    for (const char* bad : {"0", "65536", "7a77", "", "123456"}) EXPECT_EQ(launcher_netplay_port_text_ok(bad), 0) << bad;
    for (const char* good : {"1", "7777", "65535"}) EXPECT_EQ(launcher_netplay_port_text_ok(good), 1) << good;
}

// Starts and lengths are in bytes. The family is three 4-byte people and two 3-byte joiners, 18 in
// all; the subdivision flag is a 4-byte flag, five tags and the cancel tag, 28. Where a sequence
// is incomplete, the cluster ends at its last whole part: a joiner before a letter is left out and
// the person alone counts 4.
TEST(Emoji, ClustersAreFoundWhole) {
    const struct {
        const char* text;
        size_t start, length;  // length 0: no cluster
        const char* what;
    } rows[] = {
        {"#\xE2\x83\xA3", 0, 4, "keycap"},
        {"#\xEF\xB8\x8F\xE2\x83\xA3", 0, 7, "keycap with FE0F"},
        {"#", 0, 0, "number sign alone"},
        {"\xC2\xA9", 0, 0, "copyright alone"},
        {"\xC2\xA9\xEF\xB8\x8F", 0, 5, "copyright with FE0F"},
        {"\xE2\x98\x94", 0, 3, "umbrella"},
        {"ab\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD!", 2, 8, "thumbs up with tone"},
        {"\xF0\x9F\x8F\xBD\xF0\x9F\x8F\xBD", 0, 4, "tone after tone"},
        {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 0, 18, "family"},
        {"\xF0\x9F\x91\xA8\xE2\x80\x8D" "a", 0, 4, "joiner then a letter"},
        {"\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2\xF3\xA0\x81\xB3\xF3\xA0\x81\xA3\xF3\xA0\x81\xB4\xF3\xA0\x81"
         "\xBF",
         0, 28, "subdivision flag"},
        {"\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2\xF3\xA0\x81\xB3\xF3\xA0\x81\xA3\xF3\xA0\x81\xB4", 0, 4,
         "tags without cancel"},
        {"\xF0\x9F\x87\xBA\xF0\x9F\x87\xB8\xF0\x9F\x87\xA6", 0, 8, "three regional indicators"},
        {"x\xF0\x9F\x98", 0, 0, "truncated sequence"},
    };
    for (const auto& r : rows) {
        // 99 matches no row, so a scan that reports success without writing its results fails the
        // comparison.
        size_t at = 99, len = 99;
        const int found = vantor_emoji_scan(r.text, std::strlen(r.text), 0, &at, &len);
        EXPECT_EQ(found, r.length ? 1 : 0) << r.what;
        if (found && r.length) {
            EXPECT_EQ(at, r.start) << r.what;
            EXPECT_EQ(len, r.length) << r.what;
        }
    }
    // Regional indicators pair up from where the scan starts. From 0 the first two form a flag of
    // 8 bytes; from 8 the third stands alone as a cluster of 4. A caller must therefore go on at
    // the end of the last cluster, or the pairs shift.
    const char* three = "\xF0\x9F\x87\xBA\xF0\x9F\x87\xB8\xF0\x9F\x87\xA6";
    size_t at = 0, len = 0;
    ASSERT_EQ(vantor_emoji_scan(three, 12, 8, &at, &len), 1);
    EXPECT_EQ(at, 8u);
    EXPECT_EQ(len, 4u);
}

// The emoji renderer is Noto Color Emoji through FreeType: a picture of the asked height, coloured.
TEST(Emoji, PicturesBecomeMarkersAndBackIntoTheirText) {
    // The sprites are shared state, and markers number them in the order they are first shown.
    // Without this reset the exact markers expected below would depend on earlier tests.
    emoji_reset();
    const char* smile = "hi \xF0\x9F\x98\x80 there \xF0\x9F\x98\x80\xF0\x9F\x91\x8D";
    char shown[128], back[1024];
    emoji_display(smile, shown, sizeof shown);
    EXPECT_STREQ(shown, smile);  // no font built yet
    // A request for height 0 fails and must leave the caller's picture as it was; the odd 3 x 4
    // size makes any write visible.
    VantorEmojiImage untouched{3, 4, nullptr};
    EXPECT_EQ(vantor_emoji_render("\xF0\x9F\x98\x80", 4, 0, &untouched), 0);
    EXPECT_EQ(untouched.width, 3);

    ASSERT_TRUE(vantor_emoji_backend_available()) << "fonts-noto-color-emoji missing";
    emoji_set_px(24);
    emoji_display(smile, shown, sizeof shown);
    // The markers are private-use characters counted from U+E000: the smile is sprite 0 and the
    // thumbs up sprite 1. The repeated smile reuses its marker, so three emoji make two sprites.
    EXPECT_STREQ(shown, "hi \xEE\x80\x80 there \xEE\x80\x80\xEE\x80\x81");
    ASSERT_EQ(emoji_sprites().size(), 2u);
    const EmojiSprite& s = emoji_sprites()[0];
    EXPECT_EQ(s.height, 24);
    EXPECT_GE(s.width, 20);
    // Counts nearly opaque pixels whose red, green and blue differ. A glyph drawn in plain grey or
    // white would count 0, so this tells a colour picture from an outline.
    int coloured = 0;
    for (size_t i = 0; i + 3 < s.pixels.size(); i += 4)
        coloured += s.pixels[i + 3] > 200 && (s.pixels[i] != s.pixels[i + 1] || s.pixels[i + 1] != s.pixels[i + 2]);
    EXPECT_GT(coloured, 100);
    // Restoring can make the text longer, since a 3-byte marker may stand for a cluster such as
    // the 18-byte family; that is why back is much larger than shown.
    emoji_restore(shown, back);
    EXPECT_STREQ(back, smile);
    // A marker of a sprite that does not exist stays as it is.
    emoji_restore("a\xEE\x80\x85", back);
    EXPECT_STREQ(back, "a\xEE\x80\x85");
    // Two letters and two emoji in 8 bytes: the letters, one marker and the end.
    emoji_display("ab\xF0\x9F\x98\x80\xF0\x9F\x98\x80", shown, 8);
    // Two letters, a 3-byte marker and the end use 6 bytes. A second marker would make 9, and no
    // part of it may be written.
    EXPECT_STREQ(shown, "ab\xEE\x80\x80");
    // A cluster that differs by U+FE0F is a sprite of its own.
    emoji_display("\xE2\x98\x94\xEF\xB8\x8F", shown, sizeof shown);
    emoji_display("\xE2\x98\x94", shown, sizeof shown);
    // The smile, the thumbs up and the two forms of the umbrella.
    EXPECT_EQ(emoji_sprites().size(), 4u);
    emoji_reset();
}

// A sheet of 26 x 26 cells of w x h with pictures in the cells of the given pairs.
void write_sheet(const fs::path& p, int cell_w, int cell_h, const std::vector<std::string>& pairs, uint8_t alpha = 255) {
    const int w = 26 * cell_w, h = 26 * cell_h;
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4, 0);
    for (const std::string& pair : pairs) {
        // The first letter picks the row and the second the column, both counted from A. In 30 x
        // 20 cells "US" is row 20 and column 18, so its picture starts at x 540, y 400.
        const int row = pair[0] - 'A', col = pair[1] - 'A';
        for (int y = 0; y < cell_h / 2; ++y)  // the top half red, the bottom half left transparent
            for (int x = 0; x < cell_w; ++x) {
                uint8_t* px = &rgba[((static_cast<size_t>(row * cell_h + y)) * w + col * cell_w + x) * 4];
                px[0] = 200, px[1] = 10, px[2] = 20, px[3] = alpha;
            }
    }
    // A failed ASSERT leaves this helper but not the test that called it, so the caller goes on
    // and fails at its own load.
    ASSERT_TRUE(stbi_write_png(p.c_str(), w, h, 4, rgba.data(), w * 4));
}

TEST(FlagSheet, CellsCodesAndScaledPictures) {
    psx_test::TempDir dir;
    // 520 is 26 x 20, but 500 does not divide by 26, so this picture can't be a sheet of equal
    // cells.
    std::vector<uint8_t> odd(520 * 500 * 4, 255);
    ASSERT_TRUE(stbi_write_png((dir / "odd.png").c_str(), 520, 500, 4, odd.data(), 520 * 4));
    write_sheet(dir / "flags.png", 30, 20, {"US", "DE"});
    write_sheet(dir / "faint.png", 20, 20, {"FR"}, 1);
    EXPECT_EQ(vantor_emoji_flags_load((dir / "missing.png").c_str()), 0);
    EXPECT_EQ(vantor_emoji_flags_load((dir / "flags.png").c_str()), 1);
    EXPECT_EQ(vantor_emoji_flags_load((dir / "odd.png").c_str()), 0);  // 520 x 500: refused, the old sheet stays
    EXPECT_EQ(vantor_emoji_flags_has('u', 's'), 1);
    EXPECT_EQ(vantor_emoji_flags_has('U', 'S'), 1);
    EXPECT_EQ(vantor_emoji_flags_has('F', 'R'), 0);
    EXPECT_EQ(vantor_emoji_flags_has('1', 'S'), 0);
    char a = 0, b = 0;
    // The text has to be exactly two regional indicators, 8 bytes. One more character or a lone
    // indicator is no flag code.
    EXPECT_EQ(vantor_emoji_flags_code("\xF0\x9F\x87\xBA\xF0\x9F\x87\xB8", 8, &a, &b), 1);
    EXPECT_EQ(std::string() + a + b, "US");
    EXPECT_EQ(vantor_emoji_flags_code("\xF0\x9F\x87\xBA\xF0\x9F\x87\xB8!", 9, &a, &b), 0);
    EXPECT_EQ(vantor_emoji_flags_code("\xF0\x9F\x87\xBA", 4, &a, &b), 0);
    VantorEmojiImage img{};
    // The height is given and the width follows the cell's shape: 16 x 30 / 20 = 24.
    ASSERT_EQ(vantor_emoji_flags_render('u', 's', 16, &img), 1);
    EXPECT_EQ(img.width, 24);
    EXPECT_EQ(img.height, 16);
    // Top half red and opaque, bottom half zero in every channel.
    EXPECT_EQ(img.pixels[0], 200);
    EXPECT_EQ(img.pixels[3], 255);
    // Row 15 is the last of 16, and a row has 24 pixels of 4 bytes, so it starts at byte 1440.
    const uint8_t* bottom = img.pixels + (static_cast<size_t>(15) * 24) * 4;
    EXPECT_EQ(bottom[0] | bottom[1] | bottom[2] | bottom[3], 0);
    // The picture belongs to the caller after a successful render and is freed before img is used
    // for the next one.
    vantor_emoji_free(&img);
    EXPECT_EQ(vantor_emoji_flags_render('F', 'R', 16, &img), 0);
    EXPECT_EQ(vantor_emoji_flags_load((dir / "faint.png").c_str()), 1);
    EXPECT_EQ(vantor_emoji_flags_has('F', 'R'), 1);  // one pixel of alpha 1 is a picture
    ASSERT_EQ(vantor_emoji_flags_render('F', 'R', 16, &img), 1);
    EXPECT_EQ(img.width, 16);
    vantor_emoji_free(&img);
    // The loaded sheet is shared too, so it is dropped before another test can find flags in it.
    vantor_emoji_flags_unload();
    EXPECT_EQ(vantor_emoji_flags_available(), 0);
}

// A model over the fake client, netplay offered, a PlayStation game of two players.
struct NetplayModel : ::testing::Test {
    // Members are destroyed in reverse order, so the model goes before the game info and the
    // client whose table it was given. Keep the model last.
    psx_test::FakeNetplayClient client;
    VantorLauncherCGameInfo game{};
    std::unique_ptr<LauncherModel> model;
    void SetUp() override {
        game.title = "Gale Harbor";
        game.system_id = "psx";
        game.netplay_offered = 1;
        game.netplay_callbacks = client.table();
        model = std::make_unique<LauncherModel>();
        launcher_model_init(model.get(), nullptr, &game, nullptr);
        client.in_lobby = true;
    }
};

// The member list comes from other players, so seat numbers, texts and the count itself are all
// out of range here. Seats 9 and -3 must be dropped before they index the eight seats, which
// leaves the host and the guest.
TEST_F(NetplayModel, TheRoomSnapshotCutsWhatOtherPlayersSend) {
    LobbyMember far_seat = psx_test::FakeNetplayClient::member(9, "Nine");
    LobbyMember negative = psx_test::FakeNetplayClient::member(-3, "Minus");
    LobbyMember host = psx_test::FakeNetplayClient::member(0, "Host", false);
    LobbyMember guest = psx_test::FakeNetplayClient::member(1, "", true);
    psx_test::FakeNetplayClient::fill_unterminated(guest.name, 'G');
    psx_test::FakeNetplayClient::fill_unterminated(guest.files, 'f');
    psx_test::FakeNetplayClient::fill_unterminated(guest.country, 'Z');
    client.members = {host, far_seat, negative, guest};
    client.member_count_answer = 1 << 30;  // the last member is answered again for every index
    // The room claims 12 seats, and the snapshot has to stop at the 8 it has room for.
    client.max_players = 12;
    LobbySnapshot s{};
    np_lobby_snapshot(model.get(), client.table(), &s);
    EXPECT_EQ(s.seat_count, 8);
    EXPECT_EQ(s.seated, 2);
    EXPECT_TRUE(s.occupied[0]);
    EXPECT_TRUE(s.occupied[1]);
    for (int i = 2; i < 8; ++i) EXPECT_FALSE(s.occupied[i]) << i;
    // The texts come without an end, so each is cut to leave room for one: 63, 255 and 3
    // characters.
    EXPECT_EQ(std::strlen(s.seats[1].name), 63u);
    EXPECT_EQ(std::strlen(s.seats[1].files), 255u);
    EXPECT_EQ(std::strlen(s.seats[1].country), 3u);
    // The host is never waited for; the guest is ready.
    EXPECT_EQ(s.waiting_count, 0);
    // Taking a snapshot only reads; it must leave no recorded call on the client.
    EXPECT_TRUE(client.calls.empty());

    client.members = {host, psx_test::FakeNetplayClient::member(1, "Late", false)};
    client.member_count_answer = -1;
    // Without this callback and with no room size in the model, the seat count has to come from
    // the client's limit.
    client.mutable_table()->get_room_max_players = nullptr;
    client.max_players = 4;
    model->net.room_max_players = 0;
    // The same snapshot is filled again, so the seat count and waiting list of the first pass must
    // not survive.
    np_lobby_snapshot(model.get(), client.table(), &s);
    EXPECT_EQ(s.seat_count, 4);  // the client's room size for the game
    EXPECT_EQ(s.waiting_count, 1);
    EXPECT_STREQ(s.waiting, "Late");
}

TEST_F(NetplayModel, TheIdentityCardIsListedOnlyWhenOffered) {
    const LauncherPanel* card = launcher_panel_find("identity");
    ASSERT_NE(card, nullptr);
    EXPECT_FALSE(launcher_panel_available(card, model.get()));
    // The changed flag is brought in by a second init, and the same panel pointer then answers
    // differently for the model.
    game.offers_identity = 1;
    launcher_model_init(model.get(), nullptr, &game, nullptr);
    EXPECT_TRUE(launcher_panel_available(card, model.get()));
}

// The rows pin both ends: no latency still gives a delay of 4 with rollback, and a latency of 700
// gives 20 without it. For the prediction only the range from 2 to 16 is fixed, not the values
// within it.
TEST(LobbyMatch, AutomaticDelayAndPrediction) {
    const struct {
        int latency;
        bool rollback;
        int delay;
    } rows[] = {{50, true, 5}, {100, false, 7}, {700, false, 20}, {0, true, 4}};
    for (const auto& r : rows)
        EXPECT_EQ(lobby_auto_input_delay(r.latency, r.rollback), r.delay) << r.latency << " " << r.rollback;
    for (int d : {2, 5, 20}) {
        const int p = lobby_auto_prediction(d);
        EXPECT_GE(p, 2) << d;
        EXPECT_LE(p, 16) << d;
    }
}

TEST_F(NetplayModel, NetworkSettingsRoundTripAndRoomSizes) {
    psx_test::TempDir dir;
    const fs::path before = fs::current_path();
    // The settings path is relative, so the test works inside its own folder. The checks up to the
    // switch back are EXPECTs, which don't leave the test; an ASSERT among them could skip the
    // switch and leave later tests in a removed folder.
    fs::current_path(dir.path());
    std::snprintf(model->net.lobby_url, sizeof model->net.lobby_url, "ws://lobby.example:8765");
    // The address is saved from host_ip but under the key preferred_ip, and loading puts it into
    // preferred_ip.
    std::snprintf(model->net.host_ip, sizeof model->net.host_ip, "192.168.1.20");
    std::snprintf(model->net.preferred_port, sizeof model->net.preferred_port, "7790");
    EXPECT_EQ(np_save_network_settings(model.get()), 1);
    EXPECT_EQ(read_text(kNetplaySettingsPath),
              "lobby_url=ws://lobby.example:8765\npreferred_ip=192.168.1.20\npreferred_port=7790\n");
    // A second model makes sure that the values are read from the file and are not left over from
    // saving.
    auto other = std::make_unique<LauncherModel>();
    launcher_model_init(other.get(), nullptr, &game, nullptr);
    np_load_network_settings(other.get());
    EXPECT_STREQ(other->net.lobby_url, "ws://lobby.example:8765");
    EXPECT_STREQ(other->net.preferred_ip, "192.168.1.20");
    EXPECT_STREQ(other->net.preferred_port, "7790");
    fs::current_path(before);

    // The room size is held between 2 and 8: the client's 12 becomes 8, its 1 is raised to at
    // least 2, and without a model the answer is 2.
    client.max_players = 12;
    EXPECT_EQ(launcher_model_netplay_room_max_players(model.get(), 1), 8);
    client.max_players = 1;
    EXPECT_GE(launcher_model_netplay_room_max_players(model.get(), 0), 2);
    EXPECT_EQ(launcher_model_netplay_room_max_players(nullptr, 0), 2);
}

// The client's error codes become the player's texts, once: the relay refusals by the relay
// flag, a cooldown without a message, a code nobody knows, and a rejected name.
TEST_F(NetplayModel, ClientErrorsBecomeThePlayersTexts) {
    // The table takes a plain function pointer, so the lambda can't capture. A static variable is
    // reachable without a capture and lets the cases change the answer.
    static int relay_flag = 0;
    client.mutable_table()->relay_flag = [](void*, int) { return relay_flag; };
    const struct {
        const char* code;
        int flag;
        const char* status;
    } cases[] = {
        {"relay_unavailable", 1, "Couldn't start through the host. A guest has no connection to you yet."},
        {"relay_unavailable", 0, "Couldn't start through the host. A guest can't reach your port"},
        {"host_relay_spectators", 0, "A match carried by the host can't include spectators."},
        {"ice_not_connected", 0, "Couldn't start: not every player has a connection to the host yet."},
        {"cooldown", 0, "Matchmaking: Cooldown For Declining"},
        {"need_players", 0, "Need two players before starting."},
        {"seat_war", 0, "Lobby error: seat_war"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.code) + (c.flag ? " (flag)" : ""));
        relay_flag = c.flag;
        // Cleared so that the text of the case before can't satisfy this one.
        model->net.netplay_status[0] = '\0';
        client.error = c.code;
        np_ingest_last_error(model.get(), client.table());
        // Compared by its beginning, because some texts go on after the part listed. The unknown
        // code shows the fallback, "Lobby error: " with the code itself.
        EXPECT_EQ(std::string(model->net.netplay_status).rfind(c.status, 0), 0u) << model->net.netplay_status;
        // Taking in the error also clears it on the client, which is why the second call below has
        // nothing to report and must leave the status standing.
        EXPECT_TRUE(client.error.empty());
        np_ingest_last_error(model.get(), client.table());  // shown once: nothing new arrives
        EXPECT_EQ(std::string(model->net.netplay_status).rfind(c.status, 0), 0u);
    }
    // A rejected name takes another path than the status line: the saved name is emptied and the
    // name dialog opens with the reason, so the player has to choose again.
    std::snprintf(model->settings.netplay_name, sizeof model->settings.netplay_name, "Taken");
    client.error = "name_rejected";
    np_ingest_last_error(model.get(), client.table());
    EXPECT_STREQ(model->net.player_name_error, "That name can't be used. Please pick another one.");
    EXPECT_STREQ(model->settings.netplay_name, "");
    EXPECT_EQ(model->net.player_modal_open, 1);
}

}  // namespace
