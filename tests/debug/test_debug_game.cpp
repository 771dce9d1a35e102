// The debug server's disc, menu, mod, game-option and compiled-module commands through a socket
// client, with the services above the server scripted by a fake table: the roster listing with
// its paths escaped, swaps reported through ok, the menu operations, plug-in replies escaped,
// function overrides, the load transitions' clamp, and the loader switches in their least form,
// with dump folders kept inside the output folder.
#include "tests/debug/debug_fixture.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "core/dirty_ram.h"
#include "core/memory.h"
#include "debug/debug_game.h"
#include "core/interrupts.h"
#include "exec/irq_delivery.h"
#include "tests/diag/json_check.h"

namespace {

// Puts a scripted service table under the debug server and checks how its replies present what the
// services return: text escaped, result codes named, and counts kept within what is held. The
// lambdas in fake_services capture nothing, so they share state with the tests through g_calls,
// the log of calls made, and g_tray_result, the code the next tray swap returns. SetUp resets both
// and installs the table; TearDown removes the table and the disc roster. The last two tests turn
// to the module loader and the interrupt delivery check, which work on the machine itself.
std::vector<std::string> g_calls;
int g_tray_result = 0;

DebugGameServices fake_services() {
    DebugGameServices s{};
    // Logs the disc and origin code of each request, which lets a test check both the arguments
    // and the order of the swaps.
    s.tray_cycle = [](int disc, int origin) {
        g_calls.push_back("cycle " + std::to_string(disc) + " " + std::to_string(origin));
        return g_tray_result;
    };
    // Writes two events, so the caller's array needs room for at least two. Their values come out
    // in the reply in this order: seq, cycle, origin, requested, from, to, result, rewind_dropped.
    // The second event, with result 4, also supplies the "last_result" of the menu replies.
    s.tray_log = [](DebugTrayEvent* last) {
        last[0] = {0, 100, 3, 2, 1, 2, 0, 0};
        last[1] = {1, 200, 4, 0, 2, 2, 4, 1};
        return uint64_t(2);
    };
    s.tray_mounted = [] { return 2; };
    s.tray_origin_name = [](int c) { return c == 3 ? "debug_select" : c == 4 ? "debug_reinsert" : "unknown"; };
    s.tray_result_name = [](int c) { return c == 0 ? "ok" : c == 4 ? "open_failed" : "unknown"; };
    s.menu_open = [] { return g_calls.push_back("open"), 1; };
    s.menu_is_open = [] { return 1; };
    s.menu_selected = [] { return 1; };
    // Returns -1 for a name it does not know, which the server turns into an error; another value,
    // here 7, is passed on as the result. The text holds a quote, a newline, a tab and a backslash
    // to test the escaping: the expected reply escapes three of them and drops the tab.
    s.mod_command = [](const char* name, const char* args, char* reply, size_t size) {
        if (std::strcmp(name, "echo") != 0) return -1;
        std::snprintf(reply, size, "line \"%s\"\nnext\t\\", args);
        return 7;
    };
    s.func_override_count = [] { return 2; };
    // The two overrides differ where the reply does: index 0 has a quote in its name and credit
    // -1, which is printed as "self", while index 1 has credit 12, printed as a number. An index
    // past the last returns 0.
    s.func_override_get = [](int i, DebugFuncOverride* o) {
        if (i > 1) return 0;
        *o = DebugFuncOverride{};
        std::snprintf(o->name, sizeof o->name, "%s", i ? "memcpy" : "rand\"x");
        o->addr = 0x80020000u + uint32_t(i), o->calls = 5, o->credit = i ? 12 : -1, o->guarded = i;
        return 1;
    };
    // Echoes the sub-command it was handed, which shows that a request without one reaches the
    // service as "stats".
    s.xlate_json = [](const char* sub, char* buf, int size) { return std::snprintf(buf, size_t(size), "{\"sub\":\"%s\"}", sub); };
    s.load_transition_total = [] { return uint64_t(600); };
    // Behaves like a ring of 512 that has seen 600 transitions: sequence numbers below 600 - 512 =
    // 88 are gone and return 0.
    s.load_transition_get = [](uint64_t seq, DebugLoadTransition* t) {
        if (seq < 600 - 512) return 0;
        *t = DebugLoadTransition{uint32_t(seq), 0, 1, 0, 0, 0};
        return 1;
    };
    return s;
}

class DebugGame : public DebugServerTest {
protected:
    // The call log and the tray result are file-level and would carry over from the test before.
    void SetUp() override {
        DebugServerTest::SetUp();
        g_calls.clear();
        g_tray_result = 0;
        const DebugGameServices s = fake_services();
        debug_game_set_services(&s);
    }
    // The roster is cleared too, because the first request of the roster test relies on finding
    // none registered.
    void TearDown() override {
        debug_game_set_services(nullptr);
        cdrom_disc_roster_set(nullptr, 0, 0);
        DebugServerTest::TearDown();
    }
};

TEST_F(DebugGame, RosterTrayAndMenu) {
    EXPECT_EQ(ask(R"({"cmd":"disc_select","id":1})"), "{\"id\":1,\"ok\":false,\"error\":\"no multi-disc roster registered\"}\n");
    const CdromDiscRoster roster = {{"/discs/one.cue", "/discs/two \"b\".cue"}};
    cdrom_disc_roster_set(&roster, 2, 1);
    const std::string list = ask(R"({"cmd":"disc_select","id":2})");
    EXPECT_EQ(list.rfind("{\"id\":2,\"ok\":true,\"count\":2,\"selected\":1,\"discs\":[\"/discs/one.cue\",\"/discs/two \\\"b\\\".cue\"],", 0), 0u)
        << list;
    // This request had no "n", so it lists the roster without reaching tray_cycle.
    EXPECT_TRUE(g_calls.empty()) << "n 0 swaps nothing";
    // A non-zero code from the service stands for a refused swap, and it stays set for the
    // reinsert that follows.
    g_tray_result = 2;
    EXPECT_EQ(ask(R"({"cmd":"disc_select","id":3,"n":2})").rfind("{\"id\":3,\"ok\":false,", 0), 0u) << "a refused swap is ok false";
    EXPECT_EQ(ask(R"({"cmd":"cd_reinsert","id":4})"), "{\"id\":4,\"ok\":false,\"has_disc\":false}\n");
    // disc_select passes its disc number with origin 3, cd_reinsert passes disc 0 with origin 4.
    // The comparison comes before the menu rows, whose "open" would add a third entry.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"cycle 2 3", "cycle 0 4"}));
    // The unknown operation and the select without a disc both answer ok false, yet still carry
    // the full menu state. That state comes from the fake table: mounted 2 from tray_mounted,
    // last_result 4 from the second tray event.
    run_table({
        {R"({"cmd":"disc_tray_log","id":5})",
         R"({"id":5,"ok":true,"total":2,"events":[{"seq":0,"cycle":100,"origin":"debug_select","requested":2,"from":1,"to":2,"result":"ok","rewind_dropped":0},{"seq":1,"cycle":200,"origin":"debug_reinsert","requested":0,"from":2,"to":2,"result":"open_failed","rewind_dropped":1}]})"},
        {R"({"cmd":"runtime_menu","id":6,"op":"open"})",
         R"({"id":6,"ok":true,"open":true,"selected":1,"mounted":2,"tray_events":2,"last_result":4})"},
        {R"({"cmd":"runtime_menu","id":7,"op":"bogus"})",
         R"({"id":7,"ok":false,"open":true,"selected":1,"mounted":2,"tray_events":2,"last_result":4})"},
        {R"({"cmd":"runtime_menu","id":8,"op":"select"})",
         R"({"id":8,"ok":false,"open":true,"selected":1,"mounted":2,"tray_events":2,"last_result":4})"},
    });
}

TEST_F(DebugGame, ModRuntimeAndOptionReplies) {
    run_table({
        {R"({"cmd":"mod_cmd","id":1})", R"({"id":1,"ok":false,"error":"name required"})"},
        {R"({"cmd":"mod_cmd","id":2,"name":"nope"})", R"({"id":2,"ok":false,"error":"unknown mod command"})"},
        {R"({"cmd":"mod_cmd","id":3,"name":"echo","args":"hi"})", "{\"id\":3,\"ok\":true,\"result\":7,\"reply\":\"line \\\"hi\\\"\\nnext\\\\\"}\n"},
        {R"({"cmd":"func_override","id":4})",
         R"({"id":4,"ok":true,"count":2,"overrides":[{"id":"rand\"x","addr":"0x80020000","calls":5,"guard_misses":0,"guarded":0,"credit":"self"},{"id":"memcpy","addr":"0x80020001","calls":5,"guard_misses":0,"guarded":1,"credit":12}]})"},
        {R"({"cmd":"resident_events","id":5,"count":0})", R"({"id":5,"ok":false,"error":"count must be positive"})"},
        {R"({"cmd":"resident_status","id":6})", R"({"id":6,"ok":true,"packs":[]})"},
        {R"({"cmd":"mod_counters","id":7})", R"({"id":7,"ok":true,"frame":0,"counters":[],"overflow":0})"},
        {R"({"cmd":"xlate","id":8})", R"({"id":8,"ok":true,"xlate":{"sub":"stats"}})"},
        {R"({"cmd":"game_options","id":9})", R"({"id":9,"ok":true,"go":{}})"},
    });
    // A count of 1000 is cut to 512, so the list starts at seq 600 - 512 = 88, the oldest the
    // service still has.
    const std::string edges = ask(R"({"cmd":"load_transitions","id":10,"count":1000})");
    EXPECT_EQ(edges.rfind("{\"id\":10,\"ok\":true,\"total\":600,\"edges\":[\n{\"seq\":88,", 0), 0u) << edges;
    size_t n = 0;
    // Counts entries by their "seq" key, which appears once in each; starting the next search at +
    // 1 keeps it from finding the same one again.
    for (size_t at = edges.find("\"seq\":"); at != std::string::npos; at = edges.find("\"seq\":", at + 1)) ++n;
    EXPECT_EQ(n, 512u);
}

