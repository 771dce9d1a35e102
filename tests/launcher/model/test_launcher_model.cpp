// Launcher model: initialisation defaults and clamps, views, restore defaults, the disc check's
// verdict (no answer claims nothing), sidecar files and memory-card block counts read from the
// card itself.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <filesystem>
#include <vector>

#include <sys/stat.h>

#include "launcher/entry/launcher_window.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_netplay_client.h"
#include "launcher/services/launcher_memcard.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

VantorLauncherCGameInfo psx_game() {
    VantorLauncherCGameInfo g;
    std::memset(&g, 0, sizeof g);
    g.title = "Gale Harbor";
    g.system_name = "PLAYSTATION";
    g.media_noun = "Disc";
    g.max_players = 2;
    return g;
}

std::unique_ptr<LauncherModel> model_for(const VantorLauncherCGameInfo* g, const VantorLauncherCSettings* s = nullptr,
                                         const char* path = nullptr) {
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), s, g, path);
    return m;
}

// A 128 KiB card whose directory marks the given blocks (1..15) in use.
std::vector<uint8_t> card_image(std::initializer_list<int> used) {
    std::vector<uint8_t> img(131072, 0);
    img[0] = 'M';
    img[1] = 'C';
    for (int b = 1; b <= 15; ++b) img[b * 128] = 0xA0;
    for (int b : used) img[b * 128] = 0x51;
    return img;
}

TEST(LauncherModel, InitDefaultsAndClamps) {
    auto m = model_for(nullptr);
    EXPECT_STREQ(m->title, "Unknown Game");
    EXPECT_STREQ(m->media_noun, "ROM");
    EXPECT_STREQ(m->profile->id, "snes");
    EXPECT_EQ(m->seat_count, 2);
    EXPECT_FALSE(m->rom_selected);

    struct Case {
        int depth, interval, run_ahead, want_depth, want_interval, want_run_ahead;
    } cases[] = {{75, 30, 9, 50, 15, 4}, {150, 8, 2, 150, 8, 2}, {0, 0, -1, 50, 15, 0}};
    VantorLauncherCGameInfo g = psx_game();
    for (const Case& c : cases) {
        VantorLauncherCSettings s{};
        s.rewind_depth = c.depth, s.rewind_interval = c.interval, s.run_ahead = c.run_ahead;
        auto mm = model_for(&g, &s);
        EXPECT_EQ(mm->settings.rewind_depth, c.want_depth);
        EXPECT_EQ(mm->settings.rewind_interval, c.want_interval);
        EXPECT_EQ(mm->settings.run_ahead, c.want_run_ahead);
    }
    struct Seats {
        int max_players, seats;
    } seats[] = {{0, 2}, {12, 8}, {1, 1}};
    for (const Seats& c : seats) {
        g.max_players = c.max_players;
        EXPECT_EQ(model_for(&g)->seat_count, c.seats) << c.max_players;
    }
    EXPECT_STREQ(model_for(&g)->profile->id, "psx");
    // The box art: the host's, else the bundled one (an empty path is none).
    EXPECT_STREQ(m->boxart_path, "assets/img/boxart.tga");
    for (const auto& [given, used] : {std::pair<const char*, const char*>{nullptr, "assets/img/boxart.tga"},
                                      {"", "assets/img/boxart.tga"},
                                      {"/games/tide/cover.tga", "/games/tide/cover.tga"}}) {
        g.boxart_path = given;
        EXPECT_STREQ(model_for(&g)->boxart_path, used) << (given ? given : "null");
    }
}

std::vector<int> g_lobby_told;

// The host hears the lobby view come and go, whatever page the player goes to from it.
TEST(LauncherModel, TheHostIsToldWhenTheLobbyViewComesAndGoes) {
    VantorLauncherCGameInfo g = psx_game();
    g.lobby_view_changed = [](int shown) { g_lobby_told.push_back(shown); };
    auto m = model_for(&g);
    g_lobby_told.clear();
    launcher_model_set_view(m.get(), 3);
    launcher_model_set_view(m.get(), 7);
    launcher_model_set_view(m.get(), 7);
    launcher_model_open_config(m.get(), 0);
    launcher_model_set_view(m.get(), 7);
    launcher_model_set_view(m.get(), 3);
    EXPECT_EQ(g_lobby_told, (std::vector<int>{1, 0, 1, 0}));
    g.lobby_view_changed = nullptr;
    launcher_model_set_view(m.get(), 7);
    EXPECT_EQ(m->view, 7) << "a host that does not ask is not told";
}

