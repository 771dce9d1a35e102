// Where the launcher's own files lie: names relative to the executable's folder ("assets/img/...")
// become full paths whatever the working folder is.
#pragma once
#include <string>

// An absolute path ("/..", "\..", "C:/..", "C:\..") comes back with forward slashes; any other is
// put after the executable's folder, or returned as it is when that folder is unknown.
std::string asset(const char* path);
// The same with the base folder given (tests; `base` may be empty).
std::string launcher_asset_in(const char* base, const char* path);
