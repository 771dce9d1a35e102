// The disc relocation document of a resumed run: a well-formed one moves the roster; every
// broken rule refuses the whole document and leaves the roster alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "state/route_relocation.h"
#include "tests/support/test_paths.h"

namespace {

using namespace psx;

// Builds a relocation document from parts, spoils one part per case, writes it to disk and loads
// it against a fixed roster, config digest and route digest. The digests are 64 repeated
// characters, so a mismatch is easy to arrange, and the loader gets disc digests through a
// callback, so no disc image has to exist. The output list is filled beforehand to show whether a
// refusal touched it.
const std::string kConfig(64, 'c'), kRoute(64, 'a'), kDisc1(64, '1'), kDisc2(64, '2');

// Looks only at the file name, so a record is accepted when its digest belongs to the name its new
// path ends in.
std::string digest_of(const std::filesystem::path& p) {
    const std::string name = p.filename().string();
    return name == "one.cue" ? kDisc1 : name == "two.cue" ? kDisc2 : std::string();  // a .bin gives no cue digest
}

// The defaults form a valid document: four header lines, then one record per disc with
// tab-separated number, digest, recorded path and new path. A case edits only the member it is
// about.
struct Doc {
    std::string magic = "PSX-ROSTER-RELOCATION-1", config = kConfig, route = kRoute, count = "2";
    std::string rec1 = "1\t" + kDisc1 + "\tdiscs/one.cue\t/new/one.cue";
    std::string rec2 = "2\t" + kDisc2 + "\tdiscs/two.cue\t/new/two.cue";
    std::string eol = "\n", tail;
    bool final_eol = true;
    std::string text() const {
        return magic + eol + config + eol + route + eol + count + eol + rec1 + eol + rec2 + (final_eol ? eol : "") + tail;
    }
};

TEST(RouteRelocation, EveryRuleRefusesTheDocument) {
    psx_test::TempDir tmp;
    // The second entry is spelled with "./" while the record says discs/two.cue; the well-formed
    // case passes, so the match does not depend on identical spelling.
    const std::vector<std::filesystem::path> roster = {"discs/one.cue", "discs/./two.cue"};
    struct Case {
        const char* name;
        void (*edit)(Doc*);
        bool ok;
    };
    const Case cases[] = {
        {"well formed", [](Doc*) {}, true},
        {"no final line feed", [](Doc* d) { d->final_eol = false; }, true},
        {"windows line ends", [](Doc* d) { d->eol = "\r\n"; }, false},
        {"an empty line after the records", [](Doc* d) { d->tail = "\n"; }, false},
        {"disc number 01", [](Doc* d) { d->rec1 = "01\t" + kDisc1 + "\tdiscs/one.cue\t/new/one.cue"; }, false},
        {"another game.toml", [](Doc* d) { d->config = std::string(64, 'd'); }, false},
        {"count with a zero", [](Doc* d) { d->count = "02"; }, false},
        {"same new path twice", [](Doc* d) { d->rec2 = "2\t" + kDisc2 + "\tdiscs/two.cue\t/new/one.cue"; }, false},
        {"relative new path", [](Doc* d) { d->rec2 = "2\t" + kDisc2 + "\tdiscs/two.cue\tnew/two.cue"; }, false},
        {"a fifth field", [](Doc* d) { d->rec2 += "\tx"; }, false},
        {"another recorded path", [](Doc* d) { d->rec2 = "2\t" + kDisc2 + "\tdiscs/three.cue\t/new/two.cue"; }, false},
        {"single-file image", [](Doc* d) { d->rec2 = "2\t" + kDisc2 + "\tdiscs/two.cue\t/new/two.bin"; }, false},
        {"wrong digest", [](Doc* d) { d->rec2 = "2\t" + kDisc1 + "\tdiscs/two.cue\t/new/two.cue"; }, false},
        {"over 67,200 bytes", [](Doc* d) { d->tail = std::string(67200, 'x'); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Doc d;
        c.edit(&d);
        const auto path = tmp / "relocation.txt";
        // Binary mode keeps the line ends exactly as built, and the temporary stream closes at the
        // end of this statement, so the text is on disk before the load.
        std::ofstream(path, std::ios::binary) << d.text();
        std::vector<std::filesystem::path> out = {"untouched"};
        EXPECT_EQ(tas_disc_relocation_load(path, kConfig, kRoute, roster, "/new/one.cue", digest_of, &out), c.ok);
        // Success replaces the earlier contents instead of adding to them, and keeps the record
        // order.
        if (c.ok) EXPECT_EQ(out, (std::vector<std::filesystem::path>{"/new/one.cue", "/new/two.cue"}));
        else EXPECT_EQ(out, std::vector<std::filesystem::path>{"untouched"});
    }
    // The document itself is valid here; only the disc path passed by the caller differs, naming
    // the second disc instead of the first.
    Doc d;
    std::ofstream(tmp / "r.txt", std::ios::binary) << d.text();
    std::vector<std::filesystem::path> out;
    EXPECT_FALSE(tas_disc_relocation_load(tmp / "r.txt", kConfig, kRoute, roster, "/new/two.cue", digest_of, &out))
        << "the first new path must be the --disc path";
}

}  // namespace