TEST(LauncherModel, ViewsAndRestoreDefaults) {
    VantorLauncherCGameInfo g = psx_game();
    auto m = model_for(&g);
    struct Tab {
        int in, out;
    } tabs[] = {{12, 7}, {-3, 0}, {4, 4}};
    for (const Tab& t : tabs) {
        launcher_model_open_config(m.get(), t.in);
        EXPECT_EQ(m->view, 2);
        EXPECT_EQ(m->controller_tab, t.out);
    }
    launcher_model_set_view(m.get(), 1);
    launcher_model_set_view(m.get(), 10);
    EXPECT_EQ(m->view, 1);
    EXPECT_FALSE(launcher_model_can_restore_defaults(m.get()));

    VantorLauncherCSettings defaults{};
    defaults.volume = 80;
    defaults.rewind_depth = 77;
    g.defaults_settings = &defaults;
    g.offers_record_replay = 1;
    VantorLauncherCSettings s{};
    s.volume = 10;
    s.record_replay = 1;
    // The chosen files are not settings to reset: the dialog says they are not changed.
    std::snprintf(s.memcard_path[1], sizeof s.memcard_path[1], "%s", "/cards/mine.mcd");
    std::snprintf(s.bios_path, sizeof s.bios_path, "%s", "/bios/mine.bin");
    m = model_for(&g, &s);
    static int saved_defaults_restored = 0;
    g.restore_saved_defaults = [] { ++saved_defaults_restored; };
    launcher_model_request_restore_defaults(m.get());
    EXPECT_TRUE(m->restore_defaults_confirm);
    EXPECT_EQ(saved_defaults_restored, 0) << "asking is not restoring";
    launcher_model_restore_defaults(m.get());
    EXPECT_EQ(saved_defaults_restored, 1) << "the settings saved outside the record were not reset";
    EXPECT_EQ(m->settings.volume, 80);
    EXPECT_EQ(m->settings.rewind_depth, 50);
    EXPECT_EQ(m->settings.record_replay, 1);
    EXPECT_STREQ(m->settings.memcard_path[1], "/cards/mine.mcd");
    EXPECT_STREQ(m->settings.bios_path, "/bios/mine.bin");
    EXPECT_FALSE(m->restore_defaults_confirm);
    VantorLauncherCSettings back{};
    launcher_model_commit(m.get(), &back);
    EXPECT_EQ(back.volume, 80);
    EXPECT_DOUBLE_EQ(launcher_model_scroll_into_view(90, 120, 0, 100, 5), 25.0f);
    EXPECT_DOUBLE_EQ(launcher_model_scroll_into_view(-20, 10, 0, 100, 5), -25.0f);
}

int silent_check(const char*, VantorLauncherCDiscVerify*) { return 0; }
int refusing_check(const char*, VantorLauncherCDiscVerify* v) {
    std::snprintf(v->serial, sizeof v->serial, "SLES-00001");
    std::snprintf(v->expected_serials, sizeof v->expected_serials, "SLUS-90417");
    v->identified = 1;
    v->verdict = 3;
    v->serial_judgement = 2;
    return 1;
}