TEST_F(DebugGame, LoaderSwitchesAndDumpsWithNoModuleLoaded) {
    // The rows run in order, and the clear in id 3 removes the block made in id 2. A guest address
    // such as 0x80030000 is answered as the physical 0x00030000. A limit of -5 becomes 1, the mode
    // name is matched with its case, so "Conservative" counts as normal, and dump paths that climb
    // out or are absolute are refused.
    run_table({
        {R"({"cmd":"overlay_static_entries","id":1})",
         R"x({"id":1,"ok":false,"error":"no static overlay dispatcher linked (GAME_OVERLAY_STATIC_C unset)"})x"},
        {R"({"cmd":"overlay_native_block","id":2,"addr":"0x80030000"})", "{\"id\":2,\"ok\":true,\"count\":1,\"hits\":0,\"blocked\":[\"0x00030000\"]}\n"},
        {R"({"cmd":"overlay_native_block","id":3,"clear":1})", "{\"id\":3,\"ok\":true,\"count\":0,\"hits\":0,\"blocked\":[]}\n"},
        {R"({"cmd":"overlay_irq_ratelimit","id":4,"n":-5})", "{\"id\":4,\"ok\":true,\"irq_suppress\":1,\"ratelimit\":1}\n"},
        {R"({"cmd":"overlay_native_event_granularity","id":5,"mode":"Conservative"})", "{\"id\":5,\"ok\":true,\"event_granularity\":\"normal\"}\n"},
        {R"({"cmd":"overlay_native_event_granularity","id":6})", R"x({"id":6,"ok":false,"error":"missing mode (conservative|normal)"})x"},
        {R"({"cmd":"overlay_native_off","id":7})", "{\"id\":7,\"ok\":true,\"native_exec\":0}\n"},
        {R"({"cmd":"overlay_candidates","id":8,"pc":"0x80010000","lazy":1})", "{\"id\":8,\"ok\":true,\"candidates\":{\"recovered_region\":\"0x00010000\",\"entries\":[]}}\n"},
        {R"({"cmd":"overlay_dump","id":9,"lo":"0x7FF000"})", "{\"id\":9,\"ok\":true,\"regions\":[]}\n"},
        {R"({"cmd":"overlay_dump","id":10,"dir":"../out"})", R"({"id":10,"ok":false,"error":"dir must not leave the output folder"})"},
        {R"({"cmd":"overlay_fp_dump","id":11,"path":"/etc/fp.json"})", R"({"id":11,"ok":false,"error":"absolute paths are not allowed"})"},
    });
    // A link inside the output folder leads elsewhere: no folder is made through it.
    psx_test::TempDir elsewhere;
    std::filesystem::create_directory_symlink(elsewhere.path(), dir_ / "ldir");
    EXPECT_EQ(ask(R"({"cmd":"overlay_dump","id":13,"dir":"ldir/madeoutside"})"),
              "{\"id\":13,\"ok\":false,\"error\":\"path leaves the output folder\"}\n");
    // The error text alone would not show that the refusal came before the folder was made.
    EXPECT_FALSE(std::filesystem::exists(elsewhere / "madeoutside"));
    // A page written by a store is dirty code as far as the dump is concerned.
    psx_write_word(0x80098010u, 0x12345678u);
    // Setting takes the whole bitmap, so it is read first and written back with one bit added;
    // pages already marked stay marked.
    std::vector<uint32_t> dirty(dirty_ram_get_bitmap_word_count());
    for (uint32_t n = 0; n < dirty.size(); ++n) dirty[n] = dirty_ram_get_bitmap_word(n);
    // One bit stands for one 4096-byte page: 0x98010 lies in page 0x98, which is 152, so word 4
    // and bit 24. The dump then reports the region at 0x00098000.
    dirty[0x98 / 32] |= 1u << (0x98 % 32);
    dirty_ram_set_bitmap_words(dirty.data(), uint32_t(dirty.size()));
    const std::string dump = ask(R"({"cmd":"overlay_dump","id":12})");
    EXPECT_EQ(dump.rfind("{\"id\":12,\"ok\":true,\"regions\":[{\"addr\":\"0x00098000\",\"size\":4096,\"crc32\":\"0x", 0), 0u) << dump;
    bool written = false;
    // With no "dir" in the request the files land in "overlays" under the output folder. If that
    // folder is missing, the iterator throws and the test fails.
    for (const auto& e : std::filesystem::directory_iterator(dir_ / "overlays")) written |= std::filesystem::file_size(e.path()) == 4096;
    EXPECT_TRUE(written);
}

