// The setup back end's helpers shared by its entry layer (codegen_host.cpp, which defines them)
// and its generate and rebuild hooks (codegen_build.cpp). Each reads the shared state record.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace codegen_host {

bool is_file(const std::filesystem::path& p);
bool is_dir(const std::filesystem::path& p);
// The setup's line on stderr.
void console(const std::string& line);
// The generated game dispatch file, relative to the project root.
const char* cfg_dispatch();
// The project is built by its own CMake (else the generated C is compiled into a code module).
bool cmake_project();
void write_line_file(const std::filesystem::path& p, const std::string& text);
// The running program's path; empty when it cannot be read.
std::filesystem::path self_exe();
// The game's dispatch or the BIOS backends are not generated yet.
bool sources_missing_now();
// Sets the state's Python: the player's variables, the active pack's, then PATH.
bool find_python();
// The tool's argument vector for one of its commands.
std::vector<std::string> tool_argv(const char* command);
// The BIOS a generate hands the tool: the staged one, a sidecar's, else the retail search's;
// empty for none, with *err set when the staged one is gone.
std::string choose_bios(std::string* err);

}  // namespace codegen_host
