// Native plug-ins: the registry's refusals, the start-up audit, the loader's refusals of a library
// built for another interface version or without its registration export, and the plug-in of a
// mod package taking over a guest function, reading a live option and keeping its state in the
// snapshot chunk. The plan comes from a real catalog in a scratch folder; the hooks are the test's
// own functions registered under ids that the plan's manifest names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "exec/interp_hooks.h"
#include "exec/interp_records.h"
#include "exec/irq_delivery.h"
#include "exec/irq_service_hooks.h"
#include "exec/psx_bios_backend.h"
#include "mods/mod_function_overrides.h"
#include "mods/mod_host_api.h"
#include "mods/mod_plugins.h"
#include "mods/mod_plugin_dispatch_internal.h"
#include "mods/mod_runtime.h"
#include "mods/mod_snapshot.h"
#include "state/savestate.h"
#include "tests/mods/mods_test_util.h"
#include "tests/mods/plugin_plan.h"
#include "tests/support/test_paths.h"

namespace {

using namespace AmbertideV4;
using mods_test::ModPluginPlan;
using mods_test::write_text;
namespace fs = std::filesystem;

// Callbacks without effect, for tests that look at the answer of a registration or need a plug-in
// id to exist in the plan.
void nop() {}
void nop_entry(CPUState*, uint32_t) {}
void nop_instruction(CPUState*, uint32_t) {}
// The fourth argument is the address the load or store would use; giving it back unchanged makes
// this a valid memory hook that moves nothing.
uint32_t same_address(const CPUState*, uint32_t, uint32_t, uint32_t a) { return a; }

// One load and one instruction that touches no memory: a memory-address hook is accepted for the
// first and refused for the second. The instruction-hook test also writes the second over the
// first to imitate guest code that was replaced.
constexpr uint32_t kLw = 0x8C820000;     // lw v0, 0(a0)
constexpr uint32_t kAddiu = 0x24020001;  // addiu v0, zero, 1

fs::path plugin_library(const std::string& name) { return psx_test::binary_dir() / "mods" / "sample_plugin" / (name + ".so"); }

TEST(ModPluginRegistry, RefusalsKeepWhatWasRegistered) {
    // The registry is shared by the whole process, so ids left by an earlier test would change the
    // answers below. The test clears it again at its end for the same reason.
    mod_clear_plugins_for_tests();
    EXPECT_TRUE(mod_register_activation_plugin("reg.a", nop));
    EXPECT_FALSE(mod_register_activation_plugin("reg.a", [] {})) << "the first registration of a slot wins";

    // One character over the limit; the registration of 96 characters after the loop shows that
    // the limit itself is still accepted.
    const std::string long_id(97, 'a');
    // The addresses and instruction words in the loop are ones the registry takes with a good id,
    // so a refusal here can come only from the id.
    for (const std::string& bad : {long_id, std::string("ends."), std::string(""), std::string("Upper")}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(mod_register_activation_plugin(bad, nop));
        EXPECT_FALSE(mod_register_vblank_plugin(bad, nop));
        EXPECT_FALSE(mod_register_function_entry_plugin(bad, 0x80010000, nop_entry));
        EXPECT_FALSE(mod_register_guest_function_plugin(bad, 0x8F000000, nop_entry));
        EXPECT_FALSE(mod_register_instruction_plugin(bad, 0x80010000, kLw, nop_instruction));
        EXPECT_FALSE(mod_register_function_override_marker(bad));
    }
    EXPECT_TRUE(mod_register_activation_plugin(std::string(96, 'a'), nop));

    // The rows run in order and build on each other. The uncached row is refused, even under
    // another id, because 0x8F000000 and 0xAF000000 both reduce to physical 0x0F000000, which the
    // first row has taken. Moving a row can change its expected answer.
    struct Case {
        const char* what;
        bool (*call)();
        bool accepted;
    } cases[] = {
        {"guest function in the cached segment", [] { return mod_register_guest_function_plugin("reg.g", 0x8F000000, nop_entry); }, true},
        {"the same physical address through the uncached segment",
         [] { return mod_register_guest_function_plugin("reg.h", 0xAF000000, nop_entry); }, false},
        {"not word-aligned", [] { return mod_register_guest_function_plugin("reg.g", 0x8F000002, nop_entry); }, false},
        {"below the synthetic range", [] { return mod_register_guest_function_plugin("reg.g", 0x8EFFFFFC, nop_entry); }, false},
        {"memory hook on an ADDIU", [] { return mod_register_memory_address_plugin("reg.m", 0x80010000, kAddiu, same_address); }, false},
        {"memory hook on an LW", [] { return mod_register_memory_address_plugin("reg.m", 0x80010000, kLw, same_address); }, true},
        {"memory hook at 8 MiB", [] { return mod_register_memory_address_plugin("reg.m", 0x80800000, kLw, same_address); }, false},
        {"instruction hook where a memory hook is", [] { return mod_register_instruction_plugin("reg.m", 0x80010000, kLw, nop_instruction); }, false},
        {"instruction hook first", [] { return mod_register_instruction_plugin("reg.i", 0x80010000, kLw, nop_instruction); }, true},
        {"then a memory hook at the same place", [] { return mod_register_memory_address_plugin("reg.i", 0x80010000, kLw, same_address); }, true},
        {"entry hook", [] { return mod_register_function_entry_plugin("reg.e", 0x80012000, nop_entry); }, true},
        {"a filter at the same physical address", [] { return mod_register_function_filter_plugin("reg.e", 0xA0012000, [](CPUState*, uint32_t) { return 1; }); }, false},
        {"entry hook at address 0", [] { return mod_register_function_entry_plugin("reg.e", 0, nop_entry); }, false},
    };
    // Each lambda registers at the moment it is called here, not when the table is built, so the
    // registry's state grows row by row.
    for (const Case& c : cases) EXPECT_EQ(c.call(), c.accepted) << c.what;

    // A marker has no callback of its own. It makes the id known to mod_plugin_registered, yet the
    // id stays out of the list of registered ids, which comes back sorted.
    EXPECT_TRUE(mod_register_function_override_marker("reg.only-marker"));
    EXPECT_EQ(mod_plugin_registered("reg.only-marker"), 1);
    const std::vector<std::string> ids = mod_registered_plugin_ids();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "reg.only-marker"), 0);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    EXPECT_EQ(mod_plugin_registered("reg.unknown"), 0);
    mod_clear_plugins_for_tests();
}

class ModPluginAuditTest : public mods_test::ScratchDir {};

