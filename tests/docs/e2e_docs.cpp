// The README's and docs/'s examples run as a reader runs them, one doc after the other from the
// top: shell blocks with bash from a scratch checkout, TOML and INI blocks written where they
// say, debug-server request lines sent to the product the doc started. Also the docs' lists
// against the product: every debug-server command the docs name is one the server knows, and the
// option table is the one --help prints.
#include "tests/diag/json_check.h"
#include "tests/mods/zip_writer.h"
#include "tests/support/debug_client.h"
#include "tests/support/doc_examples.h"
#include "tests/support/product_harness.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using psx_test::DocBlock;
using psx_test::DocFile;

// The docs' debug port, replaced by a free one in each run: runs in parallel must not share it.
constexpr char kDocPort[] = "4370";
// A block that runs the product ends it this long after the game's first frame (the product's
// PSX_EXIT_AFTER_MS), so a run that would go on until the window closes ends by itself.
constexpr char kExitAfter[] = "PSX_EXIT_AFTER_MS=3000";
// The bound of one block: the README's set-up commands check the packages, build (nothing is out
// of date) and compile the ThreadSanitizer pass, on a loaded two-core machine.
constexpr psx_test::Millis kBlockBound{600000 * psx_test::kTimeScale};

// A checkout as a reader has one after the build, in a scratch folder: the sources (linked), the
// build's outputs (linked, so the set-up commands find nothing to rebuild) and a folder
// build/host/app/ of its own with a copy of the executable, where the examples write the
// product's files. `probe_tests` puts one test in the build's test list in place of the suite,
// which cannot run itself from inside: it marks that it ran.
class Checkout {
public:
    explicit Checkout(bool probe_tests) {
        link_all(psx_test::source_dir(), root(), [](const std::string& n) { return n.rfind("build", 0) != 0 && n != ".git"; });
        const fs::path b = psx_test::binary_dir();
        link_all(b, root() / "build", [&](const std::string& n) {
            return n != "host" && n != "Testing" && n != "demo-screenshot.png" && !(probe_tests && n == "CTestTestfile.cmake");
        });
        link_all(b / "host", root() / "build/host", [](const std::string& n) { return n != "app"; });
        // Only what the build makes there: a player's files beside the built executable stay out.
        const std::set<std::string> built = {"CMakeFiles", "CTestTestfile.cmake", "cmake_install.cmake", "assets",
                                             "ambertide_codegen_host"};
        link_all(b / "host/app", root() / "build/host/app", [&](const std::string& n) { return built.count(n) > 0; });
        fs::copy_file(b / "host/app/Gale_Harbor", root() / "build/host/app/Gale_Harbor");
        if (probe_tests)
            psx_test::write_file(root() / "build/CTestTestfile.cmake",
                                 "add_test([=[docs.probe]=] \"/usr/bin/touch\" \"" + probe().string() + "\")\n");
        bring_reader_files();
    }
    const fs::path& root() const { return dir_.path(); }
    fs::path probe() const { return root() / "probe-ran"; }

private:
    template <class Keep>
    static void link_all(const fs::path& from, const fs::path& to, Keep keep) {
        fs::create_directories(to);
        for (const fs::directory_entry& e : fs::directory_iterator(from))
            if (keep(e.path().filename().string())) fs::create_symlink(e.path(), to / e.path().filename());
    }
    // The files a reader brings to the examples: a disc image of their own (the demo disc as
    // cue/bin) and a mod package file (the modding guide's own package).
    void bring_reader_files() const {
        const std::string manifest = psx_test::doc_block_text(
            "docs/modding.md", "toml", "build/host/app/mods/installed/demo-caption/1.0.0/manifest.toml");
        psx_test::write_file(root() / "demo-caption.dareru", mods_test::build_zip({{"manifest.toml", manifest, 8}}));
        if (!fs::exists(psx_test::ProductRun::demo_disc())) return;  // the walk skips
        int rc = -1;
        psx_test::run_capture("'" + (psx_test::binary_dir() / "tools/disc_image/disc_image").string() + "' '" +
                                  psx_test::ProductRun::demo_disc().string() + "' '" + (root() / "image.bin").string() +
                                  "' '" + (root() / "image.cue").string() + "' 2>&1",
                              &rc);
        EXPECT_EQ(rc, 0) << "image.cue";
    }
    psx_test::TempDir dir_;
};

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A block whose last command ends in '&': what it starts stays running for the blocks after it.
bool backgrounded(std::string& script) {
    const size_t end = script.find_last_not_of(" \n");
    if (end == std::string::npos || script[end] != '&') return false;
    script.erase(end);
    return true;
}

