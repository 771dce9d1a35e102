// Project root and output-stem rules shared by the configuration readers and writers: where
// relative paths inside a configuration file are anchored, the default stem of generated code,
// and how a stored path is made relative to the folder that holds the file. Pure functions.
#pragma once
#include <filesystem>
#include <string>

namespace AmbertideV4 {

// The folder against which relative paths of the configuration file `config_path` resolve: the
// file's own folder when it holds licenses/ambertide-LICENSE, else the first of that folder and
// its seven nearest ancestors holding ".gitignore", ".git" or "CMakeLists.txt", else the file's
// folder. File-system errors other than "not found" propagate as std::filesystem_error.
std::filesystem::path find_project_root(const std::filesystem::path& config_path);

// `name` without one trailing ".bin" or ".exe" (letters compared case-insensitively).
std::string derive_out_stem(const std::string& name);

// `path` relative to `folder` when it lies inside it, or inside `outer` when `outer` is the
// folder's parent; otherwise `path` unchanged. Never fails.
std::filesystem::path relative_to_folder(const std::filesystem::path& path,
                                         const std::filesystem::path& folder,
                                         const std::filesystem::path& outer);

}  // namespace AmbertideV4