TEST(LauncherModel, DiscCheckVerdicts) {
    psx_test::TempDir dir;
    const fs::path disc = dir / "game.cue";
    psx_test::write_file(disc, "x");
    VantorLauncherCGameInfo g = psx_game();
    g.region = "NTSC-U";
    // Without a check, or with one that gives no answer, nothing is claimed about the disc.
    for (auto check : {static_cast<int (*)(const char*, VantorLauncherCDiscVerify*)>(nullptr), silent_check}) {
        g.disc_verify = check;
        auto m = model_for(&g, nullptr, disc.c_str());
        ASSERT_TRUE(m->rom_selected);
        EXPECT_STREQ(m->verify.serial, "");
        EXPECT_EQ(m->verify.verdict, 0);
        EXPECT_EQ(m->verify.identified, 0);
        EXPECT_FALSE(launcher_model_disc_serial_ok(m.get()));
        EXPECT_FALSE(launcher_model_rom_verified(m.get()));
        char note[256];
        bool refused = true;
        launcher_model_disc_note(m.get(), note, sizeof note, &refused);
        EXPECT_FALSE(refused);
        EXPECT_NE(std::string(note).find(check ? "no answer" : "not verified"), std::string::npos) << note;
    }
    g.disc_verify = refusing_check;
    auto m = model_for(&g, nullptr, disc.c_str());
    EXPECT_TRUE(launcher_model_disc_serial_refused(m.get()));
    char note[256];
    bool refused = false;
    EXPECT_STREQ(launcher_model_disc_note(m.get(), note, sizeof note, &refused),
                 "This disc is SLES-00001. This build needs SLUS-90417.");
    EXPECT_TRUE(refused);
}

VantorLauncherCDiscVerify g_answer;
int answering_check(const char*, VantorLauncherCDiscVerify* v) {
    *v = g_answer;
    return 1;
}

