// Product-run fixture (see the header).
#include "tests/support/product_run.h"

namespace fs = std::filesystem;

namespace psx_test {

bool ProductRun::install(const char* name) {
    const fs::path built = binary_dir() / "host" / "app" / name;
    if (!fs::exists(built)) return false;
    exe = dir / name;
    // Overwriting lets a second install into the same folder replace the earlier copy instead of
    // failing.
    fs::copy_file(built, exe, fs::copy_options::overwrite_existing);
    // Replaces the copied mode with 0700, so the owner can run and rewrite the copy whatever the
    // build gave it.
    fs::permissions(exe, fs::perms::owner_all);
    return true;
}

ProductRunResult ProductRun::run(const std::string& args, const std::string& env) const {
    ProductRunResult r;
    // `env` drops the two variables before it applies the assignments after them, so a caller can
    // still set either one through `env`.
    r.out = run_capture("cd '" + dir.path().string() + "' && env -u PSX_NO_LAUNCHER -u PSX_VERBOSE " + env + " '" +
                            exe.string() + "' " + args + " 2>&1",
                        &r.code);
    return r;
}

bool ProductRun::make_iso(const std::string& from, const std::string& name) const {
    int rc = -1;
    run_capture("genisoimage -quiet -o '" + (dir / name).string() + "' '" + (dir / from).string() + "' 2>&1", &rc);
    return rc == 0;
}

std::string ProductRun::make_bios() const {
    write_file(dir / "bios.bin", std::string(524288, '\0'));
    return (dir / "bios.bin").string();
}

}  // namespace psx_test
