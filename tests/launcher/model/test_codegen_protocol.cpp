// The setup back end's text protocols: the tool's JSON progress lines and output tail, and the
// self-check object, whose texts must stay valid JSON for any project path (checked by Python's
// own JSON reader).
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <vector>

#include "launcher/model/codegen_host.h"
#include "platform/child_process.h"
#include "tests/launcher/launcher_fixture.h"

namespace fs = std::filesystem;

namespace {

// Feeds fixed texts to the back end's JSON reader, progress handler and output tail, then runs the
// self-check and the generate-loop note on project folders. Progress calls are collected by
// record() into a Seen, and the self-check's text goes through a file to a Python child, so a
// second parser judges it. The back end keeps state between calls: ambertide_codegen_host_reset()
// therefore comes before a project is judged again after its files changed.
TEST(CodegenProtocol, JsonStringValues) {
    struct Case {
        const char* json;
        const char* want;
        int result;
    } cases[] = {
        {R"({"message":"plain"})", "plain", 1},
        {R"({"message":"a\"b\\c"})", "a\"b\\c", 1},
        {R"({"message":"tab\there\nnl"})", "tab here nl", 1},
        {R"({"message":"dash \u2014 end"})", "dash \xE2\x80\x94 end", 1},
        {R"({"message":"\ud83d\ude00"})", "\xF0\x9F\x98\x80", 1},
        {R"({"message":"lone \ud83d x"})", "lone ? x", 1},
        {R"({"message":"\u00zz"})", "u00zz", 1},
        {R"({"message":""})", "", 0},
        {R"({"other":"x"})", "unchanged", 0},
    };
    for (const Case& c : cases) {
        // The preset word tells a value that is empty (out becomes "") from a key that is absent
        // (out is left alone), as both return 0.
        std::string out = "unchanged";
        EXPECT_EQ(json_get_string(c.json, "message", &out, 480), c.result) << c.json;
        EXPECT_EQ(out, c.want) << c.json;
    }
    std::string cut;
    json_get_string(R"({"message":"ab\u2014"})", "message", &cut, 5);  // room for "ab" and 2 of 3 bytes
    // A limit of 5 leaves 4 bytes for text beside the terminator. The dash needs 3 and only 2
    // remain after "ab", so it is dropped whole and the result stays valid UTF-8.
    EXPECT_EQ(cut, "ab");
}

struct Seen {
    std::vector<std::pair<float, std::string>> calls;
};
// Has the shape of the progress callback; user is the Seen handed in with the line. A null text is
// stored as "(null)", because a std::string cannot be built from null.
void record(void* user, float f, const char* text) {
    static_cast<Seen*>(user)->calls.emplace_back(f, text ? text : "(null)");
}

TEST(CodegenProtocol, ProgressLinesAndTail) {
    Seen seen;
    // The message is empty here, so the phase's name is what the player gets to read.
    handle_progress_line(R"({"event":"phase","phase":"Scanning","message":"","pct":0.5})", record, &seen);
    handle_progress_line(R"({"event":"log","message":"note"})", record, &seen);
    handle_progress_line("plain output", record, &seen);
    handle_progress_line(R"({"event":"phase","message":"m"})", record, &seen);
    // Four lines make three calls. Only the first line carries a pct, so the other two calls
    // report -1, which stands for no known progress. Asserted, since the lines below index into
    // calls.
    ASSERT_EQ(seen.calls.size(), 3u);
    EXPECT_FLOAT_EQ(seen.calls[0].first, 0.5f);
    EXPECT_EQ(seen.calls[0].second, "Scanning");
    EXPECT_FLOAT_EQ(seen.calls[1].first, -1.0f);
    EXPECT_FLOAT_EQ(seen.calls[2].first, -1.0f);

    CodegenCliTail tail;
    // This is not JSON; Python's traceback heading is taken as an error by its wording.
    cli_tail_note(&tail, "Traceback (most recent call last):");
    EXPECT_EQ(tail.last_error, "Traceback (most recent call last):");
    // An error event replaces the earlier text with its message alone and also sets the flag about
    // the disc.
    cli_tail_note(&tail, R"({"event":"error","message":"bad disc","refused_given_disc":true})");
    EXPECT_EQ(tail.last_error, "bad disc");
    EXPECT_TRUE(tail.refused_given_disc);
    // Ordinary output moves last_message only, so the cause of a failure survives whatever is
    // printed after it.
    cli_tail_note(&tail, "all good");
    EXPECT_EQ(tail.last_message, "all good");
    EXPECT_EQ(tail.last_error, "bad disc");
}

// Python reads the object and prints the values the test compares.
std::string python_reads(const fs::path& file, const std::string& expr) {
    psx::ChildSpawn job;
    // The file's path travels as an argument and not inside the program text, so its characters
    // need no quoting. repr() prints the value as a Python literal, which is why the callers
    // compare with "True" or a bracketed list.
    job.argv = {launcher_test::python(), "-c",
                 "import json,sys; d=json.load(open(sys.argv[1])); print(repr(" + expr + "))", file.string()};
    std::string line;
    // json.load raises an exception on invalid JSON and Python then ends with a code other than 0,
    // so this line is the validity check itself.
    EXPECT_EQ(psx::child_run_first_line(job, &line), 0) << line;
    return line;
}

