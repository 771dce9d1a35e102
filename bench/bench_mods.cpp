// Mod packages: installing a package archive (checks, inflate, checksum, write, manifest read,
// publish) and scanning a catalog of many package versions.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "mods/mod_packages.h"
#include "tests/mods/zip_writer.h"

namespace fs = std::filesystem;
using namespace AmbertideV4;

namespace {

// The caller owns the new directory and must remove it. mkdtemp overwrites the six X's in place,
// so it needs the string's own writable buffer.
fs::path scratch(const char* name) {
    std::string t = (fs::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    if (!mkdtemp(t.data())) abort();
    return t;
}

std::string manifest(const std::string& id) {
    return "format_version = 4\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"Bench\"\n[[target]]\ngame_id = \"G\"\n"
           "[[feature]]\nid = \"f\"\nname = \"F\"\n[[option]]\nfeature = \"f\"\nid = \"n\"\nlabel = \"N\"\n"
           "type = \"integer\"\nmin = 0\nmax = 255\ndefault = 1\n[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\n"
           "address = 0x80010000\nexpected = \"00\"\nreplace_from = {option = \"n\", encoding = \"u8\"}\n";
}

// 16 MiB of texture-like data in eight deflated entries.
void BM_ModArchiveInstall(benchmark::State& state) {
    const fs::path dir = scratch("psx-bench-mods");
    std::vector<mods_test::ZipEntry> entries{{"manifest.toml", manifest("bench"), 8}};
    std::string blob(2 << 20, '\0');
    uint32_t x = 1;
    // The multiplier step wraps modulo 2^32 and only its top four bits are used, as the low bits
    // of such a generator repeat quickly. From x = 1 the first step gives 1103527590, whose top
    // bits are 4, so the first letter is 'e'.
    for (size_t i = 0; i < blob.size(); ++i) {
        x = x * 1103515245u + 12345u;
        blob[i] = static_cast<char>((x >> 28) + 'a');  // 16 letters: compresses about 2:1
    }
    for (int i = 0; i < 8; ++i) entries.push_back({"textures/t" + std::to_string(i) + ".bin", blob, 8});
    const fs::path zip = dir / "bench.zip";
    // The temporary stream closes at the end of the statement, so the archive is fully on disk
    // before the first install opens it.
    std::ofstream(zip, std::ios::binary) << mods_test::build_zip(entries);
    ModPackageManager m(dir / "mods");
    for (auto _ : state) {
        std::string error;
        if (!m.install_archive(zip, nullptr, nullptr, &error)) state.SkipWithError(error.c_str());
        state.PauseTiming();
        // Removed off the clock, so the next iteration installs the same version afresh.
        m.remove_version("bench", "1.0.0");
        state.ResumeTiming();
    }
    // Counts inflated bytes, 8 x 2 MiB per install, not the smaller archive size.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(8 * blob.size()));
    fs::remove_all(dir);
}
BENCHMARK(BM_ModArchiveInstall)->Unit(benchmark::kMillisecond);

void BM_ModCatalogScan(benchmark::State& state) {
    const fs::path dir = scratch("psx-bench-mods");
    const int n = static_cast<int>(state.range(0));
    for (int i = 0; i < n; ++i) {
        const std::string id = "pkg" + std::to_string(i);
        // Packages are laid out by hand under the manager's root, so no install runs here.
        const fs::path v = dir / "installed" / id / "1.0.0";
        fs::create_directories(v);
        std::ofstream(v / "manifest.toml") << manifest(id);
    }
    ModPackageManager m(dir);
    for (auto _ : state) {
        m.scan();
        benchmark::DoNotOptimize(m.catalog.size());
    }
    state.SetItemsProcessed(state.iterations() * n);
    fs::remove_all(dir);
}
BENCHMARK(BM_ModCatalogScan)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace
