// Cover art download: serial normalisation, the picture check, the download's result codes
// over scripted fetches, the real curl against a loopback server of ours (limits, no partial
// files), and the one-at-a-time job.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "launcher/model/launcher_texture.h"
#include "launcher/services/launcher_cover.h"
#include "tests/support/http_loopback.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;
using psx_test::read_file;
using psx_test::write_file;

namespace {

// Builds minimal PNG and JPEG headers and sends them through the cover code as local files, as
// scripted answers and as replies to the real curl. The synchronous download and the background
// job both take a fetch callback with a user pointer, which is where Script, Gate and
// launcher_cover_fetch_curl plug in. A callback reports its own small set of codes; the download
// turns these, together with the picture check, into the result codes the tables expect. The job
// test holds its worker inside Gate under a mutex, so its checks on a running job do not depend on
// timing.
std::string be32(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string be16(int v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }

// A PNG whose header says w x h, padded to `size` bytes (the check reads only the header).
std::string png(uint32_t w, uint32_t h, size_t size = 2048) {
    // The signature takes 8 bytes, then come the length 13 and the chunk name, which puts the
    // width at byte 16 and the height at byte 20, both high byte first.
    std::string s = "\x89PNG\r\n\x1a\n" + be32(13) + "IHDR" + be32(w) + be32(h);
    // Taking the larger size means the padding can only grow the string; a small `size` never cuts
    // the header.
    s.resize(std::max(size, s.size()), '\0');
    return s;
}

// A JPEG with an APP0 segment, then the frame marker `sof` of w x h with three components.
std::string jpeg(int w, int h, int sof = 0xC0, size_t size = 2048) {
    std::string s = "\xFF\xD8";
    // A segment length counts its own two bytes: 2 + 14 filler bytes = 16.
    s += "\xFF\xE0" + be16(16) + std::string(14, 'j');
    s += "\xFF";
    s += static_cast<char>(sof);
    // The length is 8 fixed bytes (length 2, precision 1, height 2, width 2, component count 1)
    // plus 3 bytes for each of three components, 17 in all. Height comes before width in this
    // segment, the reverse of PNG.
    s += be16(8 + 9) + std::string(1, 8) + be16(h) + be16(w) + std::string(1, 3) + std::string(9, '\x11');
    // The start of scan ends the header part; its length of 2 covers only the length field itself.
    s += "\xFF\xDA" + be16(2);
    s.resize(std::max(size, s.size()), '\0');
    return s;
}

TEST(LauncherCover, SerialsAndUrls) {
    // Lower case, a dash, an underscore or no separator, and one dot after the third digit all
    // reduce to the same form.
    for (const char* ok : {"abcd-12345", "ABCD_12345", "ABCD12345", "ABCD-123.45"}) {
        // Four letters, a dash, five digits and the terminator fill the 11 bytes exactly.
        char out[11] = "x";
        EXPECT_EQ(launcher_cover_serial(ok, out), 1) << ok;
        EXPECT_STREQ(out, "ABCD-12345") << ok;
    }
    // A dot counts only before the last two digits, so 123.45 passes above while 12.345 and
    // 123.4.5 fail here.
    for (const char* bad : {"ABCD-1234", "ABCD-123456", "AB1D-12345", "ABCD-12.345", "ABCD-123.4.5", "", "ABCD--12345"}) {
        char out[11] = "";
        EXPECT_EQ(launcher_cover_serial(bad, out), 0) << bad;
    }
    char out[11];
    EXPECT_EQ(launcher_cover_serial(nullptr, out), 0);
    char url[160];
    // The raw spelling goes in on purpose: the URL builder normalises it itself, giving
    // SCUS-94455.
    ASSERT_EQ(launcher_cover_url("scus_944.55", url, sizeof url), 1);
    EXPECT_EQ(std::string(url).rfind("https://", 0), 0u);
    EXPECT_NE(std::string(url).find("covers/default/SCUS-94455.jpg"), std::string::npos);
    EXPECT_EQ(launcher_cover_url("scus_944.55", url, 20), 0) << "a URL that does not fit";
    // The buffer still held the full URL from the call before, so an empty string shows that a
    // failed build clears it.
    EXPECT_STREQ(url, "");
    EXPECT_EQ(launcher_cover_url("nope", url, sizeof url), 0);
}

TEST(LauncherCover, PictureCheck) {
    struct Case {
        const char* name;
        std::string data;
        int ok, w, h;
    };
    // Most refused rows break one rule and keep the rest valid, so a failure points at that rule.
    // The frame markers 0xC0 and 0xC2 are accepted and 0xC3 is not, though the three files differ
    // in little else.
    const Case cases[] = {
        {"png", png(300, 400), 1, 300, 400},
        {"png 63 wide", png(63, 100), 0, 0, 0},
        {"png of 900 bytes", png(300, 300, 900), 0, 0, 0},
        {"png over 4096 high", png(100, 5000), 0, 0, 0},
        {"baseline jpeg", jpeg(500, 700), 1, 500, 700},
        {"progressive jpeg", jpeg(256, 256, 0xC2), 1, 256, 256},
        {"lossless jpeg", jpeg(256, 256, 0xC3), 0, 0, 0},
        {"jpeg of 9 MB", jpeg(256, 256, 0xC0, 9u << 20), 0, 0, 0},
        {"jpeg without a frame", std::string("\xFF\xD8\xFF\xDA\x00\x02") + std::string(2000, 0), 0, 0, 0},
        {"text", std::string(4000, 'x'), 0, 0, 0},
    };
    psx_test::TempDir dir;
    for (const Case& c : cases) {
        const fs::path p = dir.path() / "c.img";
        write_file(p, c.data);
        // Starting at -1 shows that a refusal writes zeros instead of leaving the caller's values
        // alone.
        int w = -1, h = -1;
        EXPECT_EQ(launcher_cover_check_file(p.c_str(), &w, &h), c.ok) << c.name;
        EXPECT_EQ(w, c.w) << c.name;
        EXPECT_EQ(h, c.h) << c.name;
    }
    // Both size pointers may be null when only the verdict is wanted.
    EXPECT_EQ(launcher_cover_check_file((dir.path() / "missing").c_str(), nullptr, nullptr), 0);
    // Names that hold no picture file are refused at once: a FIFO is not waited on.
    ASSERT_EQ(::mkfifo((dir.path() / "pipe.jpg").c_str(), 0600), 0);
    fs::create_directory(dir.path() / "folder.jpg");
    for (const char* name : {"pipe.jpg", "folder.jpg"}) {
        EXPECT_EQ(launcher_cover_check_file((dir.path() / name).c_str(), nullptr, nullptr), 0) << name;
        int w = -1, h = -1;
        // The texture loader has to refuse the same names. Opening a FIFO for reading normally
        // blocks until a writer appears, and none ever does here, so a plain open would hang the
        // test.
        EXPECT_EQ(launcher_image_load_rgba((dir.path() / name).c_str(), &w, &h), nullptr) << name;
    }
}

// A scripted fetch: answers per serial found in the URL, writing the given file on 0.
struct Script {
    std::vector<std::pair<std::string, int>> answers;  // serial -> fetch result
    std::string body = jpeg(300, 300);
    // Holds every URL in the order requested, so its size is the number of fetches made.
    std::vector<std::string> asked;
    // Static, so that it fits a plain function pointer; the object itself travels in `user`.
    static int fetch(void* user, const char* url, const char* out) {
        auto* s = static_cast<Script*>(user);
        s->asked.push_back(url);
        for (auto& [serial, r] : s->answers)
            if (std::strstr(url, serial.c_str())) {
                // The body is written even when it is no picture, which is how the picture check
                // after a successful fetch gets exercised.
                if (r == 0) write_file(out, s->body);
                return r;
            }
        return COVER_FETCH_NOT_FOUND;
    }
};

TEST(LauncherCover, DownloadResults) {
    psx_test::TempDir dir;
    const std::string dest = (dir.path() / "launcher-cover.jpg").string();
    struct Case {
        const char* name;
        std::vector<const char*> candidates;
        std::vector<std::pair<std::string, int>> answers;
        std::string body;
        int want;
        const char* serial;
        // Counts fetches, not candidates: a repeated or unusable serial adds nothing.
        int attempts;
    };
    const std::string good = jpeg(300, 300);
    // With two candidates the results combine. A failure (2) followed by a missing tool (3) ends
    // as 4, while a missing tool alone ends as 7. In the second row slus_000.01 and SLUS-00001
    // normalise to the same serial, so one fetch is made for two candidates.
    const Case cases[] = {
        {"404 then found", {"SLUS-00001", "SLUS-00002"}, {{"SLUS-00001", 1}, {"SLUS-00002", 0}}, good, 2, "SLUS-00002", 2},
        {"same serial twice tried once", {"slus_000.01", "SLUS-00001"}, {{"SLUS-00001", 1}}, good, 3, "", 1},
        {"failed then no tool", {"SLUS-00001", "SLUS-00002"}, {{"SLUS-00001", 2}, {"SLUS-00002", 3}}, good, 4, "", 2},
        {"no tool", {"SLUS-00001"}, {{"SLUS-00001", 3}}, good, 7, "", 1},
        {"not a picture, last", {"SLUS-00001"}, {{"SLUS-00001", 0}}, png(63, 100), 5, "", 1},
        {"no serial", {"nothing", nullptr}, {}, good, 6, "", 0},
        {"network down", {"SLUS-00001"}, {{"SLUS-00001", 2}}, good, 4, "", 1},
    };
    for (const Case& c : cases) {
        // A picture saved by an earlier case would otherwise upset the existence check below.
        fs::remove(dest);
        Script s{c.answers, c.body, {}};
        // The junk has to be gone afterwards: when nothing is saved, the serial comes back empty.
        char serial[16] = "junk";
        EXPECT_EQ(launcher_cover_fetch_sync(c.candidates.data(), static_cast<int>(c.candidates.size()), dest.c_str(),
                                            Script::fetch, &s, serial),
                  c.want)
            << c.name;
        EXPECT_STREQ(serial, c.serial) << c.name;
        EXPECT_EQ(static_cast<int>(s.asked.size()), c.attempts) << c.name;
        EXPECT_EQ(fs::exists(dest), c.want == 2) << c.name;
        // Holds for each result, also for code 5, where the fetch did write a file that was then
        // rejected.
        EXPECT_FALSE(fs::exists(dest + ".part")) << c.name;
    }
    EXPECT_EQ(read_file(dest), "");  // the last case saved nothing
    // A destination that cannot be replaced (a folder): code 8, the download removed.
    fs::create_directory(dest);
    // Something inside the folder means it cannot simply be removed to make room for the picture.
    fs::create_directory(fs::path(dest) / "keep");
    Script s{{{"SLUS-00001", 0}}, good, {}};
    const char* one[] = {"SLUS-00001"};
    EXPECT_EQ(launcher_cover_fetch_sync(one, 1, dest.c_str(), Script::fetch, &s, nullptr), 8);
    EXPECT_FALSE(fs::exists(dest + ".part"));
    EXPECT_EQ(launcher_cover_fetch_sync(one, 1, "", Script::fetch, &s, nullptr), 8);
    // The destination is still the folder that gave 8 above, yet having no candidates gives 6:
    // that verdict comes first.
    EXPECT_EQ(launcher_cover_fetch_sync(nullptr, 0, dest.c_str(), Script::fetch, &s, nullptr), 6);
}

// The real curl against our loopback server.
class CoverCurl : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so the options set below are not
        // missed there.
        if (!launcher_cover_tool_available()) GTEST_SKIP() << "no curl on this system";
        opts.allow_loopback_http = true;
        // The options keep a bare pointer into `base`, so that string must stay unchanged for as
        // long as they are used.
        opts.base = base.c_str();
        // A stalled server is given up on after one second: the limit under test, not a tolerance.
        opts.max_seconds = 1;
        // One MiB, which the 2 MiB bodies in the test exceed and the 2048-byte ones do not.
        opts.max_bytes = 1 << 20;
    }
    // Goes through the whole download, so it returns the launcher's result codes and not those of
    // the curl fetch.
    int fetch(const char* serial) {
        const char* c[] = {serial};
        return launcher_cover_fetch_sync(c, 1, dest.c_str(), launcher_cover_fetch_curl, &opts, nullptr);
    }
    // Declaration order matters: `base` is initialised from `server` and `dest` from `dir`, and
    // members are built from top to bottom.
    psx_test::LoopbackHttpServer server;
    std::string base = server.base();
    psx_test::TempDir dir;
    std::string dest = (dir.path() / "launcher-cover.jpg").string();
    LauncherCoverCurl opts;
};