// The loader status carries the interrupt delivery check's verdicts: each kind of check made on
// the machine shows in its own counter.
TEST_F(DebugGame, LoaderStatusCountsEachDeliveryVerdict) {
    // The order matters: the differences at the end are checked by index in this list.
    const char* keys[] = {"irq_skip_none", "irq_skip_sr", "irq_need_delivery"};
    auto counts = [&] {
        // EXPECT rather than ASSERT below, because the lambda returns a value and a GoogleTest
        // ASSERT needs a function returning void.
        const std::string st = ask(R"({"cmd":"overlay_loader_status","id":1})");
        EXPECT_TRUE(diag_test::json_valid(st)) << st;
        std::vector<long long> v;
        for (const char* k : keys) v.push_back(diag_test::json_number(st, k));
        return v;
    };
    // The counters are compared as differences from this reading, so checks made earlier do not
    // disturb the numbers.
    const std::vector<long long> before = counts();
    for (int i = 0; i < 3; ++i) psx_interrupt_delivery_needed(&cpu_);  // nothing pending
    // An interrupt is pending when the same bit is set in both the status and the mask register,
    // here bit 0.
    interrupts_set_stat(1), interrupts_set_mask(1);
    cpu_.cop0[PSX_COP0_SR] = 0;
    for (int i = 0; i < 2; ++i) psx_interrupt_delivery_needed(&cpu_);  // pending, masked by SR
    // 0x401 sets the interrupt enable bit (bit 0) and the mask bit for the hardware interrupt line
    // (bit 10); SR was 0 before, so the same pending interrupt can now be delivered.
    cpu_.cop0[PSX_COP0_SR] = 0x401;
    EXPECT_EQ(psx_interrupt_delivery_needed(&cpu_), 1);
    const std::vector<long long> after = counts();
    EXPECT_EQ(after[0] - before[0], 3);
    EXPECT_EQ(after[1] - before[1], 2);
    EXPECT_EQ(after[2] - before[2], 1);
}

}  // namespace