TEST_F(ModPluginAuditTest, ComparesDeclaredAndRegisteredIds) {
    mod_clear_plugins_for_tests();
    // Without a root folder there is nothing to read, and that is not an error.
    ModPluginAudit none = mod_audit_registered_plugins({});
    EXPECT_EQ(none.manifests, 0u);
    EXPECT_TRUE(none.errors.empty());

    // A root that does not exist becomes one error entry naming the path, and the audit still
    // returns a result.
    ModPluginAudit missing = mod_audit_registered_plugins({dir / "nowhere"});
    ASSERT_EQ(missing.errors.size(), 1u);
    EXPECT_EQ(missing.errors[0], (dir / "nowhere").string() + ": not a directory");

    // Manifests sit two levels below the root, in package/version/manifest.toml. This one declares
    // a single plug-in id, which is also registered below and so must not show up as undeclared.
    write_text(dir / "a/p/1.0.0/manifest.toml",
               "format_version = 5\nid = \"p\"\nversion = \"1.0.0\"\nname = \"P\"\n[[target]]\ngame_id = \"*\"\n"
               "[[feature]]\nid = \"f\"\nname = \"F\"\n[[plugin]]\nfeature = \"f\"\nid = \"audit.declared\"\n");
    // A key without a value is not valid TOML. The broken manifest must end up in errors, must not
    // be counted in manifests, and must not keep the good one beside it from being read.
    write_text(dir / "a/bad/1/manifest.toml", "format_version = \n");
    mod_register_activation_plugin("audit.declared", nop);
    // Registered but named by no manifest, so it is the one id expected in undeclared.
    mod_register_activation_plugin("audit.stray", nop);
    const ModPluginAudit a = mod_audit_registered_plugins({dir / "a"});
    EXPECT_EQ(a.manifests, 1u);
    EXPECT_EQ(a.declared, std::vector<std::string>{"audit.declared"});
    EXPECT_EQ(a.undeclared, std::vector<std::string>{"audit.stray"});
    ASSERT_EQ(a.errors.size(), 1u);
    // rfind with position 0 is a prefix test: the message must begin with the manifest's path,
    // while the parser's own wording after it is left open.
    EXPECT_EQ(a.errors[0].rfind((dir / "a/bad/1/manifest.toml").string() + ": ", 0), 0u) << a.errors[0];
    mod_clear_plugins_for_tests();
}

// A package folder carrying one of the built sample libraries as its plug-in `id`.
class ModPluginLibrary : public mods_test::ScratchDir {
protected:
    // The library is copied under the file name the loader derives from the id, not under its own
    // name, so any sample can play any plug-in. copy_file creates no parent folders, hence the
    // create_directories first, and it throws if the target exists, so each library and id pair
    // can be packaged once per scratch folder.
    fs::path package_with(const std::string& library, const std::string& id) {
        const fs::path folder = dir / library;
        fs::create_directories(folder / "plugins");
        fs::copy_file(plugin_library(library), mod_plugin_library_path(folder, id));
        return folder;
    }
};

