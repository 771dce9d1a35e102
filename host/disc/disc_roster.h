// Disc roster of a multi-disc game: which roster disc an image is, which discs this build boots,
// the serial an image must carry, serial keys that compare "SLUS_904.17" with "slus-90417", the
// set's serials for messages, and a disc's netplay expectation. Filled once by the entry
// function before any disc is resolved; read-only afterwards (main thread).
#pragma once
#include "cdrom/disc_identity.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// The game's disc set: the roster's image paths, their serials, the roster discs this build boots
// (empty: all), the netplay fingerprint by disc stem, and the netplay expectation common to all.
struct DiscRoster {
    std::vector<std::filesystem::path> metadata_roster;
    std::vector<std::string> route_serials;
    std::vector<int> program_discs;
    std::map<std::string, std::string> netplay_fps;
    AmbertideV4::NetplayDiscExpect netplay_expect;
};

const DiscRoster& disc_roster();
void disc_roster_set_metadata_roster(std::vector<std::filesystem::path> roster);
void disc_roster_set_route_serials(std::vector<std::string> serials);
void disc_roster_set_program_discs(std::vector<int> program);
void disc_roster_set_netplay_fps(std::map<std::string, std::string> fps);
void disc_roster_set_netplay_expect(const AmbertideV4::NetplayDiscExpect& expect);

namespace AmbertideV4 {
int disc_roster_index(const std::vector<std::filesystem::path>& roster, const std::filesystem::path& path);
std::vector<std::filesystem::path> disc_roster_program_subset(const std::vector<std::filesystem::path>& roster,
                                                              const std::vector<int>& numbers);
std::string disc_roster_expected_serial(const std::vector<std::filesystem::path>& roster,
                                        const std::vector<std::string>& serials, const std::vector<int>& program,
                                        const std::filesystem::path& path, const std::string& fallback);
std::string disc_roster_serial_key(const std::string& serial);
std::string disc_roster_serial_list(const std::vector<std::string>& serials);
}  // namespace AmbertideV4

int roster_index_for_disc(const std::vector<std::filesystem::path>& roster, const std::filesystem::path& path);
std::filesystem::path resolve_selected_disc(const std::vector<std::filesystem::path>& roster, int n,
                                            const std::filesystem::path& current);
std::string serial_for_list_judgement(const std::filesystem::path& path, const AmbertideV4::DiscIdentity& identity);
// 0 not applicable, 1 the image carries one of the set's serials, 2 it carries none of them.
int disc_serial_list_judgement(const std::filesystem::path& path, const AmbertideV4::DiscIdentity& identity);
AmbertideV4::NetplayDiscExpect netplay_expect_for_disc(const std::filesystem::path& path);

void disc_roster_reset_for_tests();
