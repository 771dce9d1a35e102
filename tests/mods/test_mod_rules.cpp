// The pure rules: identifiers, versions and requirements, option values, hex bytes, encodings,
// safe archive names, whole-file reads and the state.toml quoting.
#include <toml.hpp>

#include "mods/mod_rules.h"
#include "mods_test_util.h"

using namespace AmbertideV4;
using namespace mods_test;

namespace {

// An id uses lowercase ASCII letters, digits, dash, underscore and dot, at most 96 characters. A
// dot may not come first or last, though two in a row inside are accepted.
TEST(ModRules, Identifiers) {
    for (const char* ok : {"a", "0", "-", "_x", "a..b", "my.mod-2_b"}) EXPECT_TRUE(valid_id(ok)) << ok;
    EXPECT_TRUE(valid_id(std::string(96, 'a')));
    for (const char* bad : {"", "A", "a b", "a/b", ".a", "a.", ".", "caf\xc3\xa9"}) EXPECT_FALSE(valid_id(bad)) << bad;
    EXPECT_FALSE(valid_id(std::string(97, 'a')));
    // The output starts at a value other than stable, so the later EXPECT_EQ shows that a refused
    // name leaves it unwritten. Names match exactly, with no case folding or trimming.
    ModChannel c = MOD_CHANNEL_EXPERIMENTAL;
    EXPECT_FALSE(mod_channel_from_name("Stable", c));
    EXPECT_FALSE(mod_channel_from_name("stable ", c));
    EXPECT_EQ(c, MOD_CHANNEL_EXPERIMENTAL);
    EXPECT_STREQ(mod_channel_name(static_cast<ModChannel>(7)), "stable");
}

TEST(ModRules, VersionsParseAndOrder) {
    struct Case {
        const char* text;
        bool valid;
        int64_t major, minor, patch;
        const char* pre;
    };
    // Exactly three numbers are needed, and each must fit int64_t. Leading zeros and an empty part
    // after the dash are accepted, while a plus part is only taken behind a dash. The zeros in
    // invalid rows are fillers and are not compared.
    const Case cases[] = {
        {"1.2.3", true, 1, 2, 3, ""},          {"01.002.3", true, 1, 2, 3, ""},
        {"1.2.3-", true, 1, 2, 3, ""},         {"1.2.3-beta.1+exp", true, 1, 2, 3, "beta.1+exp"},
        {"9223372036854775807.0.0", true, INT64_MAX, 0, 0, ""},
        {"9223372036854775808.0.0", false, 0, 0, 0, ""},
        {"20000000000000000000.0.0", false, 0, 0, 0, ""},  // ten times its first 19 digits passes 2^64
        {"1.2", false, 0, 0, 0, ""},           {"1.2.3.4", false, 0, 0, 0, ""},
        {"1.2.3.", false, 0, 0, 0, ""},        {"1..3", false, 0, 0, 0, ""},
        {"v1.2.3", false, 0, 0, 0, ""},        {"1.2.3+build", false, 0, 0, 0, ""},
        {" 1.2.3", false, 0, 0, 0, ""},        {"", false, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        const SemanticVersion v = parse_semver(c.text);
        EXPECT_EQ(v.valid, c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(v.major, c.major) << c.text;
            EXPECT_EQ(v.minor, c.minor) << c.text;
            EXPECT_EQ(v.patch, c.patch) << c.text;
            EXPECT_EQ(v.prerelease, c.pre) << c.text;
        }
    }
    // Numbers compare by value, so 1.9.0 is below 1.10.0, and a prerelease sorts below its
    // release. Prerelease parts compare as text: rc.10 comes before rc.9 because '1' is less than
    // '9'. Both directions are checked to keep the order antisymmetric.
    const std::pair<const char*, const char*> ascending[] = {
        {"1.9.0", "1.10.0"}, {"1.0.0-rc.1", "1.0.0"}, {"1.0.0-alpha", "1.0.0-beta"},
        {"1.0.0-rc.10", "1.0.0-rc.9"}, {"1.0.0", "x"}};
    for (const auto& [a, b] : ascending) {
        EXPECT_LT(compare_semver(a, b), 0) << a << " < " << b;
        EXPECT_GT(compare_semver(b, a), 0) << b << " > " << a;
    }
    EXPECT_EQ(compare_semver("1.0.0", "01.0.0"), 0);
}

TEST(ModRules, VersionRequirements) {
    // The caret keeps the major number and sets a lower bound, so 1.4.0 passes ^1.2.0 and 2.0.0
    // does not. An empty requirement or a bare star accepts the version, and a bare version means
    // that exact one.
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"1.4.0", "^1.2.0", true},   {"2.0.0", "^1.2.0", false},      {"0.9.0", "^0.2.3", true},
        {"1.2.0", "^1.x", false},    {"1.2.3", "=1.2.3", false},      {"1.2.3", ">=1.2.3-rc.1", true},
        {"1.2.3-rc.1", ">=1.2.3", false}, {"0.1.0", ">= 1.2.0", true}, {"1.2.3", " *", false},
        {"1.2.3", "", true},         {"1.2.3", "*", true},            {"1.2.3", "<=1.2.3", true},
        {"1.2.3", "<1.2.3", false},  {"1.2.4", ">1.2.3", true},       {"1.2.3", "1.2.3", true},
    };
    for (const auto& [v, req, want] : cases) EXPECT_EQ(version_satisfies(v, req), want) << v << " vs " << req;
}