TEST_F(CoverCurl, FetchesChecksAndStopsAtTheLimits) {
    const std::string good = jpeg(320, 240);
    // After status and body, the third field says whether the length is announced and the fourth
    // makes the reply too slow. SLUS-00002 and SLUS-00003 send the same body and differ only in
    // the third, so the size limit is tested both with and without a length known up front.
    server.route("/covers/default/SLUS-00001.jpg", {200, good, true, false});
    server.route("/covers/default/SLUS-00002.jpg", {200, jpeg(320, 240, 0xC0, 2u << 20), true, false});
    server.route("/covers/default/SLUS-00003.jpg", {200, jpeg(320, 240, 0xC0, 2u << 20), false, false});
    server.route("/covers/default/SLUS-00004.jpg", {200, good, true, true});
    server.route("/covers/default/SLUS-00005.jpg", {500, good, true, false});
    server.route("/covers/default/SLUS-00006.jpg", {200, "<html>sorry</html>" + std::string(2000, ' '), true, false});
    struct Case {
        const char* serial;
        int want;
        const char* why;
    } const cases[] = {
        {"SLUS-00002", 4, "larger than the limit, announced"},
        {"SLUS-00003", 4, "larger than the limit, streamed"},
        {"SLUS-00004", 4, "too slow"},
        {"SLUS-00005", 4, "server error"},
        {"SLUS-00006", 5, "not a picture"},
        {"SLUS-09999", 3, "not found"},
        {"SLUS-00001", 2, "found"},
    };
    // The destination is not cleared between cases, so the one that saves a file has to come last;
    // after it, the failures would find that file in place.
    for (const Case& c : cases) {
        EXPECT_EQ(fetch(c.serial), c.want) << c.why;
        EXPECT_FALSE(fs::exists(dest + ".part")) << c.why << ": no partial file";
        EXPECT_EQ(fs::exists(dest), c.want == 2) << c.why;
    }
    EXPECT_EQ(read_file(dest), good);

    // Refused URLs never reach the server: ports and queries on https, http elsewhere than loopback.
    const int before = server.requests();
    const std::string out = (dir.path() / "x").string();
    // The long entry is 8 + 152 = 160 characters, and the last one names no host at all.
    const std::string refused[] = {"https://host:443/a.jpg", "https://host/a.jpg?x=1",
                                   "https://" + std::string(152, 'a'), "http://example.com/a.jpg", "https://"};
    for (const std::string& url : refused) {
        // Calls the fetch directly, so the answers are COVER_FETCH codes, unlike the numbers in
        // the table above.
        EXPECT_EQ(launcher_cover_fetch_curl(&opts, url.c_str(), out.c_str()), COVER_FETCH_FAILED) << url;
    }
    // The address is the one that has just been fetched with success; only the flag differs, so
    // the flag alone causes the refusal.
    LauncherCoverCurl strict = opts;
    strict.allow_loopback_http = false;
    EXPECT_EQ(launcher_cover_fetch_curl(&strict, (base + "covers/default/SLUS-00001.jpg").c_str(), out.c_str()),
              COVER_FETCH_FAILED);
    // An unchanged count shows that the strict call and the list above were turned down before any
    // request was sent.
    EXPECT_EQ(server.requests(), before);
    LauncherCoverCurl missing = opts;
    missing.tool = "/nonexistent/curl";
    EXPECT_EQ(launcher_cover_fetch_curl(&missing, (base + "a.jpg").c_str(), out.c_str()), COVER_FETCH_NO_TOOL);
}

