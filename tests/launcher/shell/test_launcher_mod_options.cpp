// The integer option's commit rules: the stored text read as a number (anything that is not a
// whole number reads as the minimum) and a typed or stepped value clamped to the range and
// snapped down onto the step grid that starts at the minimum; the error line keeps a long refusal.
#include <gtest/gtest.h>

#include "launcher/model/launcher_model.h"
#include "launcher/shell/launcher_mod_options.h"

#include <cstdlib>
#include <string>

namespace {

TEST(ModIntegerOption, StoredTextThatIsNoWholeNumberReadsAsTheMinimum) {
    struct Case {
        const char* text;
        long long want;
    } cases[] = {{"42", 42},  {"-7", -7}, {"", 0},      {"12 ", 3},  {"abc", 3},
                 {"4x", 3},   {"99999999999999999999", 3}, {"9223372036854775807", 9223372036854775807LL}};
    for (const Case& c : cases) EXPECT_EQ(mod_integer_parse(c.text, 3), c.want) << '"' << c.text << '"';
}

TEST(ModIntegerOption, ValuesAreClampedAndSnappedDownOntoTheGridFromTheMinimum) {
    struct Case {
        long long v, min, max, step, want;
    } cases[] = {
        {12, 0, 100, 5, 10}, {250, 0, 100, 5, 100}, {-7, 0, 100, 5, 0},  // typed values
        {10, 3, 100, 4, 7},                                              // the grid starts at 3
        {6, 0, 10, 0, 6},    {6, 0, 10, -2, 6},                          // no step: every whole number
        {-9, -10, 10, 4, -10},                                           // below the minimum's grid point
        {98, 3, 97, 4, 95},                                              // the maximum off the grid
    };
    for (const Case& c : cases)
        EXPECT_EQ(mod_integer_snap(c.v, c.min, c.max, c.step), c.want) << c.v << " in " << c.min << ".." << c.max
                                                                       << " step " << c.step;
}

}  // namespace

// The error line keeps a long refusal whole: an install refusal names the picked file's full path
// and quotes the manifest before the advice, which is what the player acts on.
TEST(ModErrorLine, ALongRefusalKeepsItsAdvice) {
    static std::string refusal;
    refusal = "The package could not be installed: manifest.toml in /home/player/Downloads/" + std::string(120, 'p') +
              ".dareru: [error] key \"version\" not found in the top-level table\n --> manifest.toml\n   |\n"
              " 1 | format_version = 99\n   | ^--- the top-level table starts here. Download the package again, or "
              "ask its author for a copy made for this game, then press Install again.";
    VantorLauncherCModProvider provider{};
    provider.error = [](void*) { return refusal.c_str(); };
    auto* m = static_cast<LauncherModel*>(std::calloc(1, sizeof(LauncherModel)));
    ASSERT_NE(m, nullptr);
    m->mod_provider = &provider;
    mod_note_error(m);
    EXPECT_EQ(std::string(m->mod_error), refusal);
    std::free(m);
}