TEST(ModRules, OptionValuesAreCanonical) {
    int64_t n = 0;
    // Only the spelling a number would be printed with is accepted, so one value has one stored
    // text. The upper bound is INT64_MAX, and one more is refused instead of wrapping.
    for (const char* ok : {"5", "-5", "0", "9223372036854775807"}) EXPECT_TRUE(parse_canonical_int64(ok, n)) << ok;
    for (const char* bad : {"+5", "05", "-0", " 5", "5 ", "", "x", "9223372036854775808"})
        EXPECT_FALSE(parse_canonical_int64(bad, n)) << bad;
    ModOption i;
    i.type = MOD_OPTION_INTEGER;
    i.min = 0;
    i.max = 10;
    // Steps count from min, which allows 0, 3, 6 and 9. The value 10 is within the range but
    // leaves a remainder of 1, so it is refused.
    i.step = 3;
    EXPECT_TRUE(valid_option_value(i, "9"));
    EXPECT_FALSE(valid_option_value(i, "10"));
    EXPECT_FALSE(valid_option_value(i, "09"));
    // A default-constructed option behaves as a boolean, which is why no type is set here.
    ModOption b;
    EXPECT_TRUE(valid_option_value(b, "true"));
    EXPECT_FALSE(valid_option_value(b, "True"));
    ModOption c;
    c.type = MOD_OPTION_CHOICE;
    c.choice = {{"fast", "Fast"}};
    EXPECT_TRUE(valid_option_value(c, "fast"));
    EXPECT_FALSE(valid_option_value(c, "slow"));
}