// The headline above the disc says what the host's check found; a disc nothing was expected of is
// readable, not "not recognized", and the check's sentence is shown beside it.
TEST(LauncherModel, DiscHeadlineFollowsTheCheck) {
    psx_test::TempDir dir;
    const fs::path disc = dir / "demo.iso";
    psx_test::write_file(disc, "x");
    VantorLauncherCGameInfo g = psx_game();
    struct Case {
        const char* what;
        int verdict, identified, judgement;
        const char* detail;
        const char* headline;
    } cases[] = {
        {"no serial expected", 1, 1, 0, "No game configuration names a disc for this build.", "Disc readable"},
        {"the expected serial", 1, 1, 1, "", "Disc verified"},
        {"a CRC mismatch", 2, 1, 1, "", "Disc not verified"},
        {"another game's disc", 3, 1, 2, "", "Wrong Disc"},
        {"no ISO header", 3, 0, 0, "", "Disc not recognized"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_answer = VantorLauncherCDiscVerify{};
        g_answer.verdict = c.verdict;
        g_answer.identified = c.identified;
        g_answer.serial_judgement = c.judgement;
        std::snprintf(g_answer.detail, sizeof g_answer.detail, "%s", c.detail);
        g.disc_verify = answering_check;
        auto m = model_for(&g, nullptr, disc.c_str());
        char headline[64], note[256];
        launcher_model_rom_headline(m.get(), headline, sizeof headline);
        EXPECT_STREQ(headline, c.headline);
        bool refused = true;
        EXPECT_STREQ(launcher_model_disc_note(m.get(), note, sizeof note, &refused), c.detail);
        EXPECT_FALSE(refused);
    }
    // A check that gives no answer claims nothing.
    g.disc_verify = silent_check;
    auto m = model_for(&g, nullptr, disc.c_str());
    char headline[64];
    launcher_model_rom_headline(m.get(), headline, sizeof headline);
    EXPECT_STREQ(headline, "Disc not recognized");
}

// The "Tracks" row belongs to netplay (peers compare track layouts): without netplay offered it
// is absent, as it is without a disc or without anything the check could say.
TEST(LauncherModel, TheTracksRowShowsOnlyWhereNetplayIsOffered) {
    psx_test::TempDir dir;
    const fs::path disc = dir / "demo.cue";
    psx_test::write_file(disc, "x");
    const VantorLauncherCNetplayCallbacks table{};
    struct Case {
        const char* what;
        bool netplay, disc;
        int tracks;
        const char* detail;
        const char* row;  // null: no row
    } cases[] = {
        {"no netplay in this build", false, true, 3, "", nullptr},
        {"netplay and a counted disc", true, true, 3, "", "3"},
        {"netplay, none counted, the check said why", true, true, 0, "No track list.", "\xE2\x80\x94"},
        {"netplay, none counted, nothing said", true, true, 0, "", nullptr},
        {"netplay without a disc", true, false, 3, "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VantorLauncherCGameInfo g = psx_game();
        g.netplay_offered = c.netplay;
        g.netplay_callbacks = c.netplay ? &table : nullptr;
        g_answer = VantorLauncherCDiscVerify{};
        g_answer.verdict = 1;
        g_answer.track_count = c.tracks;
        std::snprintf(g_answer.detail, sizeof g_answer.detail, "%s", c.detail);
        g.disc_verify = answering_check;
        auto m = model_for(&g, nullptr, c.disc ? disc.c_str() : nullptr);
        char row[16];
        EXPECT_EQ(launcher_model_disc_tracks_text(m.get(), row, sizeof row), c.row != nullptr);
        EXPECT_STREQ(row, c.row ? c.row : "");
    }
}

// A refused disc's note is brought into view when it first appears (for two frames: the second
// once its height is known) and again only when it changes; an accepted disc forgets it.
TEST(LauncherModel, ARefusedDiscsNoteIsRevealedOncePerNote) {
    psx_test::TempDir dir;
    const fs::path disc = dir / "demo.cue";
    psx_test::write_file(disc, "x");
    VantorLauncherCGameInfo g = psx_game();
    g_answer = VantorLauncherCDiscVerify{};
    g_answer.verdict = 3;
    g_answer.identified = 1;
    g_answer.serial_judgement = 2;
    std::snprintf(g_answer.serial, sizeof g_answer.serial, "SLUS-00001");
    std::snprintf(g_answer.expected_serials, sizeof g_answer.expected_serials, "SLUS-90417");
    g.disc_verify = answering_check;
    auto m = model_for(&g, nullptr, disc.c_str());
    EXPECT_TRUE(launcher_model_disc_note_reveal(m.get()));
    EXPECT_TRUE(launcher_model_disc_note_reveal(m.get()));
    EXPECT_FALSE(launcher_model_disc_note_reveal(m.get()));
    EXPECT_FALSE(launcher_model_disc_note_reveal(m.get()));
    // Another refused disc: a new note.
    std::snprintf(m->verify.serial, sizeof m->verify.serial, "SLUS-00002");
    EXPECT_TRUE(launcher_model_disc_note_reveal(m.get()));
    // Accepted: nothing to reveal, and the old note is forgotten, so refusing it again reveals.
    m->verify.serial_judgement = 1;
    EXPECT_FALSE(launcher_model_disc_note_reveal(m.get()));
    m->verify.serial_judgement = 2;
    EXPECT_TRUE(launcher_model_disc_note_reveal(m.get()));
}

TEST(LauncherModel, SidecarsAreWrittenAndEmptyValuesRemoveThem) {
    psx_test::TempDir dir;
    const fs::path disc = dir / "game.cue";
    psx_test::write_file(disc, "x");
    VantorLauncherCGameInfo g = psx_game();
    g.uses_bios = 1;
    VantorLauncherCSettings s{};
    std::snprintf(s.bios_path, sizeof s.bios_path, "%s", (dir / "scph1001.bin").c_str());
    auto m = model_for(&g, &s, disc.c_str());
    // A link planted at a sidecar's name is replaced, never written through.
    psx_test::write_file(dir / "victim.txt", "the player's own text\n");
    fs::create_symlink(dir / "victim.txt", dir / "bios.cfg");
    launcher_model_write_sidecars_in(m.get(), dir.path().c_str());
    EXPECT_EQ(psx_test::read_file(dir / "victim.txt"), "the player's own text\n");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "bios.cfg")));
    EXPECT_EQ(psx_test::read_file(dir / "rom.cfg"), disc.string() + "\n");
    EXPECT_EQ(psx_test::read_file(dir / "disc.cfg"), disc.string() + "\n");
    EXPECT_EQ(psx_test::read_file(dir / "bios.cfg"), (dir / "scph1001.bin").string() + "\n");
    launcher_model_set_rom(m.get(), "");
    launcher_model_set_bios_path(m.get(), "");
    launcher_model_write_sidecars_in(m.get(), dir.path().c_str());
    for (const char* f : {"rom.cfg", "disc.cfg", "bios.cfg"}) EXPECT_FALSE(fs::exists(dir / f)) << f;
}