// The three answers of the self-check are walked through in turn: 2 while the generated sources
// are missing, 0 once they are there, 1 when no config is given.
TEST(CodegenProtocol, SelfCheckIsValidJsonForAnyProjectPath) {
    launcher_test::Project outer;
    // A project folder whose name carries a quote, a backslash and a tab.
    const fs::path root = outer.dir() / "odd \"name\" \\ and\ttab";
    fs::create_directories(root / "ambertide");
    psx_test::write_file(root / "game.toml", "[game]\noverlay_cache = true\n");
    psx_test::write_file(root / "ambertide/ambertide_cli.py", "");
    setenv("GALE_HARBOR_PROJECT_ROOT", root.c_str(), 1);
    // argv has to look like main's: writable strings with a null at the end.
    char arg0[] = "setup";
    char* argv[] = {arg0, nullptr};
    std::string json;
    EXPECT_EQ(ambertide_codegen_host_selfcheck(psx_game_codegen_config(), 1, argv, &json), 2);
    const fs::path file = outer.dir() / "selfcheck.json";
    psx_test::write_file(file, json);
    // The expected path goes through a file as raw bytes. Written into the Python expression it
    // would need escaping of its own, and a mistake there could hide one in the JSON.
    std::ofstream(outer.dir() / "expected.txt") << root.string();
    EXPECT_EQ(python_reads(file, "d['project_root'] == open(sys.argv[1].replace('selfcheck.json','expected.txt')).read()"),
              "True");
    EXPECT_EQ(python_reads(file, "[d['sources_missing'], d['overlay_cache_configured'], d['expected_bios_crc32']]"),
              "[True, True, '0x37157331']");

    // With the generated sources in place the check answers 0.
    fs::create_directories(root / "generated");
    fs::create_directories(root / "ambertide/generated");
    // An empty file is enough for this one and for the full BIOS source; the BIOS dispatch file is
    // given the backend's name as its content.
    psx_test::write_file(root / "generated/SLUS_904.17_dispatch.c", "");
    psx_test::write_file(root / "ambertide/generated/SCPH1001_full.c", "");
    psx_test::write_file(root / "ambertide/generated/SCPH1001_dispatch.c", "x SCPH1001_psx_bios_backend\n");
    ambertide_codegen_host_reset();
    EXPECT_EQ(ambertide_codegen_host_selfcheck(psx_game_codegen_config(), 1, argv, &json), 0);
    ambertide_codegen_host_reset();
    EXPECT_EQ(ambertide_codegen_host_selfcheck(nullptr, 1, argv, &json), 1);
    // The object of the run before is replaced, not added to.
    EXPECT_EQ(json, "{\"error\": \"no codegen host config linked\"}\n");
}

}  // namespace

namespace {

// The warning needs a recent stamp and sources that are still missing. The stamp holds the time in
// seconds: 10 seconds ago warns, 21601 seconds, one more than six hours, does not, and an age of
// -1 stands for no stamp file.
TEST(CodegenProtocol, GenerateLoopWarningOnlyForARecentStampWithSourcesMissing) {
    launcher_test::Project project;
    fs::create_directories(project.root() / "generated");
    // A dispatch file under another game's serial: generated/ is not empty, yet the source this
    // game needs is still missing.
    psx_test::write_file(project.root() / "generated/SLUS_907.33_dispatch.c", "");
    struct Case {
        long long age;
        bool want;
    } cases[] = {{10, true}, {21601, false}, {-1, false}};
    for (const Case& c : cases) {
        ambertide_codegen_host_reset();
        // host_loop_breaker_note() takes no config, so this call comes first and establishes that
        // sources are missing.
        ASSERT_EQ(ambertide_codegen_host_sources_missing(psx_game_codegen_config()), 1);
        if (c.age >= 0)
            psx_test::write_file(project.root() / ".ambertide_last_generate", std::to_string(std::time(nullptr) - c.age) + "\n");
        else
            fs::remove(project.root() / ".ambertide_last_generate");
        // The round without a stamp must remove the one written by the round before it.
        EXPECT_EQ(host_loop_breaker_note() == 1, c.want) << c.age;
        if (!c.want) continue;
        const std::string& note = codegen_host_state().loop_breaker_note;
        EXPECT_NE(note.find("cannot find generated/SLUS_904.17_dispatch.c and the BIOS backends"), std::string::npos) << note;
        // The note names both the file that is wanted and the one that is there, so the mismatch
        // can be read from it.
        EXPECT_NE(note.find("generated/ contains: SLUS_907.33_dispatch.c."), std::string::npos) << note;
        EXPECT_NE(note.find("boot-EXE names disagree"), std::string::npos) << note;
    }
}

}  // namespace
