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

extern std::vector<Profile> profiles;
extern std::filesystem::path root;
extern std::filesystem::path self;
extern bool disc_selection_locked;
extern std::vector<std::string> launch_flags;
extern std::string selected_disc;
extern const Profile* pending;
extern std::string pending_disc;

void load(const char* argv0);
const Profile* identify(const std::filesystem::path& disc, bool require_backend);
void remember(const Profile& profile, const std::string& disc);
int spawn(const Profile& profile, const std::string& disc);
int startup(int argc, char** argv);
int picked(const char* disc);
int handoff();

void reset_for_tests();

}  // namespace AmbertideV4::regional
