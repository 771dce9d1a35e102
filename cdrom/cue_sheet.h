// Cue sheet parser: reads a player's cue sheet into FILE entries (resolved against the sheet's
// folder) and tracks with their INDEX 00/01 positions, gaps and sector sizes. It never throws and
// skips lines it does not know; values out of a CD's range, tracks or indexes out of order, a
// FILE without a TRACK, a file that is no regular file and one far too large for a sheet are
// named in `problem`, which makes the sheet unusable.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace AmbertideV4 {

struct CueFileRef {
    std::string name;             // as written in the sheet, without quotes
    std::filesystem::path path;   // resolved against the sheet's folder
    bool is_binary = false;       // type word is BINARY (any case)
    bool exists = false;          // path is a regular file (links followed)
};

struct CueTrack {
    int32_t number = 0;
    bool audio = false;
    uint64_t file_index = 0;
    uint32_t index1 = 0;          // frames from the start of the file
    uint32_t index0 = 0;
    bool has_index0 = false;
    uint32_t pregap = 0;
    uint32_t postgap = 0;
    int32_t sector_size = 0;      // 2048, 2336, 2352 or 0 (not given)
};

struct CueSheet {
    bool opened = false;
    std::vector<CueFileRef> files;
    std::vector<CueTrack> tracks;
    // What makes the sheet unusable, worded for the player ("line 4: PREGAP -1:00:00 is not a
    // time ..."); empty for a sound sheet. The first fault wins; the faulty line is skipped.
    std::string problem;

    bool usable() const;
    bool has_non_binary_file() const;
    uint64_t data_file_index() const;
};

CueSheet parse_cue_sheet(const std::filesystem::path& cue);
// Case-insensitive test of the path's extension against `ext` (with its dot, e.g. ".cue").
bool path_has_extension_ci(const std::filesystem::path& p, const char* ext);
// Resolves a FILE name against the sheet's folder, with backslashes as separators and a
// letter-case-insensitive match in the folder when the exact name is absent.
std::filesystem::path resolve_cue_relative_file(const std::filesystem::path& folder,
                                                const std::string& name);

}  // namespace AmbertideV4
