// Fuzz target: the manifest reader. Each input is a manifest.toml in a package folder that also
// holds an overlay payload and a delta file; an accepted manifest must give a record that keeps
// every invariant the rest of the catalog relies on, and a refused one must say why.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "mods/mod_packages.h"
#include "mods/mod_rules.h"

namespace fs = std::filesystem;
using namespace AmbertideV4;

namespace {

const fs::path& package_dir() {
    static const fs::path dir = [] {
        std::string t = (fs::temp_directory_path() / "psx-fuzz-manifest-XXXXXX").string();
        if (!mkdtemp(t.data())) abort();
        std::ofstream(fs::path(t) / "payload.bin", std::ios::binary) << "overlay payload";
        std::ofstream(fs::path(t) / "disc.vcdiff", std::ios::binary) << "delta";
        return fs::path(t);
    }();
    return dir;
}

void check(bool ok) {
    if (!ok) abort();
}

template <typename T>
void owned(const ModPackage& p, const std::vector<T>& list) {
    for (const T& x : list) check(find_feature(p, x.feature) != nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path manifest = package_dir() / "manifest.toml";
    {
        std::ofstream out(manifest, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    ModPackage p;
    std::string error;
    if (!ModPackageManager::read_manifest(manifest, p, &error)) {
        check(error.rfind(manifest.string() + ": ", 0) == 0);
        return 0;
    }
    check(error.empty());
    check(p.format_version >= 1 && p.format_version <= 11);
    check(valid_id(p.id) && parse_semver(p.version).valid && !p.name.empty());
    check(!p.target.empty() && !p.feature.empty());
    for (const ModFeature& f : p.feature) check(valid_id(f.id) && !f.name.empty());
    owned(p, p.option);
    owned(p, p.resource);
    owned(p, p.constraint);
    owned(p, p.requirement);
    owned(p, p.patch);
    owned(p, p.overlay);
    owned(p, p.plugin);
    const bool legacy = is_legacy_package(p);
    check(!legacy || (p.requirement.empty() && p.overlay.empty() && p.plugin.empty()));
    check(legacy || p.derived_disc.empty());
    for (const ModOption& o : p.option) check(valid_option_value(o, o.default_value));
    for (const ModPatch& x : p.patch) check(!x.expected.empty() && (x.replace.empty() || x.replace.size() == x.expected.size()));
    for (const ModOverlay& x : p.overlay) check(x.size > 0 && is_lowercase_sha256(x.sha256));
    ModPackage copy = p;
    strip_developer_features(copy);
    return 0;
}
