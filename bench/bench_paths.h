// Where the build puts what the benchmarks run: build/bench/psx_bench beside build/guest/ and
// build/host/app/. Empty when the file was not built.
#pragma once
#include <filesystem>
#include <string>

namespace bench_paths {

inline std::string in_build(const char* relative) {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "";
    const std::filesystem::path p = exe.parent_path().parent_path() / relative;
    return std::filesystem::exists(p, ec) ? p.string() : "";
}

inline std::string demo_disc() { return in_build("guest/demo/demo.iso"); }
inline std::string product() { return in_build("host/app/Gale_Harbor"); }

}  // namespace bench_paths
