// The host functions plug-ins call by name come from one list (mods/mod_host_exports.h): the
// product's dynamic symbol table holds exactly those C functions, the build reads the same names
// from the header's text, and the by-name table answers each with the function itself. A host
// function added to the list but not built, or exported without being listed, fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "host/startup/mod_host_exports_table.h"
#include "mods/mod_host_api.h"
#include "mods/mod_host_exports.h"
#include "platform/shared_library.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

#define PSX_MOD_HOST_EXPORT_NAME(name) #name,
const std::vector<std::string> kListed = {PSX_MOD_HOST_EXPORTS(PSX_MOD_HOST_EXPORT_NAME)};
#undef PSX_MOD_HOST_EXPORT_NAME

std::set<std::string> listed() { return {kListed.begin(), kListed.end()}; }

std::string read_text(const fs::path& p) {
    std::string s;
    if (FILE* f = std::fopen(p.c_str(), "rb")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
        std::fclose(f);
    }
    return s;
}

TEST(HostExports, TheListNamesEachFunctionOnceAndTheBuildReadsTheSameNamesFromItsText) {
    EXPECT_EQ(listed().size(), kListed.size()) << "a name is listed twice";
    // The build turns the header's lines into the dynamic list as text: an entry the preprocessor
    // sees but the text reader misses would be built but never exported.
    const std::string header = read_text(psx_test::source_dir() / "mods" / "mod_host_exports.h");
    ASSERT_FALSE(header.empty());
    const std::regex entry(R"(PSX_MOD_HOST_EXPORT\(([a-z_][a-z0-9_]*)\))");
    std::set<std::string> from_text;
    for (std::sregex_iterator it(header.begin(), header.end(), entry), end; it != end; ++it) from_text.insert((*it)[1]);
    EXPECT_EQ(from_text, listed());
    const std::string dynlist = read_text(psx_test::binary_dir() / "mods" / "host_exports.dynlist");
    for (const std::string& name : kListed) EXPECT_NE(dynlist.find("  " + name + ";\n"), std::string::npos) << name;
}

TEST(HostExports, TheProductExportsExactlyTheListedFunctions) {
    const fs::path product = psx_test::binary_dir() / "host" / "app" / "Gale_Harbor";
    ASSERT_TRUE(fs::exists(product)) << "the product is built before the tests";
    std::vector<std::string> names;
    ASSERT_TRUE(psx_library_exports(product.string(), "", &names)) << "no dynamic symbol table in " << product;
    // C++ template code that a shared library also defines (std::string's members) is exported by
    // the linker so both use one copy; no host function has a C++ name.
    std::set<std::string> exported;
    for (const std::string& n : names)
        if (n.rfind("_Z", 0) != 0) exported.insert(n);
    std::vector<std::string> missing, extra;
    const std::set<std::string> want = listed();
    std::set_difference(want.begin(), want.end(), exported.begin(), exported.end(), std::back_inserter(missing));
    std::set_difference(exported.begin(), exported.end(), want.begin(), want.end(), std::back_inserter(extra));
    EXPECT_TRUE(missing.empty()) << "listed but not exported, first: " << missing.front() << " of " << missing.size();
    EXPECT_TRUE(extra.empty()) << "exported but not listed, first: " << extra.front() << " of " << extra.size();
}

TEST(HostExports, TheByNameTableAnswersEachListedFunctionAndNothingElse) {
    ASSERT_EQ(psx_mod_host_export_count(), kListed.size());
    for (uint32_t i = 0; i < psx_mod_host_export_count(); ++i) {
        EXPECT_EQ(psx_mod_host_export_name(i), kListed[i]);
        EXPECT_NE(psx_mod_host_symbol(kListed[i].c_str()), nullptr) << kListed[i];
    }
    EXPECT_EQ(psx_mod_host_symbol("psx_mod_counter_add"), reinterpret_cast<void*>(&psx_mod_counter_add));
    EXPECT_EQ(psx_mod_host_symbol("psx_mod_counters_snapshot"), nullptr) << "a host-internal function is offered";
    // Plug-ins are given these by their Parts even though nothing inside the host calls them.
    for (const char* name : {"psx_mod_set_guest_cycle_scale_gate", "psx_mod_guest_cycle_scale", "psx_mod_stereo_reset_budget",
                             "psx_nd_note_wood_batch_ot", "psx_nd_note_wood_batch_ot_tagged", "psx_nd_wood_batch_ot",
                             "psx_nd_note_sibling_ot_hint", "psx_nd_sibling_ot_hint"})
        EXPECT_NE(psx_mod_host_symbol(name), nullptr) << name;
    EXPECT_EQ(psx_mod_host_symbol("psx_mod_no_such_function"), nullptr);
    EXPECT_EQ(psx_mod_host_symbol(""), nullptr);
    EXPECT_EQ(psx_mod_host_symbol(nullptr), nullptr);
    EXPECT_EQ(psx_mod_host_export_name(psx_mod_host_export_count()), nullptr);
}

}  // namespace