// One JSON reply (its arrays may span lines) that opens with "ok":true after its id.
bool answered_ok(const std::string& reply) {
    return diag_test::JsonCheck::valid(reply) && reply.rfind("{\"id\":", 0) == 0 &&
           reply.find("\"ok\":true") == reply.find(',') + 1;
}

std::string param_name(const testing::TestParamInfo<std::string>& info) {
    std::string n = info.param;
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

class DocWalkthrough : public testing::TestWithParam<std::string> {
protected:
    // Starts a background block: the product it starts must serve the debug server, which is how
    // the blocks after it reach it and how the walk knows it is ready. Another process may take the
    // free port first; then the block starts again on another.
    void start_background(const std::string& script, const fs::path& log) {
        ASSERT_FALSE(background) << "one background example at a time";
        ASSERT_NE(script.find("--debug-port"), std::string::npos)
            << "a background example must start the debug server, so the next examples know when it is ready";
        for (int attempt = 0; attempt < 3; ++attempt) {
            port = std::to_string(psx_test::debug_free_port());
            background = std::make_unique<psx_test::ShellRun>();
            ASSERT_TRUE(background->start(replaced(script, kDocPort, port), checkout.root(), log, {}, &x));
            const std::string listening = "debug server LISTENING on 127.0.0.1:" + port;
            const std::string refused = "debug server bind(" + port + ") FAILED";
            psx_test::poll_until([&] {
                const std::string text = background->log();
                return text.find(listening) != std::string::npos || text.find(refused) != std::string::npos ||
                       !background->running();
            }, psx_test::kStartLimit);
            if (background->log().find(listening) != std::string::npos) {
                // The example's product made its own token, as a player's run does: ask with it.
                std::ifstream token_file(checkout.root() / "debug-token");
                std::string token;
                std::getline(token_file, token);
                ASSERT_FALSE(token.empty()) << "the started product wrote no debug-token file";
                psx_test::debug_use_token(token);
                return;
            }
            if (background->log().find(refused) == std::string::npos) break;
            background.reset();
        }
        FAIL() << "the background example did not start its debug server:\n" << (background ? background->log() : "");
    }

    void ask(const DocBlock& b) {
        ASSERT_TRUE(background) << "a json-debug example needs a product started with --debug-port before it";
        std::istringstream in(b.text);
        for (std::string line; std::getline(in, line);) {
            if (line.empty()) continue;
            ASSERT_TRUE(diag_test::JsonCheck::valid(line)) << "not a request line: " << line;
            const std::string reply = psx_test::debug_ask(std::stoi(port), line + "\n");
            EXPECT_TRUE(answered_ok(reply)) << line << " -> " << reply;
            if (line.find("\"cmd\":\"quit\"") != std::string::npos) {
                EXPECT_EQ(background->wait_exit(psx_test::kReactLimit), 0) << background->log();
            }
        }
    }

    const DocFile doc = psx_test::read_doc(GetParam());
    const Checkout checkout{GetParam() == "README.md"};
    psx_test::XServer x;
    std::unique_ptr<psx_test::ShellRun> background;
    std::string port = kDocPort;
};

TEST_P(DocWalkthrough, EveryExampleRuns) {
    ASSERT_EQ(doc.faults, std::vector<std::string>{});
    ASSERT_TRUE(x.ok()) << x.error();
    if (!fs::exists(psx_test::ProductRun::demo_disc())) GTEST_SKIP() << "demo disc not built (needs the mipsel cross compiler)";
    int n = 0;
    for (const DocBlock& b : doc.blocks) {
        SCOPED_TRACE(b.doc + ":" + std::to_string(b.line));
        const fs::path log = checkout.root() / ("block-" + std::to_string(++n) + ".log");
        if (b.tag == "toml" || b.tag == "ini") {
            fs::create_directories((checkout.root() / b.target).parent_path());
            psx_test::write_file(checkout.root() / b.target, b.text);
        } else if (b.tag == "json-debug") {
            ask(b);
        } else if (std::string script = b.text; backgrounded(script)) {
            start_background(script, log);
        } else {
            psx_test::ShellRun run;
            ASSERT_TRUE(run.start(replaced(script, kDocPort, port), checkout.root(), log, {kExitAfter}, &x));
            EXPECT_EQ(run.wait_exit(kBlockBound), 0) << b.text << "\n" << run.log();
        }
        if (HasFatalFailure()) return;
    }
    // A product the doc left running ends as a signal ends it: with 128 + the signal.
    if (background && background->running()) {
        background->signal(SIGTERM);
        EXPECT_EQ(background->wait_exit(psx_test::kReactLimit), 128 + SIGTERM) << background->log();
    }
    if (doc.name == "README.md") {
        EXPECT_TRUE(fs::exists(checkout.probe())) << "the test command ran no test";
    }
}

INSTANTIATE_TEST_SUITE_P(Docs, DocWalkthrough, testing::ValuesIn(psx_test::doc_files()), param_name);

// The command names of the debug-server guide's table (not the arguments in its parentheses).
std::vector<std::string> listed_commands() {
    const std::string text = psx_test::read_doc("docs/debug-server.md").text;
    const std::regex row(R"(\n\| [A-Za-z][^|]* \| ([^\n]*) \|)"), paren(R"(\([^)]*\))"), name("`([a-z][a-z0-9_]*)`");
    std::vector<std::string> out;
    for (auto r = std::sregex_iterator(text.begin(), text.end(), row); r != std::sregex_iterator(); ++r) {
        const std::string cell = std::regex_replace((*r)[1].str(), paren, "");
        for (auto c = std::sregex_iterator(cell.begin(), cell.end(), name); c != std::sregex_iterator(); ++c)
            out.push_back((*c)[1]);
    }
    return out;
}

// Each named command answers with a JSON reply of its own (most say which argument they miss);
// none is "unknown command". `quit` goes last.
TEST(DocDebugServer, EveryCommandListedIsOneTheServerKnows) {
    const std::vector<std::string> names = listed_commands();
    ASSERT_GT(names.size(), 100u);
    psx_test::ProductRun product;
    if (!fs::exists(product.demo_disc())) GTEST_SKIP() << "demo disc not built (needs the mipsel cross compiler)";
    const int port = product.start_debug({"--headless", "--no-launcher", "--disc", product.demo_disc().string()});
    ASSERT_GT(port, 0) << product.log();
    bool quit = false;
    for (const std::string& name : names) {
        if (name == "quit") {
            quit = true;
            continue;
        }
        const std::string reply = psx_test::debug_ask(port, "{\"cmd\":\"" + name + "\"}\n");
        EXPECT_TRUE(diag_test::JsonCheck::valid(reply)) << name << " -> " << reply;
        EXPECT_EQ(reply.find("unknown command"), std::string::npos) << name;
    }
    EXPECT_TRUE(quit);
    EXPECT_TRUE(answered_ok(psx_test::debug_ask(port, "{\"cmd\":\"quit\"}\n")));
    EXPECT_EQ(product.wait_exit(psx_test::kReactLimit), 0) << product.log();
}

// The switches guide's option table names what --help prints, no more and no less.
TEST(DocSwitches, TheOptionTableIsTheHelpText) {
    psx_test::ProductRun product;
    const psx_test::ProductRunResult help = product.run({"--help"});
    ASSERT_EQ(help.code, 0) << help.out;
    const std::regex printed(R"(\n  (--[a-z-]+))"), listed(R"(\n\| `(--[a-z-]+)[^`]*` \|)");
    std::set<std::string> want, have;
    const std::string out = "\n" + help.out, text = psx_test::read_doc("docs/switches.md").text;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), printed); it != std::sregex_iterator(); ++it)
        want.insert((*it)[1]);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), listed); it != std::sregex_iterator(); ++it)
        have.insert((*it)[1]);
    EXPECT_GT(want.size(), 20u) << help.out;
    EXPECT_EQ(have, want);
}

}  // namespace
