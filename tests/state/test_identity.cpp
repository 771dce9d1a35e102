// State identity digests: which PSX_ variables bind a state, that their order does not, and that
// content-bound variables bind a file's content rather than its path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "state/source_stateio_identity.h"
#include "tests/support/test_paths.h"

namespace {

// The 65 bytes hold the 64 hex digits of a SHA-256 and the closing zero.
std::string digest() {
    char d[65];
    EXPECT_TRUE(source_stateio_config_digest_hex(d));
    return d;
}

// Runs with only the test's own PSX_ variables (the rest of the environment stays).
struct CleanPsxEnv {
    // Whole "NAME=value" entries, copied because clear() takes the originals out of the
    // environment.
    std::vector<std::string> saved;
    CleanPsxEnv() {
        for (char** e = environ; e && *e; ++e)
            if (std::strncmp(*e, "PSX_", 4) == 0) saved.push_back(*e);
        clear();
    }
    ~CleanPsxEnv() {
        clear();
        for (const std::string& v : saved) {
            // Splitting at the first '=' keeps a value that itself holds one: "PSX_X=a=b" comes
            // back as PSX_X with "a=b".
            const size_t eq = v.find('=');
            setenv(v.substr(0, eq).c_str(), v.substr(eq + 1).c_str(), 1);
        }
    }
    static void clear() {
        // unsetenv may shift the entries of environ, so after each removal the scan starts again
        // from the front. It ends after a pass that meets no PSX_ name.
        for (bool again = true; again;) {
            again = false;
            for (char** e = environ; e && *e; ++e)
                if (std::strncmp(*e, "PSX_", 4) == 0) {
                    // The name is copied out first, because the entry must not be read once it is
                    // unset.
                    const std::string name = std::string(*e).substr(0, std::string(*e).find('='));
                    unsetenv(name.c_str());
                    again = true;
                    break;
                }
        }
        source_stateio_identity_reset();
    }
};

TEST(StateIdentity, ExcludedVariablesAndOrderDoNotChangeTheConfigurationDigest) {
    CleanPsxEnv env;
    const std::string empty = digest();
    // This is the SHA-256 of empty input, so with no PSX_ variable not even a header or a count is
    // hashed.
    EXPECT_EQ(empty, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");  // no bytes
    setenv("PSX_A", "1", 1);
    setenv("PSX_B", "2", 1);
    const std::string ab = digest();
    EXPECT_NE(ab, empty);
    setenv("PSX_LOAD_SLOT", "3", 1);
    EXPECT_EQ(digest(), ab);
    // Setting the pair again in the opposite order changes the order in which environ lists it,
    // while names and values stay the same.
    CleanPsxEnv::clear();
    setenv("PSX_B", "2", 1);
    setenv("PSX_A", "1", 1);
    EXPECT_EQ(digest(), ab);
    // Starting from -1 shows that the 0 checked below was written by the call.
    int kind = -1;
    EXPECT_TRUE(source_stateio_config_digest_accepts(ab.c_str(), &kind));
    EXPECT_EQ(kind, 0);
    EXPECT_FALSE(source_stateio_config_digest_accepts(empty.c_str(), &kind));
}

TEST(StateIdentity, AReplayFileCopyElsewhereKeepsTheCurrentDigestButNotTheLegacyOne) {
    CleanPsxEnv env;
    psx_test::TempDir dir;
    psx_test::write_file(dir / "a.rpl", "replay bytes");
    psx_test::write_file(dir / "b.rpl", "replay bytes");
    setenv("PSX_REPLAY_FILE", (dir / "a.rpl").string().c_str(), 1);
    char cur_a[65], leg_a[65], cur_b[65], leg_b[65];
    ASSERT_TRUE(source_stateio_config_digest_hex(cur_a));
    ASSERT_TRUE(source_stateio_config_digest_legacy_hex(leg_a));
    setenv("PSX_REPLAY_FILE", (dir / "b.rpl").string().c_str(), 1);
    ASSERT_TRUE(source_stateio_config_digest_hex(cur_b));
    ASSERT_TRUE(source_stateio_config_digest_legacy_hex(leg_b));
    EXPECT_STREQ(cur_a, cur_b);
    EXPECT_STRNE(leg_a, leg_b);
    char binding[128];
    ASSERT_TRUE(source_stateio_content_binding((dir / "b.rpl").string().c_str(), binding, sizeof binding));
    // rfind with position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(std::string(binding).rfind("content:", 0), 0u);
    // The binding ends in the file's length: "replay bytes" is 12 bytes.
    EXPECT_EQ(std::string(binding).substr(std::string(binding).size() - 3), ":12");
}

TEST(StateIdentity, OnlyTheFirst512VariablesCount) {
    CleanPsxEnv env;
    // The names run from PSX_V1000 to PSX_V1511, which fills all 512 places.
    for (int i = 0; i < 512; ++i) setenv(("PSX_V" + std::to_string(1000 + i)).c_str(), "x", 1);
    const std::string full = digest();
    // glibc appends a new variable at the end of the environment: it is the 513th met.
    setenv("PSX_ZZZ_EXTRA", "y", 1);
    EXPECT_EQ(digest(), full);
}

}  // namespace
