// Cartridge cards of the launcher model: battery-save import and clear with their backup (and
// that a failure leaves the save as it was), the light gun's switches, the progress password in
// a save record and in a text file, the one-time MSU-1 patch, the solar sensor's settings, the
// switches and folders a game offers, and the transfer paks of the ports.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "launcher/model/launcher_cartridge.h"
#include "launcher/model/launcher_paks.h"
#include "launcher/model/launcher_settings.h"
#include "launcher/services/launcher_bindings.h"
#include "launcher/services/launcher_nes_binds.h"
#include "launcher/services/launcher_rom_patch.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;
using psx_test::read_file;
using psx_test::write_file;

namespace {

// Runs the cartridge features against real files in a folder made for each test. A test fills in
// the game description, calls start() to build a model on it, then drives the launcher_model_
// functions and checks the model, its settings and the files. The model works from the description
// it was given and not from a copy: tests switch an offer on or off after start() and the next
// call follows it. What init acts on, such as the password paths, must be set before start(). The
// description holds bare pointers, so the strings behind them have to outlive their use.
class Cartridge : public ::testing::Test {
protected:
    // The game description keeps what a test set before (it starts zeroed).
    void start(const char* system) {
        game.system_name = system;
        game.max_players = 2;
        // Points into the save member's own buffer, so save must not be changed while a model is
        // in use.
        game.sram_path = save.c_str();
        game.offers_zapper = 1;
        model = std::make_unique<LauncherModel>();
        launcher_model_init(model.get(), nullptr, &game, nullptr);
    }
    // Declared first because save is built from it. Members are destroyed in reverse, so the model
    // goes before the description, the path and the folder it depends on.
    psx_test::TempDir dir;
    std::string save = (dir.path() / "game.srm").string();
    VantorLauncherCGameInfo game{};
    std::unique_ptr<LauncherModel> model;
};

TEST_F(Cartridge, ImportAndClearKeepABackup) {
    start("SUPER NINTENDO");
    const fs::path chosen = dir.path() / "other.srm";
    // 16389 bytes, two blocks of 8192 and 5 more, so a copy made in blocks must also carry a short
    // last piece.
    write_file(chosen, std::string(8192 * 2 + 5, 'n'));
    std::string err;
    ASSERT_TRUE(launcher_model_import_sram(model.get(), chosen.c_str(), &err)) << err;
    EXPECT_EQ(read_file(save), read_file(chosen));
    EXPECT_FALSE(fs::exists(save + ".bak")) << "nothing to back up the first time";
    // Much shorter than the save it replaces, so any tail left over from the longer one would be
    // seen.
    write_file(chosen, "second");
    ASSERT_TRUE(launcher_model_import_sram(model.get(), chosen.c_str(), &err)) << err;
    EXPECT_EQ(read_file(save), "second");
    // The backup holds the save as it was just before this import.
    EXPECT_EQ(read_file(save + ".bak"), std::string(8192 * 2 + 5, 'n'));

    // Three sources that cannot be read as a save. Each must be turned down before the current
    // save is touched, and with a reason.
    struct Bad {
        const char* why;
        std::string path;
    } const bad[] = {{"missing file", (dir.path() / "missing").string()}, {"a folder", dir.path().string()}, {"empty path", ""}};
    for (const Bad& b : bad) {
        // Cleared so that the message of the row before cannot pass for this one's.
        err.clear();
        EXPECT_FALSE(launcher_model_import_sram(model.get(), b.path.c_str(), &err)) << b.why;
        EXPECT_NE(err, "") << b.why;
        EXPECT_EQ(read_file(save), "second") << b.why << ": the save is untouched";
    }

    // Clearing also goes through the backup: "second" replaces the older content of the .bak file.
    ASSERT_TRUE(launcher_model_clear_sram(model.get(), &err)) << err;
    EXPECT_FALSE(fs::exists(save));
    EXPECT_EQ(read_file(save + ".bak"), "second");
    // With no save there is nothing to do, which counts as success. Backing up regardless would
    // destroy the last good copy.
    EXPECT_TRUE(launcher_model_clear_sram(model.get(), &err)) << "clearing no save";
    EXPECT_EQ(read_file(save + ".bak"), "second") << "the backup is not replaced by nothing";

    // Without a save path there is no target, so both actions report failure.
    game.sram_path = nullptr;
    EXPECT_FALSE(launcher_model_import_sram(model.get(), chosen.c_str(), &err));
    EXPECT_FALSE(launcher_model_clear_sram(model.get(), &err));
}

TEST_F(Cartridge, BackupThatCannotBeWrittenStopsTheImport) {
    start("SUPER NINTENDO");
    write_file(save, "mine");
    fs::create_directory(save + ".bak");  // the backup cannot replace a folder
    const fs::path chosen = dir.path() / "other.srm";
    write_file(chosen, "theirs");
    std::string err;
    // The import gives up as soon as the backup fails; going on would overwrite the only copy of
    // "mine".
    EXPECT_FALSE(launcher_model_import_sram(model.get(), chosen.c_str(), &err));
    EXPECT_NE(err, "");
    EXPECT_EQ(read_file(save), "mine");
    // Clearing follows the same rule: no backup, no removal.
    EXPECT_FALSE(launcher_model_clear_sram(model.get(), &err));
    EXPECT_EQ(read_file(save), "mine");
}

TEST_F(Cartridge, ZapperSwitches) {
    start("NINTENDO ENTERTAINMENT SYSTEM");
    const std::string kb = (dir.path() / "keybinds.ini").string();
    LauncherBindings binds;
    std::memset(&binds, 0, sizeof binds);
    // The binds store remembers values between calls, so it is emptied before loading this test's
    // files.
    vui_nes_binds_forget();
    launcher_binds_load(&binds, model.get(), (dir.path() / "config.ini").c_str(), kb.c_str());
    // The model only borrows the binds; its switches write through this pointer.
    model->binds = &binds;
    ASSERT_EQ(binds.zapper_mouse, 1);
    launcher_model_toggle_zapper_mouse(model.get());
    // Three flips, an odd number, so the switch has to go off, on and off again to end at 0.
    launcher_model_toggle_zapper_crosshair(model.get());
    launcher_model_toggle_zapper_crosshair(model.get());
    launcher_model_toggle_zapper_crosshair(model.get());
    EXPECT_EQ(binds.zapper_mouse, 0);
    EXPECT_EQ(binds.zapper_crosshair, 0);
    vui_nes_binds_forget();
    // Preset to the opposite of what is expected, so a read that fills in nothing would fail the
    // checks.
    int32_t mouse = 1, crosshair = 1;
    vui_nes_zapper_get(kb.c_str(), &mouse, &crosshair);
    EXPECT_EQ(mouse, 0) << "the store's file took it";
    EXPECT_EQ(crosshair, 0);
    EXPECT_EQ(model->settings.zapper_mouse, 0) << "the host's settings are not used";

    // With host shortcuts offered, the same switches act on the host's settings instead of the
    // binds file.
    game.offers_host_shortcuts = 1;
    launcher_model_toggle_zapper_mouse(model.get());
    EXPECT_EQ(model->settings.zapper_mouse, 1);
    launcher_model_toggle_zapper_mouse(model.get());
    // The setting goes from 0 to 1 and then to -1, not back to 0: a light gun switched off by the
    // player stays distinct from one never decided.
    EXPECT_EQ(model->settings.zapper_mouse, -1);
    game.offers_zapper = 0;
    launcher_model_toggle_zapper_crosshair(model.get());
    EXPECT_EQ(model->settings.zapper_crosshair, 0);
    // Leaves no remembered values of this test's folder to the tests that follow.
    vui_nes_binds_forget();
}

// The password record at `at` of a save image: magic, version, twelve digits, check byte.
std::string password_record(const uint8_t (&d)[12], int check_delta = 0) {
    // The length is given because the text contains a zero byte, where a plain C string would end.
    // 9 bytes of heading, 12 digits and 1 check byte make a record of 22.
    std::string r("ORVPASS\0\x01", 9);
    // The check starts as 0x9A xor the first digit; every further digit multiplies it by 33, xors
    // the digit in and keeps the low 8 bits. For digits 8, 7: 0x9A ^ 8 = 0x92, times 33 is 0x12D2,
    // xor 7 and cut to 8 bits gives 0xD5.
    unsigned c = 0x9Au ^ d[0];
    for (int i = 0; i < 12; ++i) {
        // Digits are stored as the values 1 to 8, not as characters.
        r.push_back(static_cast<char>(d[i]));
        if (i > 0) c = ((c * 33u) ^ d[i]) & 0xFFu;
    }
    // A check_delta other than 0 produces a record that is whole except for its wrong check byte.
    r.push_back(static_cast<char>((c + check_delta) & 0xFF));
    return r;
}

TEST_F(Cartridge, APasswordInASaveRecordIsCheckedStoredAndShown) {
    const std::string file = (dir.path() / "progress.sav").string();
    game.password_save_path = file.c_str();
    // The record fills bytes 100 to 121, and a save created from nothing is made 160 bytes long.
    game.password_offset = 100;
    game.password_slot = 160;
    start("SUPER NINTENDO");
    EXPECT_TRUE(launcher_model_password_offered(model.get()));
    EXPECT_STREQ(model->password_display, "") << "no save yet";
    // A password is exactly twelve digits from 1 to 8. Dashes, spaces, tabs and newlines between
    // them are skipped; a 9, a 0, a letter, or 11 or 13 digits refuse the whole text.
    struct Case {
        const char* text;
        bool stored;
    } const cases[] = {
        {"1234-5678-1234", true}, {" 8765 4321\t8765\n", true}, {"1234-5678-123", false},
        {"1234-5678-1239", false}, {"1234-5678-1230", false},   {"1234-5678-12345", false}, {"1234x5678-1234", false},
    };
    std::string last = "";
    for (const Case& c : cases) {
        EXPECT_EQ(launcher_model_password_commit(model.get(), c.text), c.stored) << c.text;
        if (c.stored) {
            std::string want;
            // Works out the expected display separately: only the digits are kept, then set in
            // groups of four, so " 8765 4321\t8765\n" becomes "8765-4321-8765".
            for (const char* p = c.text; *p; ++p)
                if (*p >= '1' && *p <= '8') want += *p;
            last = want.substr(0, 4) + "-" + want.substr(4, 4) + "-" + want.substr(8, 4);
        }
        EXPECT_EQ(std::string(model->password_display), last) << c.text << ": a refused text changes nothing";
    }
    const std::string saved = read_file(file);
    ASSERT_EQ(saved.size(), 160u) << "padded to the save's least size";
    EXPECT_EQ(saved.substr(0, 100), std::string(100, '\0'));
    // The digits of the second row, the last one accepted; the five refused texts after it never
    // reached the file.
    const uint8_t d[12] = {8, 7, 6, 5, 4, 3, 2, 1, 8, 7, 6, 5};
    EXPECT_EQ(saved.substr(100, 22), password_record(d));

    // Bytes of the save outside the record are kept; a damaged check byte hides the password.
    std::string image(300, 'x');
    image.replace(100, 22, password_record(d, 1));
    write_file(file, image);
    // The file was changed behind the model's back, so the display is stale until it is read
    // again.
    launcher_model_password_reload(model.get());
    EXPECT_STREQ(model->password_display, "");
    // A damaged record does not stop a new password from being written over it.
    ASSERT_TRUE(launcher_model_password_commit(model.get(), "111122223333"));
    EXPECT_STREQ(model->password_display, "1111-2222-3333");
    const std::string after = read_file(file);
    EXPECT_EQ(after.size(), 300u);
    EXPECT_EQ(after.substr(0, 100), std::string(100, 'x'));
    // The record ends at 100 + 22 = 122, and the 178 bytes after it come through unchanged. The
    // file is not cut to 160 either, since that is only the least size.
    EXPECT_EQ(after.substr(122), std::string(178, 'x'));
}

TEST_F(Cartridge, APasswordInATextFileIsItsFirstLine) {
    const std::string file = (dir.path() / "password.txt").string();
    write_file(file, "GOLD-RIVER\r\nsecond line\n");
    game.password_text_path = file.c_str();
    start("GAME BOY");
    // The carriage return is dropped along with the line end, so it does not show up in the
    // password.
    EXPECT_STREQ(model->password_display, "GOLD-RIVER");
    // The rule of twelve digits belongs to the save record; a text file takes words.
    ASSERT_TRUE(launcher_model_password_commit(model.get(), "SILVER LAKE"));
    // The file is rewritten whole, so the old second line is gone.
    EXPECT_EQ(read_file(file), "SILVER LAKE\n");
    EXPECT_STREQ(model->password_display, "SILVER LAKE");
}

// An IPS patch that writes `bytes` at `offset`.
std::string ips(uint32_t offset, const std::string& bytes) {
    // After the heading come a 3-byte offset and a 2-byte size, high byte first, then the data and
    // "EOF". ips(4, "MSU") gives 00 00 04, 00 03 and the three letters. The offset must fit 24
    // bits and the size 16; bytes must not be empty, because size 0 marks a run-length record in
    // this format.
    std::string p = "PATCH";
    p += static_cast<char>(offset >> 16);
    p += static_cast<char>(offset >> 8);
    p += static_cast<char>(offset);
    p += static_cast<char>(bytes.size() >> 8);
    p += static_cast<char>(bytes.size());
    return p + bytes + "EOF";
}

TEST_F(Cartridge, TheMsu1PatchMakesACopyBesideTheGameFileOnce) {
    const fs::path rom = dir.path() / "Quest.sfc", patch = dir.path() / "msu1.ips";
    write_file(rom, std::string(64, 'r'));
    write_file(patch, "not a patch");
    game.offers_msu1 = 1;
    game.msu1_patch_path = patch.c_str();
    start("SUPER NINTENDO");
    launcher_model_set_rom(model.get(), rom.c_str());
    // Choosing the game file is what raises the offer; asserted, as all that follows depends on
    // it.
    ASSERT_TRUE(model->msu1_patch_pending);
    EXPECT_FALSE(launcher_model_apply_msu1_patch(model.get())) << "a damaged patch";
    EXPECT_TRUE(model->msu1_patch_pending) << "the offer stays";
    // A failed patch must not leave a partly made copy, which could later be taken for the patched
    // game.
    EXPECT_FALSE(fs::exists(dir.path() / "Quest.msu1.sfc"));

    write_file(patch, ips(4, "MSU"));
    ASSERT_TRUE(launcher_model_apply_msu1_patch(model.get()));
    // The 3 bytes at offset 4 are replaced, not inserted: 4 + 3 + 57 = 64, the original length.
    EXPECT_EQ(read_file(dir.path() / "Quest.msu1.sfc"), std::string(4, 'r') + "MSU" + std::string(57, 'r'));
    EXPECT_EQ(read_file(rom), std::string(64, 'r')) << "the original is never changed";
    // The model moves on to the patched copy by itself, so the player need not choose it.
    EXPECT_EQ(fs::path(model->rom_path).filename(), "Quest.msu1.sfc");
    EXPECT_FALSE(model->msu1_patch_pending);
    launcher_model_set_rom(model.get(), rom.c_str());
    EXPECT_FALSE(model->msu1_patch_pending) << "decided once";

    start("SUPER NINTENDO");
    launcher_model_set_rom(model.get(), rom.c_str());
    launcher_model_skip_msu1_patch(model.get());
    EXPECT_FALSE(model->msu1_patch_pending);
    // Once skipped, no offer is pending, and applying does nothing but report failure.
    EXPECT_FALSE(launcher_model_apply_msu1_patch(model.get()));
}

TEST_F(Cartridge, SolarSettingsAreTrimmedClampedAndOnlyForASensor) {
    start("GAME BOY ADVANCE");
    // The setter drops the text quietly when the game has no sensor.
    launcher_model_set_solar_zip(model.get(), "12345");
    EXPECT_STREQ(model->settings.solar_zip, "") << "no sensor offered";
    game.offers_solar = 1;
    launcher_model_set_solar_zip(model.get(), " \t 1234567890123456789 ");
    // The blanks go first, then the 19 digits are cut to 15; cutting first would have spent room
    // on the blanks.
    EXPECT_STREQ(model->settings.solar_zip, "123456789012345");
    launcher_model_set_solar_country(model.get(), "  de\t");
    EXPECT_STREQ(model->settings.solar_country, "de");
    launcher_model_set_solar_country(model.get(), "   ");
    EXPECT_STREQ(model->settings.solar_country, "");
    launcher_model_set_solar_country(model.get(), nullptr);
    EXPECT_STREQ(model->settings.solar_country, "");
    // Pairs of what is asked for and what is kept: steps are held within 0 and 8, and the full-sun
    // value below within 300 and 1200.
    const int steps[][2] = {{-3, 0}, {5, 5}, {9, 8}};
    for (const auto& s : steps) {
        launcher_model_set_solar_manual_step(model.get(), s[0]);
        EXPECT_EQ(model->settings.solar_manual_step, s[1]) << s[0];
    }
    const int suns[][2] = {{0, 300}, {900, 900}, {5000, 1200}};
    for (const auto& s : suns) {
        launcher_model_set_solar_full_sun(model.get(), s[0]);
        EXPECT_EQ(model->settings.solar_full_sun, s[1]) << s[0];
    }
    launcher_model_set_solar_source(model.get(), 7);
    // A source number out of range is not stored as it came: 7 ends up as 1.
    EXPECT_EQ(model->settings.solar_source, 1);
}

// Each switch flips only while its game offers it; the two folders are kept whatever it offers.
TEST_F(Cartridge, CartridgeSwitchesNeedTheirOfferAndFoldersAreKeptAlways) {
    start("SUPER NINTENDO");
    // Pointers to members let one loop drive every switch: offer picks the field in the game
    // description and value the matching one in the settings.
    struct Switch {
        const char* name;
        int32_t VantorLauncherCGameInfo::*offer;
        int32_t VantorLauncherCSettings::*value;
        void (*toggle)(LauncherModel*);
    } const switches[] = {
        {"MSU-1", &VantorLauncherCGameInfo::offers_msu1, &VantorLauncherCSettings::msu1_enabled, launcher_model_toggle_msu1},
        {"integer scale", &VantorLauncherCGameInfo::offers_integer_scale, &VantorLauncherCSettings::integer_scale,
         launcher_model_toggle_integer_scale},
        {"HD pack", &VantorLauncherCGameInfo::offers_hdpack, &VantorLauncherCSettings::hdpack_enabled,
         launcher_model_toggle_hdpack},
    };
    for (const Switch& s : switches) {
        // Turned off explicitly and again at the end of the round, so each switch is tested with
        // only its own offer on.
        game.*s.offer = 0;
        s.toggle(model.get());
        EXPECT_EQ(model->settings.*s.value, 0) << s.name << " not offered";
        game.*s.offer = 1;
        s.toggle(model.get());
        EXPECT_EQ(model->settings.*s.value, 1) << s.name;
        s.toggle(model.get());
        EXPECT_EQ(model->settings.*s.value, 0) << s.name;
        game.*s.offer = 0;
    }
    const std::string longer(600, 'd');
    launcher_model_set_msu1_dir(model.get(), "/music/msu");
    launcher_model_set_hdpack_dir(model.get(), longer.c_str());
    EXPECT_STREQ(model->settings.msu1_dir, "/music/msu") << "kept without the offer";
    // 600 characters are cut to 511 and the text is still ended properly.
    EXPECT_EQ(std::strlen(model->settings.hdpack_dir), 511u);
    launcher_model_set_msu1_dir(model.get(), nullptr);
    EXPECT_STREQ(model->settings.msu1_dir, "");
}

TEST_F(Cartridge, PakPortsFollowTheProfileAndTheHostsCount) {
    // On the Nintendo 64 the ports follow the number of players. Another system has none unless
    // the host states a count, and the last row shows that count being limited: 4 asked for, 2
    // given.
    struct Case {
        const char* system;
        int players, host_ports, ports;
    } const cases[] = {
        {"NINTENDO 64", 4, 0, 4},      {"NINTENDO 64", 2, 0, 2}, {"SUPER NINTENDO", 2, 0, 0},
        {"SUPER NINTENDO", 2, 1, 1},   {"PLAYSTATION", 4, 4, 2},
    };
    for (const Case& c : cases) {
        game.max_players = c.players;
        game.tpak_port_count = c.host_ports;
        game.system_name = c.system;
        // Built by hand because start() sets max_players to 2 and would undo the row's number.
        model = std::make_unique<LauncherModel>();
        launcher_model_init(model.get(), nullptr, &game, nullptr);
        EXPECT_EQ(launcher_model_pak_ports(model.get()), c.ports) << c.system << " " << c.players;
    }
}

// The inspector is a plain function with no user argument, so what it was asked has to be kept in
// a global; a test resets it before use.
struct Inspected {
    std::string rom, save;
    bool save_null = false;
    int calls = 0;
} g_inspected;

int inspect_pak(const char* rom, const char* save, VantorLauncherCTpakInfo* out) {
    ++g_inspected.calls;
    g_inspected.rom = rom;
    // Noted apart from the text, because null and an empty path would both end up as "" in save.
    g_inspected.save_null = save == nullptr;
    g_inspected.save = save ? save : "";
    // Filled in even when the answer is 0 for a "bad" cartridge, so the model has to throw the
    // title away by itself.
    std::snprintf(out->title, sizeof out->title, "POCKET");
    out->cart_type = 2;
    return std::strstr(rom, "bad") ? 0 : 1;
}

TEST_F(Cartridge, ATransferPakFollowsItsCartridgeUnlessForced) {
    g_inspected = Inspected{};
    game.tpak_inspect = inspect_pak;
    game.max_players = 4;
    game.system_name = "NINTENDO 64";
    model = std::make_unique<LauncherModel>();
    launcher_model_init(model.get(), nullptr, &game, nullptr);
    LauncherModel* m = model.get();
    EXPECT_EQ(g_inspected.calls, 0) << "no cartridge, no question";
    EXPECT_EQ(launcher_model_tpak_enabled(m, 1), 0);
    launcher_model_set_tpak_rom(m, 1, "/carts/pocket.gbc");
    EXPECT_EQ(launcher_model_tpak_enabled(m, 1), 1);
    EXPECT_TRUE(m->tpak_info_ok[1]);
    EXPECT_STREQ(m->tpak_info[1].title, "POCKET");
    EXPECT_TRUE(g_inspected.save_null) << "an empty save path is no save path";
    // A new save path makes the model ask the inspector again, this time with both paths.
    launcher_model_set_tpak_save(m, 1, "/saves/pocket.srm");
    EXPECT_EQ(g_inspected.save, "/saves/pocket.srm");
    // The setting has three states: 0 follows the cartridge, -1 is forced out and 1 forced in. A
    // pak that is in goes to -1, and the next toggle goes to 1, not back to 0.
    launcher_model_toggle_tpak(m, 1);
    EXPECT_EQ(launcher_model_tpak_enabled(m, 1), 0) << "forced out with the cartridge still set";
    EXPECT_EQ(m->settings.tpak_enabled[1], -1);
    launcher_model_toggle_tpak(m, 1);
    EXPECT_EQ(m->settings.tpak_enabled[1], 1);
    launcher_model_set_tpak_rom(m, 1, "/carts/bad.gb");
    EXPECT_FALSE(m->tpak_info_ok[1]) << "an inspector that does not answer leaves no record";
    EXPECT_STREQ(m->tpak_info[1].title, "");
    launcher_model_clear_tpak(m, 1);
    EXPECT_STREQ(m->settings.tpak_rom_path[1], "");
    EXPECT_STREQ(m->settings.tpak_save_path[1], "");
    // The pak was forced in before, so clearing has to undo that as well as the two paths.
    EXPECT_EQ(launcher_model_tpak_enabled(m, 1), 0);
    // With four players the ports run from 0 to 3, so 4 and -1 lie just outside on either side; an
    // unchanged count shows the inspector was not asked.
    const int calls = g_inspected.calls;
    launcher_model_set_tpak_rom(m, 4, "/carts/pocket.gbc");
    launcher_model_toggle_tpak(m, -1);
    EXPECT_EQ(g_inspected.calls, calls) << "ports outside the game's do nothing";
}

}  // namespace
