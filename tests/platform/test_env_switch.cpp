// Environment switches: each parse rule, and that a value is read once and then cached.
#include "platform/env_switch.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Table rows and a set-change-reset sequence drive the psx_env_* readers through real environment
// variables; a changed value shows only after psx_env_reset_cache().
struct Row {
    const char* value;  // null: unset
    int on, first1, unless0, present;
};

TEST(EnvSwitch, ParseRules) {
    // The first character decides: "0x" reads as off like "0", and "10" passes the first-is-1 test
    // like "1". Empty is not on, yet still counts as "unless 0"; only presence tells it from
    // unset.
    const Row rows[] = {
        {nullptr, 0, 0, 1, 0}, {"", 0, 0, 1, 1},    {"0", 0, 0, 0, 1}, {"0x", 0, 0, 0, 1},
        {"1", 1, 1, 1, 1},     {"yes", 1, 0, 1, 1}, {"10", 1, 1, 1, 1}, {"2", 1, 0, 1, 1},
    };
    for (const auto& r : rows) {
        // Rows share one variable name, so a value cached for an earlier row would answer for this
        // one.
        psx_env_reset_cache();
        if (r.value) setenv("PSX_TEST_SWITCH", r.value, 1);
        else unsetenv("PSX_TEST_SWITCH");
        const char* v = r.value ? r.value : "(unset)";
        EXPECT_EQ(psx_env_on("PSX_TEST_SWITCH"), r.on) << v;
        EXPECT_EQ(psx_env_first_is_1("PSX_TEST_SWITCH"), r.first1) << v;
        EXPECT_EQ(psx_env_on_unless_0("PSX_TEST_SWITCH"), r.unless0) << v;
        EXPECT_EQ(psx_env_present("PSX_TEST_SWITCH"), r.present) << v;
    }
    unsetenv("PSX_TEST_SWITCH");
}

TEST(EnvSwitch, ReadOnceThenCached) {
    psx_env_reset_cache();
    setenv("PSX_TEST_CACHED", "1", 1);
    EXPECT_TRUE(psx_env_equals("PSX_TEST_CACHED", "1"));
    setenv("PSX_TEST_CACHED", "0", 1);
    EXPECT_TRUE(psx_env_equals("PSX_TEST_CACHED", "1")) << "the first value stays";
    // The raw read shares the cache that the equality check filled.
    EXPECT_STREQ(psx_env_raw("PSX_TEST_CACHED"), "1");
    psx_env_reset_cache();
    EXPECT_STREQ(psx_env_raw("PSX_TEST_CACHED"), "0");
    unsetenv("PSX_TEST_CACHED");
    psx_env_reset_cache();
}

}  // namespace
