// The bindings files, the launcher's window file and a freshly formatted card are written whole or
// not at all: through a temporary file and a rename, so a link planted at the name is replaced (or, for a file only
// written when missing, left alone) and never written through, and no temporary file stays.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "host/cards/memcard.h"
#include "host/input/input_ini.h"
#include "host/input/psx_keybinds.h"
#include "launcher/entry/launcher_window.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

TEST(BindingFiles, WrittenThroughARenameNeverThroughAPlantedLink) {
    struct Case {
        const char* file;
        std::function<void(const fs::path& dir)> write;
        const char* written;  // text the file begins with once written; null: a file only made when missing,
                              // behind a dangling link (the old writer created the link's target)
    } cases[] = {
        {"keybinds.ini",
         [](const fs::path& d) {
             psx_keybinds_reset();
             psx_keybinds_init((d / "keybinds.ini").c_str());
             psx_keybinds_save();
         },
         "# Ambertide Keyboard Keybinds"},
        {"input.ini", [](const fs::path& d) { load_input_config((d / "game").c_str()); }, nullptr},
        {"launcher-window.ini",
         [](const fs::path& d) { ASSERT_TRUE(launcher_window_size_save((d / "config.ini").c_str(), 900, 700)); },
         "# Launcher dimensions in logical UI units.\nlogical_width=900\n"},
        {"card1.mcd", [](const fs::path& d) { ASSERT_EQ(memcard_format_file((d / "card1.mcd").c_str()), 0); }, "MC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        psx_test::TempDir dir, elsewhere;
        if (c.written) psx_test::write_file(elsewhere / "victim", "precious");
        fs::create_symlink(elsewhere / "victim", dir / c.file);
        c.write(dir.path());
        if (c.written) {
            EXPECT_EQ(psx_test::read_file(elsewhere / "victim"), "precious");
            EXPECT_FALSE(fs::is_symlink(dir / c.file));
            EXPECT_EQ(psx_test::read_file(dir / c.file).rfind(c.written, 0), 0u);
        } else {
            EXPECT_FALSE(fs::exists(elsewhere / "victim"));
            EXPECT_TRUE(fs::is_symlink(dir / c.file)) << "what sits at the name is never written over";
        }
        for (const auto& e : fs::directory_iterator(dir.path()))
            EXPECT_NE(e.path().extension(), ".tmp") << e.path();
    }
    psx_keybinds_reset();
}

// Missing files get their defaults whole.
TEST(BindingFiles, MissingFilesAreWrittenWithTheirDefaults) {
    psx_test::TempDir dir;
    psx_keybinds_reset();
    load_input_config((dir / "game").c_str());
    EXPECT_EQ(psx_test::read_file(dir / "input.ini"), input_ini_default_text());
    EXPECT_EQ(psx_test::read_file(dir / "keybinds.ini").rfind("# Ambertide Keyboard Keybinds", 0), 0u);
    EXPECT_EQ(psx_test::count_entries(dir.path()), 2u);
    psx_keybinds_reset();
}

}  // namespace