TEST_F(ModPluginLibrary, RefusesALibraryItCannotUseAndSaysWhy) {
    ASSERT_TRUE(fs::exists(plugin_library("sample-probe"))) << "the sample plug-in is built with the project";
    // Each sample library has one defect, and the reason is the part of the message that must name
    // it. The message must contain the plug-in id as well.
    struct Case {
        const char* library;
        const char* id;
        const char* reason;
    } cases[] = {
        {"sample-probe-v99", "lib.v99", "was built for plug-in interface version 99; this build offers 1"},
        {"sample-probe-noreg", "lib.noreg", "does not export psx_plugin_register"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        const fs::path folder = package_with(c.library, c.id);
        const fs::path marker = dir / (std::string(c.id) + ".ran");
        // The sample library is told through the environment where to leave a file when its code
        // runs, which lets the test see whether a refused library was loaded at all.
        setenv("SAMPLE_PROBE_LOAD_MARKER", marker.c_str(), 1);
        std::string why;
        EXPECT_FALSE(mod_load_plugin_library(folder, c.id, why));
        // Removed at once so that libraries loaded later in this process leave no marker.
        unsetenv("SAMPLE_PROBE_LOAD_MARKER");
        // The missing export has to be found before any code of the library runs, so no marker may
        // exist. For the wrong interface version the test makes no claim about the marker.
        if (std::string(c.id) == "lib.noreg") {
            EXPECT_FALSE(fs::exists(marker)) << "loaded before its exports were checked";
        }
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_NE(why.find(c.id), std::string::npos) << why;
        EXPECT_EQ(mod_plugin_registered(c.id), 0);
        // The second attempt starts with a fresh string, so equal text means that the refusal and
        // its reason were given again, not that the old string was left untouched.
        std::string again;
        EXPECT_FALSE(mod_load_plugin_library(folder, c.id, again));
        EXPECT_EQ(again, why) << "a refusal is remembered";
    }
    std::string why;
    // This folder was not created, so the lookup fails on the file itself, before version or
    // exports can matter.
    EXPECT_FALSE(mod_load_plugin_library(dir / "empty", "lib.absent", why));
    EXPECT_NE(why.find("cannot be loaded: does not exist"), std::string::npos) << why;
}

TEST(ModPluginTables, FunctionReplacementsKeepOneRecordPerAddress) {
    psx_mod_clear_function_replacements();
    // The comma expression stores the result in v0 (register 2) and then returns 1, which means
    // the function was handled. The different values 7 and 8 tell which replacement ran.
    auto seven = [](CPUState* c, uint32_t) { return c->gpr[2] = 7, 1; };
    auto eight = [](CPUState* c, uint32_t) { return c->gpr[2] = 8, 1; };
    auto decline = [](CPUState*, uint32_t) { return 0; };
    // Address 0 and an address that is not word-aligned are refused and must leave no record; the
    // count of 2 further down confirms it.
    EXPECT_EQ(psx_mod_set_function_replacement(0, seven), 0);
    EXPECT_EQ(psx_mod_set_function_replacement(0x80010002, seven), 0);
    ASSERT_EQ(psx_mod_set_function_replacement(0x80010000, seven), 1);
    ASSERT_EQ(psx_mod_set_function_replacement(0x80020000, decline), 1);
    ASSERT_EQ(psx_mod_set_function_replacement(0xA0010000, eight), 1) << "same physical address: replaced";
    EXPECT_EQ(psx_mod_function_replacement_count(), 2);
    CPUState cpu{};
    // Register 31 is the return address. A replacement that handles the call must continue there,
    // as if the guest function had returned.
    cpu.gpr[31] = 0x80015550;
    EXPECT_EQ(psx_mod_try_function_replacement(&cpu, 0x80010000), 1);
    EXPECT_EQ(cpu.gpr[2], 8u);
    EXPECT_EQ(cpu.pc, 0x80015550u);
    // A recognisable value, so that a declined call which moved the program counter would be
    // noticed.
    cpu.pc = 0x1234;
    EXPECT_EQ(psx_mod_try_function_replacement(&cpu, 0x80020000), 0) << "a declining function lets the guest run";
    EXPECT_EQ(cpu.pc, 0x1234u);
    // A null function removes the record for that address; the call still answers 1.
    ASSERT_EQ(psx_mod_set_function_replacement(0x80010000, nullptr), 1);
    EXPECT_EQ(psx_mod_function_replacement_count(), 1);
    EXPECT_EQ(psx_mod_try_function_replacement(&cpu, 0x80010000), 0);
    // The record at 0x80020000 is still there, so these 63 additions bring the table to 64, its
    // capacity. The next new address is then refused.
    for (uint32_t i = 1; i < 64; i++) ASSERT_EQ(psx_mod_set_function_replacement(0x80100000 + 4 * i, seven), 1);
    EXPECT_EQ(psx_mod_set_function_replacement(0x80200000, seven), 0) << "the 65th";
    psx_mod_clear_function_replacements();
}

TEST(ModHostInterface, CountersKeepTheirOwnNamesAndCommandsTheirLimit) {
    // A counter name built in a temporary: the table must not keep the caller's pointer.
    const char* names[128];
    uint64_t values[128];
    // With no arrays and a capacity of 0 the snapshot just returns the number of counters. Other
    // tests of this process may have added some, so the new counter is expected at index before,
    // not at 0.
    const int before = psx_mod_counters_snapshot(nullptr, nullptr, nullptr, 0, nullptr);
    {
        std::string temp = "test.counter.temp";
        psx_mod_counter_add(temp.c_str(), 2);
        psx_mod_counter_add("test.counter.temp", 3);
        // Overwrites the characters in place without changing the length. A table that had kept
        // the pointer would then hold a changed name, and the second addition of 3 would not have
        // joined the first 2 to give 5.
        temp.assign(temp.size(), 'x');
    }
    ASSERT_EQ(psx_mod_counters_snapshot(names, values, nullptr, 128, nullptr), before + 1);
    EXPECT_STREQ(names[before], "test.counter.temp");
    EXPECT_EQ(values[before], 5u);
    // There are before + 1 counters now, and the loop adds the 127 - before that are missing,
    // which fills the table to 128. It stays full for the tests that follow in this process.
    for (int i = before + 1; i < 128; i++) psx_mod_counter_add(("test.fill." + std::to_string(i)).c_str(), 1);
    uint64_t overflow_before = 0, overflow = 0;
    // The overflow sum may already hold amounts from earlier tests, so the check compares the
    // difference and not the total.
    psx_mod_counters_snapshot(nullptr, nullptr, nullptr, 0, &overflow_before);
    psx_mod_counter_add("test.counter.129th", 4);
    // The return value is the number of counters in the table, 128, even though the capacity
    // passed is 10. A caller must limit its own loop to the smaller of the two. The 4 that found
    // no slot went into the overflow sum.
    EXPECT_EQ(psx_mod_counters_snapshot(names, values, nullptr, 10, &overflow), 128);
    EXPECT_EQ(overflow, overflow_before + 4);

    // Returns 5 whatever snprintf answers, so the tests can see that psx_mod_run_command hands the
    // command's own result through.
    auto echo = [](const char* arg, char* reply, uint32_t size) { return std::snprintf(reply, size, "%s!", arg), 5; };
    // Sixteen commands fill the table. After that a new name is refused, while a name already
    // present can still be registered again.
    for (int i = 0; i < 16; i++) psx_mod_register_command(("test.cmd." + std::to_string(i)).c_str(), echo);
    EXPECT_EQ(psx_mod_register_command("test.cmd.17th", echo), 0);
    EXPECT_EQ(psx_mod_register_command("test.cmd.3", echo), 1) << "an existing name is replaced";
    EXPECT_EQ(psx_mod_register_command(std::string(64, 'c').c_str(), echo), 0);
    char reply[8];
    // A reply buffer of one byte has room for the NUL alone: the text is cut to nothing, but the
    // command ran and its result 5 still comes back.
    EXPECT_EQ(psx_mod_run_command("test.cmd.3", "hello", reply, 1), 5);
    EXPECT_STREQ(reply, "");
    EXPECT_EQ(psx_mod_run_command("test.cmd.3", "hi", reply, sizeof reply), 5);
    EXPECT_STREQ(reply, "hi!");
    EXPECT_EQ(psx_mod_run_command("test.cmd.none", "hi", reply, sizeof reply), -1);
}

// The hook lambdas capture nothing, so they log through this global. The test clears it between
// activation and dispatch to check the two orders separately.
std::vector<std::string> g_calls;

TEST_F(ModPluginPlan, EntryHooksRunInPlanOrderAndTheFirstToEndTheFunctionWins) {
    g_calls.clear();
    mod_register_activation_plugin("p.first", [] {
        g_calls.push_back("activate first");
        // The entry hooks are registered from inside the activation callbacks, so they exist only
        // for plug-ins that the plan activates. The filter returns 0, which lets the next hook at
        // this address run.
        mod_register_function_filter_plugin("p.first", 0x80011000, [](CPUState*, uint32_t) {
            g_calls.push_back("filter first");
            return 0;
        });
    });
    mod_register_activation_plugin("p.second", [] {
        g_calls.push_back("activate second");
        mod_register_function_entry_plugin("p.second", 0x80011000, [](CPUState* c, uint32_t) {
            g_calls.push_back("observe second");
            // An observer has no return value, so it ends the guest function through this call,
            // which works only while a hook is running.
            psx_mod_finish_function(c);
        });
    });
    // Registered like the others but not named in the plan, so its callback must not appear in the
    // log.
    mod_register_activation_plugin("p.unplanned", [] { g_calls.push_back("activate unplanned"); });
    ASSERT_NO_FATAL_FAILURE(commit({{"one", "p.first"}, {"two", "p.second"}}));
    EXPECT_EQ(g_calls, (std::vector<std::string>{"activate first", "activate second"}));
    EXPECT_EQ(g_psx_mod_function_entry_hooks, 2u);

    g_calls.clear();
    CPUState cpu{};
    cpu.gpr[31] = 0x80018888;
    // Entered through the uncached alias 0xA0011000 although the hooks were registered at
    // 0x80011000: the match is by physical address. The answer 1 means the guest function was
    // ended, and the program counter moves to the return address.
    EXPECT_EQ(psx_mod_function_entry(&cpu, 0xA0011000), 1);
    EXPECT_EQ(cpu.pc, 0x80018888u);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"filter first", "observe second"}));
    // One word further on there is no hook, so the guest runs on.
    EXPECT_EQ(psx_mod_function_entry(&cpu, 0x80011004), 0);
    EXPECT_EQ(psx_mod_function_entry_active(), 0);
    EXPECT_EQ(psx_mod_finish_function(&cpu), 0) << "outside a hook there is nothing to finish";
}

