// Fuzz target: archive installation. Each input is installed as a package archive into a store
// inside a sandbox folder; whatever the bytes, nothing may appear outside the store, no link may
// appear inside it, a refusal leaves no staging folder and no installed version, and an accepted
// archive is catalogued under its own id and version.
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

const fs::path& sandbox() {
    static const fs::path dir = [] {
        std::string t = (fs::temp_directory_path() / "psx-fuzz-archive-XXXXXX").string();
        if (!mkdtemp(t.data())) abort();
        fs::create_directories(fs::path(t) / "store" / "mods");
        std::ofstream(fs::path(t) / "outside.txt") << "sentinel";
        return fs::path(t);
    }();
    return dir;
}

void check(bool ok) {
    if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path archive = sandbox() / "in.zip", root = sandbox() / "store" / "mods";
    {
        std::ofstream out(archive, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    ModPackageManager m(root);
    std::string id, version, error;
    const bool ok = m.install_archive(archive, &id, &version, &error);
    check(ok == error.empty());
    for (const fs::directory_entry& e : fs::directory_iterator(sandbox()))
        check(e.path().filename() == "in.zip" || e.path().filename() == "outside.txt" || e.path().filename() == "store");
    for (const fs::directory_entry& e : fs::directory_iterator(sandbox() / "store")) check(e.path() == root);
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
        check(!e.is_symlink());
        const std::string top = fs::relative(e.path(), root).begin()->string();
        check(top == ".staging" || top == "installed");
    }
    check(!fs::exists(root / ".staging") || fs::is_empty(root / ".staging"));
    if (ok) {
        check(valid_id(id) && m.catalog.at(id).count(version) == 1);
        check(fs::exists(root / "installed" / id / version / "manifest.toml"));
    } else {
        check(m.catalog.empty());
        check(!fs::exists(root / "installed") || fs::is_empty(root / "installed"));
    }
    fs::remove_all(root / "installed");
    return 0;
}