TEST(ModRules, HexBytesAndEncodings) {
    // The 9 in b is a marker that shows whether a failed parse touched the output.
    std::vector<uint8_t> a, b{9};
    EXPECT_TRUE(parse_hex_bytes("DE ad_BE\tef", a));
    EXPECT_EQ(a, (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
    EXPECT_FALSE(parse_hex_bytes("abc", b));
    EXPECT_EQ(b, std::vector<uint8_t>{9});  // an odd count leaves the output alone
    // Empty text is a success with no bytes, so it clears b, unlike the odd digit count above.
    EXPECT_TRUE(parse_hex_bytes("", b));
    EXPECT_TRUE(b.empty());
    EXPECT_FALSE(parse_hex_bytes("zz", b));
    EXPECT_EQ(hex_bytes("\x05\xab"), "05ab");
    EXPECT_EQ(fingerprint_text(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // Both ends are tested after the addition: 200 + 55 = 255 fits a byte and 256 does not, -5 + 5
    // = 0 fits and -1 does not. The INT64_MAX row must come out false without the sum overflowing.
    const std::tuple<int64_t, int64_t, int64_t, bool> u8[] = {
        {0, 300, 0, false}, {0, 200, 55, true}, {0, 200, 56, false}, {-5, 10, 5, true}, {-5, 10, 4, false},
        {0, INT64_MAX, 1, false}};
    for (const auto& [lo, hi, add, want] : u8)
        EXPECT_EQ(option_range_fits_encoding(lo, hi, MOD_ENC_U8, add), want) << lo << ".." << hi << " + " << add;
}

TEST(ModRules, SafeArchiveNames) {
    // Backslash separates like a slash, and ".." is fine while the path stays below the root:
    // a/../b goes to depth 1, 0, 1.
    for (const char* ok : {"a/b.txt", "sub/./file.txt", "a/../b", "a\\b"}) EXPECT_TRUE(safe_archive_name(ok)) << ok;
    // a\..\..\x falls to depth -1, and a/.. ends at the root itself, so neither names a file
    // inside the archive.
    for (const char* bad : {"", "../b", "/b", "\\b", "C:b", "a/", "a//b", "a/..", "a\\..\\..\\x", "."})
        EXPECT_FALSE(safe_archive_name(bad)) << bad;
    EXPECT_TRUE(safe_archive_name(std::string(512, 'n')));
    EXPECT_FALSE(safe_archive_name(std::string(513, 'n')));
}

// The empty subclass gives these tests their own suite name while keeping the scratch folder.
class ModReadFile : public ScratchDir {};

TEST_F(ModReadFile, LimitAndErrors) {
    // The starting byte means the empty vector at the end has to come from read_file.
    std::vector<uint8_t> out{1};
    std::string error;
    EXPECT_FALSE(read_file(dir / "missing", out, &error));
    EXPECT_EQ(error, "cannot open " + (dir / "missing").string());
    const fs::path big = dir / "big";
    { std::ofstream(big, std::ios::binary); }
    fs::resize_file(big, kModReadLimit + 1);  // sparse: no disc space used
    EXPECT_FALSE(read_file(big, out, &error));
    EXPECT_EQ(error, "archive is too large");
    write_text(dir / "empty", "");
    EXPECT_TRUE(read_file(dir / "empty", out, &error));
    EXPECT_TRUE(out.empty());
}

TEST(ModRules, QuotedTextsAlwaysReadBack) {
    // Every byte value, control bytes and broken UTF-8 included: the file must parse, and what
    // is valid UTF-8 must come back unchanged.
    std::string all;
    // The loop starts at 1; the zero byte is covered by the nul row below.
    for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
    // The nul row passes its length, 13, because a plain C string would end at the zero byte, and
    // its literal is split so that "de" is not read as part of the hex escape. In the broken row
    // each rejected byte becomes one U+FFFD, three for the encoded surrogate. An empty second text
    // means only parsing is checked.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"tab\there", "tab\there"},
        {"crlf\r\nq\"b\\", "crlf\r\nq\"b\\"},
        {std::string("nul\0bell\x07" "del\x7f", 13), std::string("nul\0bell\x07" "del\x7f", 13)},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xae", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xae"},
        {"bad\xff\xc3(\xed\xa0\x80!", "bad\xef\xbf\xbd\xef\xbf\xbd(\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd!"},
        {all, ""},
    };
    // Line ends are escaped so the quoted text stays on one line, while a tab is legal in a basic
    // string and is written raw.
    EXPECT_EQ(quote_toml("\r\n"), "\"\\r\\n\"");
    EXPECT_EQ(quote_toml("\t"), "\"\t\"");
    for (const auto& [text, want] : cases) {
        std::istringstream in("v = " + quote_toml(text) + "\n");
        toml::value v;
        ASSERT_NO_THROW(v = toml::parse(in, "quoted")) << quote_toml(text);
        if (!want.empty()) {
            EXPECT_EQ(toml::find<std::string>(v, "v"), want);
        }
    }
}

}  // namespace