// The game's netplay hooks are process-wide and the switch is read once, so each value runs in a
// child: without a session only "1" lets the game's observer and filter run and end the function.
int game_hooks_child(const char* value, bool runs) {
    // The variable must be set before the first call into the hook code, since the switch is read
    // once per process.
    if (value) ::setenv("PSX_GAME_FILTER_OFFLINE_PROBE", value, 1);
    else ::unsetenv("PSX_GAME_FILTER_OFFLINE_PROBE");
    static int observed, filtered;
    auto observe = [](CPUState*, uint32_t) { ++observed; };
    auto filter = [](CPUState*, uint32_t) {
        ++filtered;
        return 1;
    };
    // The chain stops at the first wrong answer. Address 0 and a null filter are refused; one
    // observer and one filter stay, because 0xA0011000 and 0x80011000 are the same physical
    // address and the repeated filter is accepted without a second record.
    bool ok = psx_game_register_netplay_function_entry(0, observe) == 0 &&
              psx_game_register_netplay_function_filter(0x80011000, nullptr) == 0 &&
              psx_game_register_netplay_function_entry(0x80011000, observe) == 1 &&
              psx_game_register_netplay_function_filter(0xA0011000, filter) == 1 &&
              psx_game_register_netplay_function_filter(0x80011000, filter) == 1 &&  // the same: kept once
              g_psx_mod_function_entry_hooks == 2;
    CPUState cpu{};
    cpu.pc = 0x80011000;
    cpu.gpr[31] = 0x80018888;
    // One number serves all three expectations: the answer of the entry call, the observer's runs
    // and the filter's runs are all 1 with the switch on and all 0 with it off. In the second case
    // the program counter must stay at the function's entry.
    const int n = runs ? 1 : 0;
    ok = ok && psx_mod_function_entry(&cpu, 0x80011000) == n && cpu.pc == (runs ? 0x80018888u : 0x80011000u) &&
         observed == n && filtered == n;
    ok = ok && psx_mod_function_entry(&cpu, 0x80011004) == 0 && filtered == n;
    return ok ? 0 : 1;
}

