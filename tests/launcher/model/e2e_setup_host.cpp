// The setup host executable: --setup-selfcheck answers for the project it finds, and with the
// generated sources and a built product present every start is forwarded to the product with
// the arguments unchanged (as an argument vector) and " --launcher" added only when nothing says
// otherwise.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/child_process.h"
#include "tests/launcher/launcher_fixture.h"
#include "tests/support/product_harness.h"

namespace fs = std::filesystem;

namespace {

int run_setup_host(const std::vector<std::string>& args, std::string* out) {
    psx::ChildSpawn job;
    job.argv = {(psx_test::binary_dir() / "host/app/ambertide_codegen_host").string()};
    job.argv.insert(job.argv.end(), args.begin(), args.end());
    job.capture_output = true;
    psx::ChildProcess child;
    if (!psx::child_spawn(job, &child)) return -1;
    psx::child_read_lines(child, [&](const std::string& l) { *out += l + "\n"; });
    return psx::child_wait(child);
}

// The forwarded product writes its arguments and ends; it is not our child, so its file is awaited.
std::string wait_for_file(const fs::path& p) {
    std::string text;
    psx_test::poll_until([&] {
        text = psx_test::read_file(p);
        return text.size() >= 2 && text.compare(text.size() - 2, 2, ".\n") == 0;
    }, psx_test::kReactLimit);
    fs::remove(p);
    return text;
}

TEST(SetupHost, SelfCheckAndForwardingToTheBuiltProduct) {
    launcher_test::Project project;
    unsetenv("PSX_NO_LAUNCHER");
    unsetenv("PSX_HEADLESS");
    std::string out;
    EXPECT_EQ(run_setup_host({"--setup-selfcheck", "--collect-diagnostics"}, &out), 2) << out;
    EXPECT_NE(out.find("\"sources_missing\": true"), std::string::npos) << out;

    for (const char* f : {"generated/SLUS_904.17_dispatch.c", "ambertide/generated/SCPH1001_full.c"}) {
        fs::create_directories((project.root() / f).parent_path());
        psx_test::write_file(project.root() / f, "int x;\n");
    }
    psx_test::write_file(project.root() / "ambertide/generated/SCPH1001_dispatch.c", "SCPH1001_psx_bios_backend\n");
    const fs::path product = project.root() / "build-release/Gale_Harbor";
    fs::create_directories(product.parent_path());
    psx_test::write_file(product, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$0.args\"\necho . >> \"$0.args\"\n");
    fs::permissions(product, fs::perms::owner_all);
    psx_test::write_file(project.root() / "disc.cfg", project.disc().string() + "\n");
    psx_test::write_file(project.root() / "settings.toml", "[video]\nfast_boot = true\n");

    // A diagnostic start below finds no diagnostic product, and its first build fails: the normal
    // product runs.
    setenv("STANDIN_TOOL_MODE", "refuse", 1);
    struct Case {
        std::vector<std::string> args;
        std::string seen;
    } cases[] = {
        {{}, "[--launcher]"},
        {{"--no-launcher"}, "[--no-launcher]"},
        {{"--diagnostic", "--bios", "a \"b\"; c"}, "[--bios][a \"b\"; c][--launcher]"},
        {{"--replay"}, "[--replay][--launcher]"},
        {{"--replay", "run.rpl"}, "[--replay][run.rpl]"},
    };
    for (const Case& c : cases) {
        out.clear();
        EXPECT_EQ(run_setup_host(c.args, &out), 0) << out;
        EXPECT_NE(out.find("setup host forwarding to product build:"), std::string::npos) << out;
        EXPECT_EQ(wait_for_file(product.string() + ".args"), c.seen + ".\n") << out;
    }
    // The product received the project's disc choice.
    EXPECT_EQ(psx_test::read_file(product.parent_path() / "disc.cfg"), project.disc().string() + "\n");
    // ...and the project's settings, whole; the product's own settings are never replaced after.
    EXPECT_EQ(psx_test::read_file(product.parent_path() / "settings.toml"), "[video]\nfast_boot = true\n");
    EXPECT_FALSE(fs::exists(product.parent_path() / "settings.toml.setup.tmp"));
    // Diagnostic mode asked for with no diagnostic product yet: a failing first build says why and
    // the normal product starts; a build that succeeds starts the diagnostic product it made.
    out.clear();
    EXPECT_EQ(run_setup_host({"--diagnostic"}, &out), 0) << out;
    EXPECT_NE(out.find("has no product yet; building it now"), std::string::npos) << out;
    EXPECT_NE(out.find("diagnostic build failed (the rebuild ended with code 1); starting the normal build."),
              std::string::npos) << out;
    EXPECT_EQ(wait_for_file(product.string() + ".args"), "[--launcher].\n") << out;
    unsetenv("STANDIN_TOOL_MODE");
    out.clear();
    EXPECT_EQ(run_setup_host({"--diagnostic", "--no-launcher"}, &out), 0) << out;
    EXPECT_NE(out.find("reports land under build-diagnostic"), std::string::npos) << out;
    const fs::path diag = project.root() / "build-diagnostic/Gale_Harbor";
    EXPECT_EQ(wait_for_file(diag.string() + ".args"), "[--no-launcher].\n") << out;
    // Built once: the next diagnostic start goes straight to it.
    out.clear();
    EXPECT_EQ(run_setup_host({"--diagnostic"}, &out), 0) << out;
    EXPECT_EQ(out.find("building it now"), std::string::npos) << out;
    EXPECT_EQ(wait_for_file(diag.string() + ".args"), "[--launcher].\n") << out;
    psx_test::write_file(project.root() / "settings.toml", "[video]\nfast_boot = false\n");
    out.clear();
    EXPECT_EQ(run_setup_host({}, &out), 0) << out;
    EXPECT_EQ(wait_for_file(product.string() + ".args"), "[--launcher].\n") << out;
    EXPECT_EQ(psx_test::read_file(product.parent_path() / "settings.toml"), "[video]\nfast_boot = true\n");
}

}  // namespace