// The game a launcher remembers is the one the next start shows. A damaged remembered-game file
// (line ends of another system, binary bytes, a missing game, a file too long to be a path, a
// folder in its place) is passed over for the next one, so the choice survives in disc.cfg; with
// both damaged the launcher opens with nothing chosen.
TEST(LauncherModel, TheNextStartShowsTheRememberedGamePastADamagedFile) {
    psx_test::TempDir dir;
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    const fs::path disc = dir / "game.cue";
    psx_test::write_file(disc, "x");
    VantorLauncherCGameInfo g = psx_game();
    {
        auto first = model_for(&g, nullptr, disc.c_str());
        launcher_model_write_sidecars_in(first.get(), dir.path().c_str());
    }
    const std::string good = disc.string() + "\n";
    const struct {
        const char* name;
        std::string rom_cfg, disc_cfg;  // "" leaves what the first launcher wrote
        bool folder;                     // rom.cfg is a folder
        std::string shown;
    } cases[] = {
        {"as written", "", "", false, disc.string()},
        {"other line ends", disc.string() + "\r\n", "", false, disc.string()},
        {"binary bytes", std::string("\0\x01\xff\xfe", 4) + "\n", "", false, disc.string()},
        {"a missing game", (dir / "gone.cue").string() + "\n", "", false, disc.string()},
        {"too long for a path", std::string(70000, 'a'), "", false, disc.string()},
        {"a folder", "", "", true, disc.string()},
        {"both damaged", "\x01\n", std::string("\xff\xfe\n", 3), false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove_all(dir / "rom.cfg", ec);
        psx_test::write_file(dir / "disc.cfg", c.disc_cfg.empty() ? good : c.disc_cfg);
        if (c.folder) fs::create_directory(dir / "rom.cfg");
        else psx_test::write_file(dir / "rom.cfg", c.rom_cfg.empty() ? good : c.rom_cfg);
        auto next = model_for(&g);
        EXPECT_STREQ(launcher_model_rom_path(next.get()), c.shown.c_str());
    }
    fs::current_path(before);
}

// The window size the launcher stores is the size it opens with next time; a damaged size file
// opens at the default size, and a later line wins over an earlier one.
TEST(LauncherWindowSize, TheStoredSizeIsTheNextOneUnlessTheFileIsDamaged) {
    psx_test::TempDir dir;
    const std::string ini = (dir / "config.ini").string();
    ASSERT_TRUE(launcher_window_size_save(ini.c_str(), 900, 700));
    int w = 0, h = 0;
    launcher_window_size_load(ini.c_str(), &w, &h);
    EXPECT_EQ(w, 900);
    EXPECT_EQ(h, 700);
    EXPECT_FALSE(launcher_window_size_save(ini.c_str(), 150, 700)) << "a size it would refuse to read is not stored";
    const struct {
        std::string text;
        int w, h;
    } cases[] = {
        {"logical_width=900\r\nlogical_height=700\r\n", 900, 700},
        {"logical_height=700\nlogical_width=640\nlogical_width=900\n", 900, 700},
        {std::string(300, '#') + "\nlogical_width=900\nlogical_height=700\n", 900, 700},
        {"logical_width=900\nlogical_height=12x\n", 1100, 880},
        {"Logical_Width=900\nlogical_height=700\n", 1100, 880},
        {std::string("\0\xff logical_width=900\n", 21), 1100, 880},
    };
    for (const auto& c : cases) {
        psx_test::write_file(dir / "launcher-window.ini", c.text);
        launcher_window_size_load(ini.c_str(), &w, &h);
        EXPECT_EQ(w, c.w) << c.text.substr(0, 60);
        EXPECT_EQ(h, c.h) << c.text.substr(0, 60);
    }
}

TEST(LauncherModel, MemoryCardBlocksComeFromTheCard) {
    psx_test::TempDir dir;
    psx_test::write_bytes(dir / "card1.mcd", card_image({2, 5, 15}));
    psx_test::write_bytes(dir / "blank.mcd", card_image({}));
    psx_test::write_file(dir / "short.mcd", "MC");
    // Names that hold no card: read the ordinary way, the FIFO would stall the launcher.
    ASSERT_EQ(::mkfifo((dir / "pipe.mcd").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder.mcd");
    VantorLauncherCGameInfo g = psx_game();
    auto m = model_for(&g);
    struct Case {
        const char* name;
        uint16_t mask;
        int formatted;
    } cases[] = {{"card1.mcd", (1u << 1) | (1u << 4) | (1u << 14), 1}, {"blank.mcd", 0, 1},
                 {"short.mcd", 0, 0}, {"missing.mcd", 0, 0}, {"pipe.mcd", 0, 0}, {"folder.mcd", 0, 0}};
    for (const Case& c : cases) {
        launcher_model_set_memcard_path(m.get(), 1, (dir / c.name).c_str());
        EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 1), c.mask) << c.name;
        EXPECT_EQ(m->card_formatted[1], c.formatted) << c.name;
    }
    launcher_model_set_memcard_path(m.get(), 0, "");
    EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 0), 0);
    // A new card is formatted, empty, and never written over an existing file.
    EXPECT_TRUE(launcher_model_new_memcard(m.get(), 0, (dir / "new.mcd").c_str()));
    EXPECT_TRUE(m->card_fresh[0] && m->card_formatted[0]);
    EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 0), 0);
    EXPECT_FALSE(launcher_model_new_memcard(m.get(), 1, (dir / "card1.mcd").c_str()));
    EXPECT_EQ(psx_test::read_bytes(dir / "card1.mcd"), card_image({2, 5, 15}));
    VantorLauncherCMemcard card;
    EXPECT_EQ(launcher_memcard_read((dir / "card1.mcd").c_str(), &card), 1);
    EXPECT_EQ(card.used_blocks, 3);
    EXPECT_EQ(launcher_memcard_read("", &card), 0);
}

}  // namespace