TEST(ModGameNetplayHooks, OfflineTheyRunOnlyWithTheProbeSwitchExactlyOne) {
    // A fresh process for each child: one forked from here would inherit a switch already read.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The values 10 and true show that the whole text is compared: neither a leading 1 nor a word
    // that means yes turns the hooks on.
    struct Case {
        const char* value;  // null: unset
        bool runs;
    } cases[] = {{"1", true}, {"10", false}, {"true", false}, {nullptr, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        // The child reports through its exit status, 0 when every check in it held, because
        // counters changed in the child process are not visible here.
        EXPECT_EXIT(std::exit(game_hooks_child(c.value, c.runs)), testing::ExitedWithCode(0), "");
    }
}

// A state is never captured inside a plug-in's function-entry callback: the interrupt checks see
// the callback through their hook table, a save asked for meanwhile waits with the reason shown,
// and interrupt delivery can carry the callback's context across a guest handler.
TEST_F(ModPluginPlan, NoStateIsCapturedWhileAFunctionEntryCallbackRuns) {
    static int active, safe;
    static std::string status;
    static PsxModEntryContext inside;
    // The value -1 marks a callback that did not run, so a hook which is silently skipped fails
    // the checks below instead of passing with a stale 0.
    active = safe = -1, status.clear();
    mod_register_activation_plugin("p.entry", [] {
        mod_register_function_entry_plugin("p.entry", 0x80011000, [](CPUState* c, uint32_t pc) {
            active = irq_service_hooks_get()->mod_entry_active();
            safe = psx_irq_resume_context_snapshot_safe_at(pc);
            // This is where a waiting save would be taken. The status is read right after it,
            // still inside the callback, because the wait reason describes this moment.
            savestate_poll(c, pc);
            char text[512];
            if (savestate_status_json(text, sizeof text)) status = text;
            // Keeps the context of a running callback, so that it can be put back after the
            // callback has ended.
            irq_service_hooks_get()->mod_entry_save(&inside);
        });
    });
    ASSERT_NO_FATAL_FAILURE(commit({{"entry", "p.entry"}}));
    savestate_configure((dir / "states").string().c_str(), 0, 0x80010000, "bios_test", 0);
    // The request is made before the function entry, so it is already pending when the callback
    // polls.
    ASSERT_TRUE(savestate_request_save(1));
    CPUState cpu{};
    cpu.gpr[31] = 0x80018888;
    psx_mod_function_entry(&cpu, 0x80011000);
    // The save was held back and is still waiting; dropping it keeps a later poll from carrying it
    // out.
    cancel_pending_states();
    EXPECT_EQ(active, 1);
    EXPECT_EQ(safe, 0);
    EXPECT_NE(status.find("\"wait\":\"mod_callback\""), std::string::npos) << status;
    EXPECT_EQ(irq_service_hooks_get()->mod_entry_active(), 0);
    irq_service_hooks_get()->mod_entry_restore(&inside);
    EXPECT_EQ(psx_mod_function_entry_active(), 1) << "a handler's long jump back restores the callback's context";
    // An empty context stands for no callback running. Restoring it also undoes the line above,
    // which would otherwise leave the callback marked as active.
    const PsxModEntryContext none{};
    irq_service_hooks_get()->mod_entry_restore(&none);
    EXPECT_EQ(psx_mod_function_entry_active(), 0) << "the scheduler's escape leaves no callback running";
    // Takes the hook table out so that the tests after this one do not reach it.
    irq_service_set_hooks(nullptr);
}

TEST_F(ModPluginPlan, LiveOptionsStayOnlyWhenAPluginTakesThem) {
    // The answer the callback gives: 1 takes the new value, 0 refuses it. The test switches it
    // between calls.
    static int accept;
    static std::string seen;
    accept = 0, seen.clear();
    mod_register_activation_plugin("p.live", nop);
    psx_mod_register_option_changed_plugin("p.live", [](const char*, const char* value) {
        char now[4];
        // Reads the option while the change is still undecided. The lookup already shows the new
        // value here, so a refusal has to bring the earlier one back.
        seen = psx_mod_current_option_value("level", now, sizeof now) ? now : "";
        seen += std::string("/") + value;
        return accept;
    });
    mod_register_activation_plugin("p.fixed", nop);
    ASSERT_NO_FATAL_FAILURE(commit({{"live", "p.live"}, {"fixed", "p.fixed"}}));
    char out[2];
    EXPECT_EQ(psx_mod_option_value("pkg", "live", "level", out, 2), 1) << "one character and its NUL fit";
    EXPECT_STREQ(out, "2");
    // The value needs two bytes. With one byte the call answers 0 and leaves an empty string, not
    // a cut value.
    EXPECT_EQ(psx_mod_option_value("pkg", "live", "level", out, 1), 0);
    EXPECT_STREQ(out, "");

    // The feature has a plug-in, but that plug-in registered no callback for option changes, so
    // its options cannot change while the game runs.
    EXPECT_EQ(psx_mod_option_live_capable("pkg", "fixed"), 0);
    EXPECT_EQ(psx_mod_set_option_live("pkg", "fixed", "level", "5"), 0);
    EXPECT_EQ(psx_mod_option_value("pkg", "fixed", "level", out, 2), 1);
    EXPECT_STREQ(out, "2") << "no override without a plug-in that takes it";

    accept = 1;
    EXPECT_EQ(psx_mod_set_option_live("pkg", "live", "level", "6"), 1);
    EXPECT_EQ(seen, "6/6") << "the callback reads the new value in its own feature's context";
    accept = 0;
    // The callback refuses 7, so the option must return to 6, the last accepted override, and not
    // to the plan's value 2.
    EXPECT_EQ(psx_mod_set_option_live("pkg", "live", "level", "7"), 0);
    EXPECT_EQ(psx_mod_option_value("pkg", "live", "level", out, 2), 1);
    EXPECT_STREQ(out, "6") << "a refused change leaves the earlier override";
}

// An instruction hook runs before the instruction it names, only while the word there is still the
// one it was registered for; a memory hook's misaligned answer is counted and ignored.
TEST_F(ModPluginPlan, InstructionAndMemoryHooksMatchTheWordAtThePc) {
    static int looks;
    looks = 0;
    mod_register_activation_plugin("p.ins", [] {
        mod_register_instruction_plugin("p.ins", 0x80010000, kLw, [](CPUState* c, uint32_t) {
            ++looks;
            // Register 0 is hardwired to zero on this processor, so whatever a hook writes there
            // must be gone once the dispatch returns.
            c->gpr[0] = 5;
        });
        mod_register_memory_address_plugin("p.ins", 0x80010000, kLw, [](const CPUState*, uint32_t, uint32_t, uint32_t a) {
            return a + 0x100;
        });
    });
    // An odd offset can never give a word-aligned address, so this second hook provides the bad
    // answer for the LW.
    mod_register_activation_plugin("p.ins2", [] {
        mod_register_memory_address_plugin("p.ins2", 0x80010000, kLw, [](const CPUState*, uint32_t, uint32_t, uint32_t a) {
            return a + 1;
        });
    });
    memory_init_with_image(nullptr, 0);
    ASSERT_NO_FATAL_FAILURE(commit({{"ins", "p.ins"}, {"ins2", "p.ins2"}}));
    // One instruction hook and two memory hooks: both kinds count in the same total.
    ASSERT_EQ(g_psx_mod_instruction_hooks, 3u);
    CPUState cpu{};
    // Hooks are matched against the word in guest memory, so the instruction has to be there
    // before the dispatch is called.
    psx_host_write_word(0x80010000, kLw);
    psx_mod_instruction(&cpu, 0x80010000, kLw);
    EXPECT_EQ(looks, 1);
    EXPECT_EQ(cpu.gpr[0], 0u) << "r0 stays zero";
    const char* names[128];
    uint64_t values[128];
    // The counter, or the overflow sum once other tests of this process filled the table.
    auto bad_alignment = [&] {
        uint64_t overflow = 0;
        const int n = psx_mod_counters_snapshot(names, values, nullptr, 128, &overflow);
        // The snapshot returns the size of the table, which is not necessarily the number of
        // entries copied, so the loop is bounded by the arrays as well.
        for (int i = 0; i < n && i < 128; i++)
            if (std::strcmp(names[i], "mod.memory_address.bad_alignment") == 0) return values[i] + overflow;
        return overflow;
    };
    const uint64_t bad = bad_alignment();
    // The first hook moves 0x80020000 to 0x80020100. The second hook's answer is odd, so it is
    // dropped, the first result stands and the counter rises by one.
    EXPECT_EQ(psx_mod_memory_address(&cpu, 0x80010000, kLw, 0x80020000), 0x80020100u);
    EXPECT_EQ(bad_alignment(), bad + 1);
    // The calls below still pass the old LW word, but memory now holds the ADDIU. That no hook
    // runs shows that memory decides, not the argument.
    psx_host_write_word(0x80010000, kAddiu);
    psx_mod_instruction(&cpu, 0x80010000, kLw);
    EXPECT_EQ(looks, 1) << "the code there was replaced";
    EXPECT_EQ(psx_mod_memory_address(&cpu, 0x80010000, kLw, 0x80020000), 0x80020000u);
}

// The sample plug-in, loaded from the package's plugins folder, takes over the function its
// option names, follows a live change of its value and keeps its call count in the chunk.
TEST_F(ModPluginPlan, TheSamplePluginOfAPackageTakesOverAFunctionAndKeepsItsState) {
    const fs::path folder = dir / "mods/installed/sample-probe/1.0.0";
    fs::create_directories(folder / "plugins");
    fs::copy_file(plugin_library("sample-probe"), mod_plugin_library_path(folder, "sample-probe"));
    // The default of the function option, 2147553280, is 0x80011000 in decimal, the address that
    // the call helper below enters. The maximum allows any 32-bit address.
    const std::string options =
        "[[option]]\nfeature = \"probe\"\nid = \"value\"\nlabel = \"V\"\ntype = \"integer\"\nmin = 1\nmax = 9\ndefault = 3\n"
        "[[option]]\nfeature = \"probe\"\nid = \"function\"\nlabel = \"F\"\ntype = \"integer\"\nmin = 0\nmax = 4294967295\n"
        "default = 2147553280\n";
    std::string m = "format_version = 5\nid = \"sample-probe\"\nversion = \"1.0.0\"\nname = \"P\"\n[[target]]\ngame_id = \"GAME\"\n"
                    "[[feature]]\nid = \"probe\"\nname = \"F\"\ndefault_enabled = true\n" +
                    options + "[[plugin]]\nfeature = \"probe\"\nid = \"sample-probe\"\n";
    write_text(folder / "manifest.toml", m);
    std::string error;
    // The order matters: initialize reads the installed packages, commit turns them into the plan,
    // and the activation then runs the plug-ins of that plan.
    ASSERT_TRUE(mod_runtime_initialize((dir / "mods").string(), "GAME", 0, "", error)) << error;
    ASSERT_TRUE(mod_runtime_commit("", error, true)) << error;
    ASSERT_EQ(mod_runtime_plan().plugins.size(), 1u);
    mod_runtime_activate_plugins();

    CPUState cpu{};
    auto call = [&] {
        // Clears v0 first, so that a result left from the previous call cannot pass for a new one.
        // If the function is not replaced, the helper gives 0.
        cpu.gpr[2] = 0;
        return psx_mod_try_function_replacement(&cpu, 0x80011000) ? cpu.gpr[2] : 0u;
    };
    // The results are the option value times 1000 plus the number of calls: 3 * 1000 + 1, then 3 *
    // 1000 + 2.
    EXPECT_EQ(call(), 3001u);
    EXPECT_EQ(call(), 3002u);
    uint8_t* chunk = nullptr;
    uint32_t size = 0;
    // The chunk is taken after two calls, so it holds a call count of 2.
    ASSERT_EQ(psx_mod_snapshot_capture(&chunk, &size), 1);
    ASSERT_NE(chunk, nullptr);
    EXPECT_NE(psx_mod_snapshot_layout_cookie(), 0u);
    // The change reaches the running plug-in without a new activation: the next result is 5 * 1000
    // + 3, with the count carried on.
    EXPECT_EQ(psx_mod_set_option_live("sample-probe", "probe", "value", "5"), 1);
    EXPECT_EQ(call(), 5003u);
    EXPECT_EQ(psx_mod_snapshot_validate(chunk, size), 1);
    // Sets the count back to 2, so the next call is the third again and gives 5003 and not 5004.
    // The option value is still 5, so reading the chunk did not undo the live change.
    psx_mod_snapshot_read(chunk, size);
    EXPECT_EQ(call(), 5003u) << "the call count came back from the chunk";
    // The caller owns the captured chunk and releases it with free.
    std::free(chunk);
}

}  // namespace

