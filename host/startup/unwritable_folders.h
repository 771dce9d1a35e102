// The start's one word on folders the disk will not let it write (read-only, full): the game
// still starts, and the player hears once which of its files last only for this session. The
// session set-up calls it after the memory cards are in place.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

// Empty when a file can be made and filled in `folder`; else the system's reason ("Read-only
// file system", "No space left on device"). Leaves nothing behind.
std::string startup_folder_write_problem(const std::filesystem::path& folder);

struct StartupWrittenFolder {
    std::filesystem::path folder;
    const char* holds;  // what the product keeps there, for the message: "memory cards"
};
// Says once per folder that cannot be written what it holds and that it lasts for this session
// only; the lines it printed (for tests).
std::vector<std::string> startup_report_unwritable_folders(const std::vector<StartupWrittenFolder>& folders);
