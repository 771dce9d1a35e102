// A scratch folder of the running fuzz target, made once and named after it.
#pragma once
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

inline const std::filesystem::path& fuzz_scratch_dir(const char* tag) {
    static const std::filesystem::path dir = [tag] {
        std::string t = std::filesystem::temp_directory_path().string() + "/psx-fuzz-" + tag + "-XXXXXX";
        if (!mkdtemp(t.data())) std::abort();
        return std::filesystem::path(t);
    }();
    return dir;
}
