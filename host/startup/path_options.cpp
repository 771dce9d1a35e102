// Path option values and environment numbers for the entry function.
#include "host/startup/path_options.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

// Joins the arguments after an option with single spaces, one more each time until a "--" argument
// or the end, and keeps the longest joined path that exists; a second function reads a number from
// the environment.
const char* path_option_value(int argc, char** argv, int& index, std::list<std::string>& storage) {
    std::string candidate = argv[index + 1];
    std::string best;
    int best_index = -1;
    for (int i = index + 1;;) {
        std::error_code ec;
        // symlink_status does not follow links, so a dangling link still counts as existing.
        if (std::filesystem::exists(std::filesystem::symlink_status(candidate, ec)) && !ec) {
            best = candidate;
            best_index = i;
        }
        if (i + 1 >= argc || std::string(argv[i + 1]).rfind("--", 0) == 0) break;
        ++i;
        candidate += ' ';
        candidate += argv[i];
    }
    if (best_index < 0) {
        index += 1;
        storage.emplace_back(argv[index]);
    } else {
        index = best_index;
        storage.push_back(best);
    }
    return storage.back().c_str();
}

uint64_t env_number_or_default(const char* name, uint64_t fallback) {
    const char* v = name ? std::getenv(name) : nullptr;
    if (!v || !v[0]) return fallback;
    // Text without a leading number gives 0, not the fallback.
    return std::strtoull(v, nullptr, 0);
}