namespace {

TEST(LauncherModel, DiscRosterSelectionAndSiblingAutofill) {
    psx_test::TempDir dir;
    const fs::path d1 = dir / "Game (Disc 1).cue", d2 = dir / "Game (Disc 2).cue", d3 = dir / "Game (CD3).cue";
    for (const fs::path& p : {d1, d2, d3}) psx_test::write_file(p, "x");
    const std::string def1 = (dir / "game (disc 1).bin").string(), def2 = (dir / "game (disc 2).bin").string(),
                      def3 = (dir / "game (cd3).bin").string();
    const VantorLauncherCDiscRosterEntry roster[] = {
        {1, nullptr, def1.c_str()}, {2, nullptr, def2.c_str()}, {3, "Bonus", def3.c_str()}};
    VantorLauncherCGameInfo g = psx_game();
    g.disc_roster = roster;
    g.disc_roster_count = 3;
    auto m = model_for(&g);
    EXPECT_EQ(launcher_model_disc_count(m.get()), 3);
    EXPECT_STREQ(launcher_model_disc_label(m.get(), 1), "Disc 2");
    EXPECT_STREQ(launcher_model_disc_label(m.get(), 2), "Bonus");
    EXPECT_STREQ(launcher_model_disc_suggested_name(m.get(), 1), "game (disc 2).bin");
    // A picked file whose stem matches one roster disc selects that disc.
    launcher_model_set_rom(m.get(), (dir / "GAME (DISC 2).CUE").c_str());
    EXPECT_EQ(launcher_model_disc_selected(m.get()), 1);
    EXPECT_EQ(m->settings.disc_selected, 2);
    // From disc 1's file the siblings are found with the word written as in it.
    launcher_model_select_disc(m.get(), 0);
    launcher_model_set_disc_path(m.get(), 0, d1.c_str());
    EXPECT_EQ(launcher_model_autofill_sibling_discs(m.get()), 1);
    EXPECT_EQ(fs::path(launcher_model_disc_path(m.get(), 1)), d2);
    EXPECT_FALSE(launcher_model_disc_ready(m.get(), 2));  // "CD3" does not follow "Disc 1"
    EXPECT_EQ(launcher_model_discs_ready_count(m.get()), 2);
}

}  // namespace