namespace {

// One provider's part of a chunk, in the form that chunk_of writes out.
struct ChunkRecord {
    uint32_t version;
    std::string id;
    std::vector<uint8_t> payload;
};

// Writes a chunk by hand, apart from the code under test. It neither sorts nor checks the records,
// so the tests can also build chunks that must be refused.
std::vector<uint8_t> chunk_of(const std::vector<ChunkRecord>& records) {
    std::vector<uint8_t> out;
    auto put = [&](uint32_t v) {
        // Lowest byte first, whatever the byte order of the host: 0x504E534D becomes the bytes 4D
        // 53 4E 50.
        for (int i = 0; i < 4; i++) out.push_back(uint8_t(v >> (8 * i)));
    };
    // The header is four words, the third being the number of records. Each record is three words,
    // then the id without a NUL, then the payload, with no padding. One record with the id pkg and
    // two payload bytes takes 16 + 12 + 3 + 2 = 33 bytes.
    put(0x504E534D);
    put(1);
    put(uint32_t(records.size()));
    put(0);
    for (const ChunkRecord& r : records) {
        put(r.version);
        put(uint32_t(r.id.size()));
        put(uint32_t(r.payload.size()));
        out.insert(out.end(), r.id.begin(), r.id.end());
        out.insert(out.end(), r.payload.begin(), r.payload.end());
    }
    return out;
}

// The payload size the provider reports. It has to stay 2 for a chunk that should pass, since the
// provider's validate accepts no other length.
uint32_t g_size = 2;
DarEruSnapshotProvider provider(uint32_t version) {
    // The callbacks in order: report the size, fill the buffer with 0xAB, accept a payload of
    // exactly two bytes, and read it back without doing anything. The fixed fill byte makes the
    // captured payload predictable.
    return {version, [] { return g_size; }, [](uint8_t* d, uint32_t n) { return std::memset(d, 0xAB, n), 1; },
            [](const uint8_t*, uint32_t n) { return n == 2 ? 1 : 0; }, [](const uint8_t*, uint32_t) {}, nullptr};
}

// Providers of the plan's packages "pkg" and "pkh"; "zzz" belongs to no package of the plan.
class ModSnapshotChunk : public mods_test::ModPluginPlan {
protected:
    void SetUp() override {
        ModPluginPlan::SetUp();
        // Providers and guards outlive a test. Without this, an id used by an earlier test would
        // be refused as already registered.
        mod_snapshot_clear_for_tests();
        mod_register_activation_plugin("p.snap", nop);
        ASSERT_NO_FATAL_FAILURE(commit({{"snap", "p.snap"}}));
        g_size = 2;
    }
};

TEST_F(ModSnapshotChunk, WithoutActiveProvidersNothingIsStored) {
    const DarEruSnapshotProvider p = provider(1);
    ASSERT_EQ(psx_mod_register_snapshot_provider("zzz", &p), 1);
    // Values that are clearly wrong, so the test sees that the capture writes both outputs even
    // when it has nothing to store. That case counts as success, with a null chunk and size 0.
    uint8_t* chunk = reinterpret_cast<uint8_t*>(1);
    uint32_t size = 9;
    EXPECT_EQ(psx_mod_snapshot_capture(&chunk, &size), 1);
    EXPECT_EQ(chunk, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(psx_mod_snapshot_layout_cookie(), 0u);
}

TEST_F(ModSnapshotChunk, RegistrationTakesOnlyValidIds) {
    const DarEruSnapshotProvider p = provider(1);
    // The limit is the same as for plug-in ids: 96 characters pass, 97 do not.
    EXPECT_EQ(psx_mod_register_snapshot_provider(std::string(96, 'a').c_str(), &p), 1);
    for (const std::string& bad : {std::string(97, 'b'), std::string(".x"), std::string("x."), std::string("Pkg")})
        EXPECT_EQ(psx_mod_register_snapshot_provider(bad.c_str(), &p), 0) << bad;
    EXPECT_EQ(psx_mod_register_snapshot_provider(std::string(96, 'a').c_str(), &p), 0) << "already registered";
    // A copy that differs from the accepted provider in one missing callback, so the refusal can
    // come only from that.
    DarEruSnapshotProvider no_read = p;
    no_read.read = nullptr;
    EXPECT_EQ(psx_mod_register_snapshot_provider("pkg", &no_read), 0);
    EXPECT_EQ(psx_mod_register_snapshot_guard("g1", nullptr, 1, nullptr), 0) << "a layout version needs its validate";
}

TEST_F(ModSnapshotChunk, OnlyAWellFormedChunkForTheActiveProvidersIsAccepted) {
    const DarEruSnapshotProvider p = provider(3);
    ASSERT_EQ(psx_mod_register_snapshot_provider("pkg", &p), 1);
    ASSERT_EQ(psx_mod_register_snapshot_provider("zzz", &p), 1);
    // A legacy guard: its record may be present in a chunk or absent, as the first two rows below
    // show, while the record of an active provider must be there.
    ASSERT_EQ(psx_mod_register_snapshot_guard("old", nullptr, 2, [](const uint8_t*, uint32_t) { return 1; }), 1);
    const std::vector<uint8_t> two = {1, 2};
    // The rows are variations of the first one. Records must be in ascending order of id, so old
    // comes before pkg, and the same two records the other way round are refused.
    struct Case {
        const char* what;
        std::vector<uint8_t> chunk;
        int accepted;
    } cases[] = {
        {"the active provider", chunk_of({{3, "pkg", two}}), 1},
        {"with a legacy guard's record", chunk_of({{2, "old", {9}}, {3, "pkg", two}}), 1},
        {"records in descending order", chunk_of({{3, "pkg", two}, {2, "old", {9}}}), 0},
        {"an id twice", chunk_of({{3, "pkg", two}, {3, "pkg", two}}), 0},
        {"a provider whose package is not in the plan", chunk_of({{3, "pkg", two}, {3, "zzz", two}}), 0},
        {"no record of the active provider", chunk_of({{2, "old", {9}}}), 0},
        {"another layout version", chunk_of({{4, "pkg", two}}), 0},
        {"a payload its provider refuses", chunk_of({{3, "pkg", {1}}}), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(psx_mod_snapshot_validate(c.chunk.data(), uint32_t(c.chunk.size())), c.accepted) << c.what;
    // The same chunk that passed above plus one byte: the records must use up the size exactly.
    std::vector<uint8_t> trailing = chunk_of({{3, "pkg", two}});
    trailing.push_back(0);
    EXPECT_EQ(psx_mod_snapshot_validate(trailing.data(), uint32_t(trailing.size())), 0) << "a byte after the last record";

    uint8_t* chunk = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(psx_mod_snapshot_capture(&chunk, &size), 1);
    // Only the active provider is written: zzz has no package in the plan and the guard adds no
    // record. Comparing with the hand-made bytes also pins the layout that the capture produces.
    EXPECT_EQ(std::vector<uint8_t>(chunk, chunk + size), chunk_of({{3, "pkg", {0xAB, 0xAB}}}));
    std::free(chunk);
}

TEST_F(ModSnapshotChunk, APayloadThatChangesSizeFailsTheCapture) {
    static int asked = 0;
    DarEruSnapshotProvider p = provider(1);
    // Answers 2 the first time and 3 afterwards. A capture that trusted the first answer would
    // write a record whose length no longer fits the payload, so it has to fail and hand out no
    // chunk.
    p.size = [] { return uint32_t(++asked == 1 ? 2 : 3); };
    ASSERT_EQ(psx_mod_register_snapshot_provider("pkg", &p), 1);
    uint8_t* chunk = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(psx_mod_snapshot_capture(&chunk, &size), 0);
    EXPECT_EQ(chunk, nullptr);
}

TEST_F(ModSnapshotChunk, ACookieWithAnyChoiceOfLegacyGuardsMatches) {
    const DarEruSnapshotProvider p = provider(1);
    ASSERT_EQ(psx_mod_register_snapshot_provider("pkg", &p), 1);
    auto ok = [](const uint8_t*, uint32_t) { return 1; };
    // Two guards, each of which may or may not have been part of the saved state, give four
    // cookies that must match: neither, the first, the second, or both.
    ASSERT_EQ(psx_mod_register_snapshot_guard("g1", nullptr, 1, ok), 1);
    ASSERT_EQ(psx_mod_register_snapshot_guard("g2", nullptr, 1, ok), 1);
    const uint32_t now = psx_mod_snapshot_layout_cookie();
    EXPECT_NE(now, 0u);
    // The cookie of a state that held "pkg" and the second guard's provider, computed by hand.
    uint32_t h = 0x811C9DC5u;
    // Ids go in ascending order, as in the chunk. For each one the hash takes the characters, a
    // zero byte that ends the id, and the layout version 1 as four bytes, lowest first. This is
    // 32-bit FNV-1a, where the xor comes before the multiplication.
    for (const char* id : {"g2", "pkg"}) {
        for (const char* c = id; *c; c++) h = (h ^ uint8_t(*c)) * 16777619u;
        h = (h ^ 0) * 16777619u;
        for (int i = 0; i < 4; i++) h = (h ^ uint8_t(i == 0 ? 1 : 0)) * 16777619u;
    }
    EXPECT_EQ(psx_mod_snapshot_layout_cookie_matches(h), 1);
    EXPECT_EQ(psx_mod_snapshot_layout_cookie_matches(now), 1);
    // One flipped bit gives a cookie that belongs to no choice of guards.
    EXPECT_EQ(psx_mod_snapshot_layout_cookie_matches(now ^ 1), 0);
}

}  // namespace

namespace {

// Both report the call as handled; the different values in v0 would show which of the two ran.
int handled(CPUState* c) { return c->gpr[2] = 0x55, 1; }
int other_handled(CPUState* c) { return c->gpr[2] = 0x66, 1; }

// Restores an empty override table around each case.
class ModFunctionOverrides : public mods_test::ModPluginPlan {
protected:
    void SetUp() override {
        ModPluginPlan::SetUp();
        // The base fixture is set up first and torn down last, so the table is emptied while the
        // fixture still exists, in both directions.
        empty_table();
        // Overrides with guard words compare them with guest memory, so that memory must exist
        // before a lookup.
        memory_init_with_image(nullptr, 0);
    }
    void TearDown() override {
        empty_table();
        ModPluginPlan::TearDown();
    }
    static void empty_table() {
        // Plain overrides stay for the process; the test table is emptied through the package flag
        // by re-adding nothing: walk and fail if a plain one is left from another test.
        func_override_reset_package_armed();
    }
};

TEST_F(ModFunctionOverrides, AddCodesGuardsAndPackageReset) {
    // The checks below address records by index and count up to the limit of 128, so a leftover
    // record has to stop the test here.
    ASSERT_EQ(func_override_count(), 0);
    const uint32_t guard[1] = {0x27BDFFE0};
    // The codes seen in this test are 0 for added, 1 for a full table, 2 for a bad argument and 3
    // for an address that is already taken.
    EXPECT_EQ(func_override_add_package("zero", 0x80000000, handled, nullptr, 0, 0), 2) << "physical address 0";
    EXPECT_EQ(func_override_add_package("bad", 0x80030000, handled, nullptr, 1, 0), 2) << "a guard count without words";
    EXPECT_EQ(func_override_add_package("bad", 0x80030000, handled, nullptr, 0, -2), 2);
    ASSERT_EQ(func_override_add_package("a", 0x80030000, handled, guard, 1, 0), 0);
    EXPECT_EQ(func_override_add_package("dup", 0xA0030000, other_handled, nullptr, 0, 0), 3) << "same physical address";
    ASSERT_EQ(func_override_add_package("b", 0x80031000, other_handled, nullptr, 0, 0), 0);

    CPUState cpu{};
    // Memory now differs from the guard word, so the override must stand back and let the guest
    // run. The attempt is counted as a miss and not as a call.
    psx_host_write_word(0x80030000, 0);
    EXPECT_EQ(func_override_lookup(&cpu, 0x00030000), 0) << "the guard word no longer matches";
    uint64_t calls = 9, misses = 0;
    ASSERT_EQ(func_override_get_ex(0, nullptr, 0, nullptr, &calls, &misses, nullptr, nullptr), 1);
    EXPECT_EQ(calls, 0u);
    EXPECT_EQ(misses, 1u);
    psx_host_write_word(0x80030000, guard[0]);
    EXPECT_EQ(func_override_lookup(&cpu, 0x00030000), 1);
    EXPECT_EQ(cpu.gpr[2], 0x55u);
    // The short form answers the same record; a small name buffer still ends in a NUL.
    char name[2] = {'x', 'x'};
    uint32_t address = 0;
    ASSERT_EQ(func_override_get(0, name, sizeof name, &address, &calls), 1);
    EXPECT_STREQ(name, "a");
    EXPECT_EQ(address, 0x00030000u) << "the table keeps physical addresses";
    EXPECT_EQ(calls, 1u);
    EXPECT_EQ(func_override_get(2, name, sizeof name, &address, &calls), 0) << "only two records";
    EXPECT_EQ(func_override_get(-1, nullptr, 0, nullptr, nullptr), 0);
    // With the two records from above these 126 make 128, the capacity. They all share one name,
    // which is allowed: what must be unique is the address.
    for (int i = 2; i < 128; i++) ASSERT_EQ(func_override_add_package("f", 0x80100000 + 4 * i, handled, nullptr, 0, 0), 0);
    EXPECT_EQ(func_override_add_package("129th", 0x80200000, handled, nullptr, 0, 0), 1);
    // The reset returns how many records it removed. With the table empty, the interpreter's hook
    // is gone too.
    EXPECT_EQ(func_override_reset_package_armed(), 128);
    EXPECT_EQ(func_override_count(), 0);
    EXPECT_EQ(interp_func_override_hook(), nullptr);
}

// A plug-in's function replacement calls the guest function it replaces through the override
// calls; outside any replacement or override those calls refuse without touching the guest. The
// dispatch stand-in enters the replacement table as the interpreter does at a function entry.
TEST_F(ModFunctionOverrides, AReplacementRunsTheOriginalAndTheCallsRefuseOutsideOne) {
    static std::vector<uint32_t> dispatched;
    static int active_inside, original_answer;
    dispatched.clear();
    active_inside = original_answer = -1;
    // The dispatch hook is global, so the one in place is kept and put back at the end of the
    // test.
    const auto saved_hook = psx_bios_dispatch_call_hook();
    psx_bios_set_dispatch_call_hook([](CPUState* c, uint32_t target, uint32_t ra) {
        dispatched.push_back(target);
        // While the replacement runs its original, this attempt has to decline, otherwise the
        // replacement would enter itself without end. The code below then plays the guest
        // function.
        if (psx_mod_try_function_replacement(c, target)) return;
        c->gpr[2] = target == 0x80050000u ? 7u : 9u;  // the guest's own functions
        c->pc = ra;
    });
    ASSERT_EQ(psx_mod_set_function_replacement(0x80050000u, [](CPUState* c, uint32_t) {
                  active_inside = func_override_active();
                  // The original leaves 7 in v0. It is saved before the next guest call, which
                  // overwrites the register with 9, and the two are combined to 7 * 100 + 9 = 709.
                  func_override_call_original(c);
                  original_answer = int(c->gpr[2]);
                  func_override_guest_call(c, 0x80060000u, 0x80050010u);
                  c->gpr[2] = uint32_t(original_answer) * 100u + c->gpr[2];
                  return 1;
              }),
              1);

    CPUState cpu{};
    cpu.gpr[31] = 0x80010008u;
    EXPECT_EQ(func_override_active(), 0);
    // The refusals come first, while nothing is active; a null CPU pointer is accepted as well and
    // does nothing.
    func_override_call_original(&cpu);
    func_override_guest_call(&cpu, 0x80060000u, 0x80010008u);
    func_override_call_original(nullptr);
    EXPECT_TRUE(dispatched.empty()) << "outside a replacement neither call reaches the guest";

    ASSERT_EQ(psx_mod_try_function_replacement(&cpu, 0x80050000u), 1);
    EXPECT_EQ(active_inside, 1);
    EXPECT_EQ(original_answer, 7) << "the guest's own function ran";
    EXPECT_EQ(cpu.gpr[2], 709u);
    EXPECT_EQ(cpu.gpr[31], 0x80010008u) << "the return address survives both calls";
    EXPECT_EQ(dispatched, (std::vector<uint32_t>{0x80050000u, 0x80060000u}));
    EXPECT_EQ(func_override_active(), 0);
    // The bypass was for that one call: the next entry is replaced again.
    dispatched.clear();
    // Two dispatches again, the original and the extra call, mean the replacement itself ran a
    // second time.
    ASSERT_EQ(psx_mod_try_function_replacement(&cpu, 0x80050000u), 1);
    EXPECT_EQ(dispatched.size(), 2u);

    // Replacements are not part of the override table that the fixture empties, so this one is
    // removed by hand.
    ASSERT_EQ(psx_mod_set_function_replacement(0x80050000u, nullptr), 1);
    psx_bios_set_dispatch_call_hook(saved_hook);
}

TEST_F(ModFunctionOverrides, PluginOverridesArmForThePlanAndACollisionStopsTheSession) {
    // The rows run in order. A name is a plug-in id, with a colon and a label after it if wanted,
    // and neither side of the colon may be missing. The last row is accepted although 0xA0040000
    // and 0x80040000 are the same physical address: registration does not detect that collision,
    // arming does.
    struct Case {
        const char* name;
        uint32_t address;
        int accepted;
    } cases[] = {
        {":f", 0x80040000, 0}, {"p.ovr:", 0x80040000, 0}, {"p.ovr", 0x80040002, 0}, {"p.ovr", 0x80000000, 0},
        {"p.ovr:first", 0x80040000, 1}, {"p.ovr:first", 0x80040000, 0}, {"p.ovr:second", 0xA0040000, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(psx_mod_register_function_override(c.name, c.address, handled, nullptr, 0, 0), c.accepted) << c.name;
    EXPECT_EQ(mod_plugin_registered("p.ovr"), 1) << "the override marker makes the id known";
    static int activations;
    activations = 0;
    // Registered before the plan is committed, so it would run if arming did not fail first.
    mod_register_activation_plugin("p.ovr", [] { ++activations; });
    ASSERT_NO_FATAL_FAILURE(commit({{"ovr", "p.ovr"}}));
    ASSERT_NE(mod_runtime_activation_error(), nullptr);
    // Error 3 is the code func_override_add_package gives for an address already taken, here by
    // p.ovr:first.
    EXPECT_STREQ(mod_runtime_activation_error(), "Cannot arm function override p.ovr:second (registration error 3)");
    EXPECT_FALSE(mod_runtime_plan().ok);
    EXPECT_EQ(activations, 0) << "no activation callback runs after a failed arming";
    // The first override had no conflict of its own, but it must not stay armed alone: after a
    // failure the table is empty.
    EXPECT_EQ(func_override_count(), 0);
}

}  // namespace