// A fetch that holds until released, so a second start meets a running job.
struct Gate {
    // Guards `open` and `entered`, which the test thread and the worker share.
    std::mutex m;
    std::condition_variable cv;
    bool open = false, entered = false;
    static int fetch(void* user, const char* url, const char* out) {
        auto* g = static_cast<Gate*>(user);
        std::unique_lock<std::mutex> lock(g->m);
        g->entered = true;
        g->cv.notify_all();
        // Waiting releases the mutex, which lets the test thread read `entered` and later set
        // `open`. The gate stays open afterwards, so the fetch for the next candidate passes
        // straight through.
        g->cv.wait(lock, [&] { return g->open; });
        // The first candidate is answered as not found so that the job has to move on to a later
        // one.
        if (!std::strstr(url, "SLUS-00002")) return COVER_FETCH_NOT_FOUND;
        write_file(out, jpeg(100, 100));
        return COVER_FETCH_OK;
    }
};

// Takes the one-time end signal and then returns the job's code, or -1 if the loop runs out. A
// caller cannot take that signal a second time for the same job.
int wait_finished(char* serial) {
    // The worker stores its result right after the fetch returns; bounded wait, no sleep.
    for (int i = 0; i < 5'000'000; i++) {
        if (launcher_cover_job_take_finished()) return launcher_cover_job_poll(serial);
        std::this_thread::yield();
    }
    return -1;
}

