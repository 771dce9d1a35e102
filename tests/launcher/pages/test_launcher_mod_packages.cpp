// The installed-packages page's rules without a window: the author line split at its links, the
// package search (whole query, ASCII case only, no tokenising), and which packages a provider
// that hides hidden features leaves out.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/pages/launcher_mod_packages.h"

namespace {

VantorLauncherCModAuthorLink link(const char* label, const char* url) {
    VantorLauncherCModAuthorLink l{};
    std::snprintf(l.label, sizeof l.label, "%s", label);
    std::snprintf(l.url, sizeof l.url, "%s", url);
    return l;
}

// The author text cut into its pieces, each written "[link]" or "text".
std::string pieces_of(const char* author, const std::vector<VantorLauncherCModAuthorLink>& links) {
    ModAuthorPiece p[16];
    const int n = mod_author_pieces(author, links.data(), static_cast<int>(links.size()), p, 16);
    std::string out;
    for (int i = 0; i < n; ++i) {
        const std::string text(author + p[i].begin, author + p[i].end);
        out += p[i].link >= 0 ? "[" + text + "]" : "'" + text + "'";
    }
    return out;
}

TEST(ModPackages, AuthorLinksSplitTheLineWhereverTheirLabelsStand) {
    struct Case {
        const char* author;
        std::vector<VantorLauncherCModAuthorLink> links;
        const char* want;
    } cases[] = {
        {"Ann and Bob", {link("Bob", "https://b"), link("Ann", "https://a")}, "[Ann]' and '[Bob]"},
        {"Ann", {}, "'Ann'"},
        {"Ann", {link("Ann", "")}, "'Ann'"},  // a link without a URL is only text
        // At the same place the link listed first wins, even when a later one is longer.
        {"Annabel", {link("Ann", "https://a"), link("Annabel", "https://b")}, "[Ann]'abel'"},
        {"by Cy", {link("Cy", "https://c")}, "'by '[Cy]"},
    };
    for (const Case& c : cases) EXPECT_EQ(pieces_of(c.author, c.links), c.want) << c.author;
}

TEST(ModPackages, TheSearchFindsTheWholeQueryWithoutTokenising) {
    VantorLauncherCModPackage p{};
    std::snprintf(p.name, sizeof p.name, "CRT-Filter Deluxe");
    std::snprintf(p.id, sizeof p.id, "crt.deluxe");
    std::snprintf(p.author, sizeof p.author, "Ann");
    std::snprintf(p.description, sizeof p.description, "Scanlines.");
    struct Case {
        const char* query;
        bool want;
    } cases[] = {{"", true}, {"crt-filter", true}, {"crt filter", false}, {"DELUXE", true},
                 {"ann", true}, {"scanlines", true}, {"filter crt", false}};
    for (const Case& c : cases) EXPECT_EQ(mod_text_matches(c.query, p), c.want) << c.query;
}

// Features of two packages: "a" has one hidden and one shown feature, "b" only hidden ones.
struct Fake {
    static int count(void*) { return 3; }
    static int get(void*, int i, VantorLauncherCModFeature* f) {
        const char* pkg[] = {"a", "a", "b"};
        const int hidden[] = {1, 0, 1};
        std::snprintf(f->package_id, sizeof f->package_id, "%s", pkg[i]);
        f->hidden = hidden[i];
        return 1;
    }
};

TEST(ModPackages, APackageIsLeftOutOnlyWhenAllItsFeaturesAreHidden) {
    VantorLauncherCModProvider p{};
    p.feature_count = Fake::count;
    p.feature_get = Fake::get;
    p.hide_hidden_features = 1;
    EXPECT_EQ(launcher_mod_package_listed(&p, "a"), 1);
    EXPECT_EQ(launcher_mod_package_listed(&p, "b"), 0);
    EXPECT_EQ(launcher_mod_package_listed(&p, "c"), 1) << "a package without features is listed";
    p.hide_hidden_features = 0;
    EXPECT_EQ(launcher_mod_package_listed(&p, "b"), 1);
    EXPECT_EQ(launcher_mod_package_listed(nullptr, "b"), 1);
}

}  // namespace
