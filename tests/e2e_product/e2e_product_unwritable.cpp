// The product in a folder the disk will not let it write: read-only, or on a full disk. A first
// start plays the game, says once which of its files last only for this session, and leaves no
// file behind. A read-only folder is a bind mount (or, for a user other than root, a
// folder without write permission, which root would ignore); a full disk is a small tmpfs, which
// only root can mount: the runs skip, saying so, where the mount cannot be made. Run as root,
// each case also plays as a user without root.
#include "tests/support/product_harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace psx_test;

namespace {

// Mounts made from here on are this process's own and go with it: nothing leaks to the machine.
bool private_mounts(std::string* why) {
    static int done = -1;
    static std::string reason;
    if (done < 0) {
        done = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        if (!done) reason = std::strerror(errno);
    }
    *why = reason;
    return done == 1;
}

struct Unmount {
    fs::path at;
    ~Unmount() {
        if (!at.empty()) umount2(at.c_str(), MNT_DETACH);
    }
};

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A player's first start of the demo disc from the program in dir()/game; the run ends itself.
void expect_first_start_plays(ProductRun& run, const char* reason) {
    const ProductRunResult r =
        run.run({"--headless", "--no-launcher", "--disc", run.demo_disc_for_any_user().string()},
                {"PSX_EXIT_AFTER_MS=3000"});
    const std::string& out = r.out;
    EXPECT_EQ(r.code, 0) << out;
    EXPECT_EQ(out.find("cannot launch with selected mods"), std::string::npos) << out;
    EXPECT_NE(out.find("ambertide: booting DEMO.EXE from the disc"), std::string::npos) << out;
    const std::string said = (run.dir() / "game").string() + " cannot be written (" + reason +
                             "): memory cards, save states and settings last only for this session\n";
    EXPECT_NE(out.find(said), std::string::npos) << out;
    // Once: the summary is not repeated.
    EXPECT_EQ(out.find(said, out.find(said) + 1), std::string::npos) << out;
    EXPECT_NE(out.find("card1.mcd could not be created (" + std::string(reason) +
                       "): slot 1 holds an empty card in memory, and the game is told its saves failed"),
              std::string::npos)
        << out;
}

// The regular files under dir, by path relative to it, sorted.
std::vector<std::string> files_under(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out.push_back(fs::relative(e.path(), dir).string());
    std::sort(out.begin(), out.end());
    return out;
}

// Who starts the game: the test's own user, and, when that is root, a player without root too
// (user nobody), for whom the folder's permissions hold where root's would not.
struct Player {
    const char* who;
    bool nobody;
};
std::vector<Player> players() {
    std::vector<Player> out{{"the test's user", false}};
    if (geteuid() == 0) out.push_back({"a player without root", true});
    return out;
}
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

// The run's folder and program opened to user nobody, who then plays.
void play_as_nobody(ProductRun& run) {
    const fs::perms look = fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(run.dir(), look, fs::perm_options::add);
    fs::permissions(run.exe(), look, fs::perm_options::add);
    run.run_as(kNobody, kNoGroup);
}

TEST(ProductUnwritable, AReadOnlyFolderStartsTheGameAndSaysWhatItCannotKeep) {
    for (const Player& p : players()) {
        SCOPED_TRACE(p.who);
        ProductRun run;
        const fs::path game = run.dir() / "game";
        ASSERT_TRUE(run.install_as("game/Gale_Harbor"));
        Unmount undo;
        const char* reason = "Permission denied";
        if (p.nobody) {
            play_as_nobody(run);  // root's folder, not nobody's to write
        } else if (geteuid() != 0) {
            fs::permissions(game, fs::perms::owner_read | fs::perms::owner_exec);
        } else {
            std::string why;
            if (!private_mounts(&why)) GTEST_SKIP() << "a read-only folder needs a mount namespace of its own: " << why;
            if (mount(game.c_str(), game.c_str(), nullptr, MS_BIND, nullptr) != 0)
                GTEST_SKIP() << "cannot bind-mount the folder: " << std::strerror(errno);
            undo.at = game;
            if (mount(nullptr, game.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
                GTEST_SKIP() << "cannot make the folder read-only: " << std::strerror(errno);
            reason = "Read-only file system";
        }
        expect_first_start_plays(run, reason);
        EXPECT_EQ(names_in(game), std::vector<std::string>{"Gale_Harbor"});
        std::error_code ec;
        if (geteuid() != 0) fs::permissions(game, fs::perms::owner_all, ec);  // so the scratch folder goes
    }
}

TEST(ProductUnwritable, AFullDiskStartsTheGameAndSaysWhatItCannotKeep) {
    if (geteuid() != 0) GTEST_SKIP() << "a full disk is a small tmpfs, which only root can mount";
    std::string why;
    if (!private_mounts(&why)) GTEST_SKIP() << "a full disk needs a mount namespace of its own: " << why;
    for (const Player& p : players()) {
        SCOPED_TRACE(p.who);
        ProductRun run;
        const fs::path game = run.dir() / "game";
        fs::create_directories(game);
        const uintmax_t program = fs::file_size(run.exe());
        // The disk is the player's own: nobody owns its top folder.
        const std::string options = "size=" + std::to_string(program + (1u << 20)) + (p.nobody ? ",uid=65534,gid=65534" : "");
        if (mount("tmpfs", game.c_str(), "tmpfs", 0, options.c_str()) != 0)
            GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
        Unmount undo{game};
        ASSERT_TRUE(run.install_as("game/Gale_Harbor"));
        if (p.nobody) play_as_nobody(run);
        // Fill what is left, so that nothing more fits.
        const int fd = open((game / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        static const char block[64 * 1024] = {};
        for (size_t n = sizeof block; n > 0; n /= 2)  // down to single bytes: not one is left
            while (write(fd, block, n) == (ssize_t)n) {
            }
        close(fd);
        expect_first_start_plays(run, "No space left on device");
        // Nothing half-written: no empty digest cache or card, no temporary (empty folders take no space).
        EXPECT_EQ(files_under(game), (std::vector<std::string>{"Gale_Harbor", "filler"}));
    }
}

}  // namespace