TEST(LauncherCover, OneJobAtATime) {
    psx_test::TempDir dir;
    const std::string dest = (dir.path() / "launcher-cover.jpg").string();
    // The worker reaches this object through a pointer, so the job must be over before the test
    // returns.
    Gate gate;
    const char* c[] = {"SLUS-00001", "bad", "SLUS-00002"};
    ASSERT_EQ(launcher_cover_job_start(c, 3, dest.c_str(), Gate::fetch, &gate), 1);
    {
        std::unique_lock<std::mutex> lock(gate.m);
        // Once `entered` is set the worker is held inside the fetch, so the job is certainly
        // running for the checks below.
        gate.cv.wait(lock, [&] { return gate.entered; });
    }
    char serial[16] = "x";
    EXPECT_EQ(launcher_cover_job_poll(serial), 1);
    // No serial is reported while the job runs, and the old contents are cleared.
    EXPECT_STREQ(serial, "");
    Script other;
    EXPECT_EQ(launcher_cover_job_start(c, 1, dest.c_str(), Script::fetch, &other), 0) << "a job is running";
    EXPECT_EQ(launcher_cover_job_take_finished(), 0);
    {
        std::lock_guard<std::mutex> lock(gate.m);
        // Set under the mutex so that the worker cannot miss the change between testing its
        // condition and going to sleep.
        gate.open = true;
    }
    gate.cv.notify_all();
    EXPECT_EQ(wait_finished(serial), LAUNCHER_COVER_SAVED);
    EXPECT_STREQ(serial, "SLUS-00002");
    // The refused start must not have called its fetch at any point, even after the first job
    // ended.
    EXPECT_TRUE(other.asked.empty());
    EXPECT_EQ(launcher_cover_job_take_finished(), 0) << "the end is told once";
    EXPECT_EQ(launcher_cover_job_poll(nullptr), LAUNCHER_COVER_SAVED) << "a finished job keeps its code";
    // An empty destination is refused when the job is started, whereas the synchronous call
    // reports it as code 8.
    EXPECT_EQ(launcher_cover_job_start(c, 1, "", nullptr, nullptr), 0);

    // The default fetch with no curl where the options point: code 7.
    LauncherCoverCurl missing;
    missing.tool = "/nonexistent/curl";
    // Starting again works once the earlier job has finished, and the new code replaces the kept
    // one.
    ASSERT_EQ(launcher_cover_job_start(c, 1, dest.c_str(), launcher_cover_fetch_curl, &missing), 1);
    EXPECT_EQ(wait_finished(nullptr), LAUNCHER_COVER_NO_TOOL);
    EXPECT_STREQ(launcher_cover_state_text(7), "This system has no curl to fetch the cover with.");
    // An unknown code gives an empty string and not null, which EXPECT_STREQ tells apart.
    EXPECT_STREQ(launcher_cover_state_text(9), "");
}

}  // namespace
