// Hex and number text: digits in either case, whole-text parsing with range, the bounded scan,
// the strtoull-alike reading checked against the C library itself, and bytes written as hex.
#include "platform/text_number.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(TextNumber, HexDigitAndWholeHex) {
    EXPECT_EQ(text_hex_digit('0'), 0);
    EXPECT_EQ(text_hex_digit('9'), 9);
    EXPECT_EQ(text_hex_digit('a'), 10);
    EXPECT_EQ(text_hex_digit('F'), 15);
    for (char c : std::string("gG/:@`x \0", 9)) EXPECT_EQ(text_hex_digit(c), -1) << int(c);
    EXPECT_TRUE(text_is_hex("09afAF"));
    EXPECT_FALSE(text_is_hex("09afAF", true));
    EXPECT_TRUE(text_is_hex("09af", true));
    EXPECT_FALSE(text_is_hex(""));
    EXPECT_FALSE(text_is_hex("0x1"));
}

struct ParseRow {
    const char* text;
    int base;
    uint64_t max;
    bool ok;
    uint64_t value;
};

TEST(TextNumber, ParseWholeText) {
    const ParseRow rows[] = {
        {"", 16, UINT64_MAX, false, 0},
        {"0", 16, UINT64_MAX, true, 0},
        {"1f", 16, UINT64_MAX, true, 0x1f},
        {"1F", 16, UINT64_MAX, true, 0x1f},
        {"0x1f", 16, UINT64_MAX, false, 0},  // prefixes are the caller's business
        {"+1", 10, UINT64_MAX, false, 0},
        {" 1", 10, UINT64_MAX, false, 0},
        {"1 ", 10, UINT64_MAX, false, 0},
        {"12a", 10, UINT64_MAX, false, 0},
        {"65535", 10, 65535, true, 65535},
        {"65536", 10, 65535, false, 0},
        {"ffffffff", 16, 0xFFFFFFFFu, true, 0xFFFFFFFFu},
        {"100000000", 16, 0xFFFFFFFFu, false, 0},
        {"ffffffffffffffff", 16, UINT64_MAX, true, UINT64_MAX},
        {"10000000000000000", 16, UINT64_MAX, false, 0},
        {"18446744073709551615", 10, UINT64_MAX, true, UINT64_MAX},
        {"18446744073709551616", 10, UINT64_MAX, false, 0},
        {"9", 10, 5, false, 0},  // a single digit above the range
        {"1", 8, UINT64_MAX, false, 0},  // only bases 10 and 16
    };
    for (const ParseRow& r : rows) {
        uint64_t v = 77;
        EXPECT_EQ(text_parse_number(r.text, r.base, r.max, &v), r.ok) << r.text;
        EXPECT_EQ(v, r.ok ? r.value : 77) << r.text;
    }
}

TEST(TextNumber, ScanStopsAtFirstNonDigitAndSaturates) {
    TextNumber n = text_scan_hex("1aZ");
    EXPECT_EQ(n.value, 0x1au);
    EXPECT_EQ(n.used, 2u);
    EXPECT_EQ(n.digits, 2u);
    n = text_scan_hex(" 1");
    EXPECT_EQ(n.digits, 0u);
    EXPECT_EQ(n.used, 0u);
    n = text_scan_hex("123456789", 0xFFFFFFFFu);
    EXPECT_TRUE(n.overflow);
    EXPECT_EQ(n.value, 0xFFFFFFFFu);
    EXPECT_EQ(n.digits, 9u);  // overflowing digits are still consumed
    n = text_scan_hex(std::string_view("12345", 2));
    EXPECT_EQ(n.value, 0x12u);  // never reads past the view
}

TEST(TextNumber, ReadsAsTheCLibraryDoes) {
    const char* const cases[] = {
        "",       "0",         "1f",      "1F",        "0x1f",     "0X1F",     "0x",      "0xg",
        "x1",     " \t\n 2a",  "+7",      "-1",        "-0x10",    "+-1",      "- 1",     "12 34",
        "g",      "ffffffff",  "123456789", "ffffffffffffffff", "10000000000000000",
        "-10000000000000000", "00000000000000000000001", "  ",
    };
    for (const char* c : cases) {
        char* end = nullptr;
        const unsigned long long want = std::strtoull(c, &end, 16);
        const TextNumber got = text_read_hex(c);
        EXPECT_EQ(got.value, want) << '"' << c << '"';
        EXPECT_EQ(got.used, size_t(end - c)) << '"' << c << '"';
    }
    const TextNumber n = text_read_hex("-100000000", 0xFFFFFFFFu);
    EXPECT_TRUE(n.overflow);
    EXPECT_EQ(n.value, 0xFFFFFFFFu);  // a range overflow is not negated
}

// Every byte value round-trips through the writer and the reader, in both cases; the writer
// touches exactly two characters a byte and appends after what is there.
TEST(TextNumber, BytesWrittenAsHexReadBackAndNothingBeyond) {
    unsigned char all[256];
    for (int i = 0; i < 256; ++i) all[i] = static_cast<unsigned char>(i);
    for (bool upper : {false, true}) {
        std::string text(2 * 256 + 1, '#');
        text_write_hex(text.data(), all, 256, upper);
        EXPECT_EQ(text.back(), '#');
        text.pop_back();
        EXPECT_TRUE(text_is_hex(text));
        EXPECT_EQ(text_is_hex(text, true), !upper);
        for (int i = 0; i < 256; ++i)
            EXPECT_EQ(text_scan_hex(std::string_view(text).substr(2 * i, 2)).value, uint64_t(i)) << i;
    }
    std::string out = "id=";
    text_append_hex(&out, "\x01\xAB\xFF", 3);
    EXPECT_EQ(out, "id=01abff");
    text_append_hex(&out, "\x0c", 1, true);
    EXPECT_EQ(out, "id=01abff0C");
    text_append_hex(&out, nullptr, 0);
    EXPECT_EQ(out, "id=01abff0C");
}

}  // namespace
