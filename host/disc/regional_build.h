// Regional build selection: a package may ship one build per regional release of its disc, each
// in its own folder, with a catalog ("regional-launch.toml") at the package root. The disc
// decides which build runs; the entry function asks `startup` first thing, and the launcher's
// disc check asks `picked`. Without a catalog everything here is inert. Main thread only.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace AmbertideV4::regional {

struct Profile {
    std::string id;
    std::string sha256;
    int64_t size = 0;
    std::filesystem::path backend;
};

// What start-up found and chose: the catalog's builds, the package root, this build's own
// executable, whether the catalog locks the disc choice, the disc start-up chose for this build,
// and the build the launcher's pick waits to hand over to. Written by this module (and the two
// setters, for tests); read through state().
struct State {
    std::vector<Profile> profiles;
    std::filesystem::path root;
    std::filesystem::path self;
    bool disc_selection_locked = false;
    std::string selected_disc;
    const Profile* pending = nullptr;
};

const State& state();
void set_root(const std::filesystem::path& path);
void set_disc_selection_locked(bool locked);

void load(const char* argv0);
const Profile* identify(const std::filesystem::path& disc, bool require_backend);
void remember(const Profile& profile, const std::string& disc);
int spawn(const Profile& profile, const std::string& disc);
int startup(int argc, char** argv);
int picked(const char* disc);
int handoff();

void reset_for_tests();

}  // namespace AmbertideV4::regional
