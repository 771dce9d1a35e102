// The manifest reader: what it accepts, what it fills in, and the one message each broken rule
// gives (the first broken rule wins).
#include <functional>

#include "mods/mod_packages.h"
#include "mods/mod_rules.h"
#include "mods_test_util.h"

using namespace AmbertideV4;
using namespace mods_test;

namespace {

// Sixty-four digits have the length and lowercase form of a SHA-256 text, so a manifest carrying
// this value gets past the check on how a hash is written. Where the bytes are hashed too, as for
// an overlay payload, it is the value that does not match.
const std::string kZero(64, '0');

std::string header(int fv, const std::string& extra = "") {
    return "format_version = " + std::to_string(fv) + "\nid = \"m\"\nversion = \"1.0.0\"\nname = \"M\"\n" + extra +
           "\n[[target]]\ngame_id = \"G\"\ndisc_sha256 = \"" + kZero + "\"\n";
}

// The feature table is left open at the end, so a case can add a key such as vsync simply by
// appending it. Appending the whole string twice declares the id twice, which is how the duplicate
// case is made. The leading newline keeps the table header on a line of its own.
const std::string kFeatures = "\n[[feature]]\nid = \"f\"\nname = \"F\"\n";
// With min 0, max 10 and step 2 the selectable values are 0, 2, 4, 6, 8 and 10, and the condition
// cases lean on that. An "eq" test against 7 lies inside the bounds but can never match, so it is
// refused; an "lt" test against 7 would be sensible, while one against 11 is out of bounds. The
// condition text "04" is refused too, although it reads as the number 4. Changing these bounds
// changes what those cases prove.
const std::string kIntOption =
    "\n[[option]]\nfeature = \"f\"\nid = \"level\"\nlabel = \"Level\"\ntype = \"integer\"\nmin = 0\nmax = 10\nstep = 2\ndefault = 2\n";

// Runs the reader on real files, since some rules depend on what lies beside the manifest. A test
// puts its payload files into the pkg folder once, and the manifests it then tries take turns at
// one path in that folder.
class ModManifest : public ScratchDir {
protected:
    // Returns the reader's verdict as it is, leaving p and error for the caller to inspect. Both
    // callers that loop over cases pass in fresh objects, so nothing read from one manifest can be
    // mistaken for a result of the next.
    bool read(const std::string& text, ModPackage& p, std::string& error) {
        write_text(dir / "pkg" / "manifest.toml", text);
        return ModPackageManager::read_manifest(dir / "pkg" / "manifest.toml", p, &error);
    }
    // Turns a verdict into one string that a table can hold: empty for an accepted manifest,
    // otherwise the reason without the path in front. The path contains the scratch folder, which
    // a table of fixed messages cannot spell out. Searching with rfind from position 0 can match
    // at the very start and nowhere else, so it checks that the error begins with the path.
    std::string message_of(const std::string& text) {
        ModPackage p;
        std::string error;
        if (read(text, p, error)) return "";
        const std::string prefix = (dir / "pkg" / "manifest.toml").string() + ": ";
        EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
        return error.substr(prefix.size());
    }
};

// One table drives the reader through accepted and refused manifests. Several texts break two
// rules at once, and the expected message then fixes which check comes first, so moving a check
// inside the reader can fail a case even though the manifest is still refused.
TEST_F(ModManifest, EachBrokenRuleGivesItsMessage) {
    // The overlay cases name these files. A payload must exist, and the accepted case must also
    // match its hash, so they are written before the table is run.
    write_text(dir / "pkg" / "payload.bin", "pay");
    // Exists but holds no bytes, so the overlay cases that name it get past the lookup. Paired
    // with the hash of "pay" it must report emptiness, which puts that check ahead of the
    // checksum; paired with 64 capital letters it must report the form of the hash, which comes
    // earlier still.
    write_text(dir / "pkg" / "empty.bin", "");
    // A directory that bears the name of a patch file. The derived_disc case expects it to be
    // reported as missing, so it is not enough for the reader to find that the path exists.
    fs::create_directories(dir / "pkg" / "folder.vcdiff");
    const std::string pay = fingerprint_text("pay");
    // Stops right after the equals sign, so a case goes on with the quoted target and then its own
    // keys. The leading newline ends whatever line came before.
    const std::string patch = "\n[[patch]]\nfeature = \"f\"\ntarget = ";
    struct Case {
        std::string text;
        std::string message;  // "" accepted; "*" the TOML library's own text
    };
    // The numbers sit right at the limits. Two bytes at disc_user offset 2047 would end at 2049,
    // past the 2048 user bytes of a sector, while one byte at raw offset 2351 ends exactly at 2352
    // and is accepted. Five bytes at 0xFFFFFFFC run one past the 32-bit space. A u16le value at
    // offset 3 needs five bytes where four are expected. Sparse fields at offsets 0 and 1 collide
    // when the first is two bytes long; moved to offset 2, the second fits. Default 10 with step 3
    // from 0 is not a multiple, so it is refused.
    const Case cases[] = {
        {header(0), "unsupported format_version"},
        {header(12), "unsupported format_version"},
        {header(1), ""},
        {header(11), ""},
        {"format_version = 99\nid = \"m\"\nversion = \"1.0.0\"\nname = \"M\"\n[[author_link]]\nname = \"a\"\nurl = \"ftp://x\"\n",
         "author link URL must use http or https"},
        {header(1, "[[author_link]]\nname = \"a\"\nurl = \"https://x\"\n[[author_link]]\nname = \"a\"\nurl = \"https://y\""),
         "empty or duplicate author link name"},
        {header(1, "source_url = \"git://x\""), "source URL must use http or https"},
        {header(1, "resolver = \"builtin:\""), ""},
        {header(1, "resolver = \"Builtin:x\""), "resolver must be declarative or builtin:<id>"},
        {header(1, "save_compatibility = \"mine\""), "save_compatibility must be shared or isolated"},
        {header(1, "channel = 3"), "*"},
        // A key of thousands of parts is refused before the parser, which reads it in quadratic time.
        {header(1, "a" + [] { std::string k; for (int i = 0; i < 20000; ++i) k += ".a"; return k; }() + " = 1"),
         "has a key or table name of more than 32 dotted parts (line 5): refused before parsing"},
        {header(1, "channel = \"beta\""), "channel must be stable, experimental or developer"},
        {header(1, "prepare = 3"), ""},
        {header(8, "prepare = \"iso\""), "media preparation requires format_version 9 and a valid provider id"},
        {header(1, "conflicts = [\"Other\"]"), "invalid conflict id"},
        {"format_version = 1\nid = \"m\"\nversion = \"1.0\"\nname = \"M\"\n", "invalid semantic version"},
        {"format_version = 1\nid = \"M\"\nversion = \"1.0.0\"\nname = \"M\"\n", "invalid package id"},
        {"format_version = 1\nid = \"m\"\nversion = \"1.0.0\"\nname = \"M\"\n", "package has no [[target]] entries"},
        {"format_version = 1\nid = \"m\"\nversion = \"1.0.0\"\nname = \"M\"\n[[target]]\n", "*"},
        {header(1) + "[[dependency]]\nid = \"B\"\n", "invalid dependency id"},
        {header(1, "feature = []"), "package has no [[feature]] entries"},
        {header(1) + kFeatures + "vsync = \"off\"\n", "feature vsync requires format_version 11"},
        {header(11) + kFeatures + "vsync = \"on\"\n", "feature vsync must be \"off\""},
        {header(5) + kFeatures + "channel = \"experimental\"\n", "per-feature channel requires format_version 6"},
        {header(1) + kFeatures + kFeatures, "invalid or duplicate feature id"},
        {header(1) + kFeatures + kIntOption + kIntOption, "invalid or duplicate option id"},
        {header(1) + kFeatures + "[[option]]\nfeature = \"g\"\nid = \"o\"\nlabel = \"O\"\ntype = \"boolean\"\n",
         "option references unknown feature"},
        {header(1) + kFeatures + "[[option]]\nfeature = \"f\"\nid = \"o\"\nlabel = \"O\"\ntype = \"boolean\"\ndefault = true\n", ""},
        {header(1) + kFeatures + "[[option]]\nfeature = \"f\"\nid = \"o\"\nlabel = \"O\"\ntype = \"choice\"\ndefault = \"a\"\nchoice = []\n",
         "choice default is not declared"},
        {header(1) + kFeatures + "[[option]]\nfeature = \"f\"\nid = \"o\"\nlabel = \"O\"\ntype = \"integer\"\nmin = 0\nmax = 10\nstep = 3\ndefault = 10\n",
         "invalid integer bounds/default"},
        {header(1) + kFeatures + "[[option]]\nfeature = \"f\"\nid = \"o\"\nlabel = \"O\"\ntype = \"text\"\n", "unknown option type"},
        {header(1) + kFeatures + kIntOption + "[[option]]\nfeature = \"f\"\nid = \"o\"\nlabel = \"O\"\ntype = \"boolean\"\ndisabled_by = \"level\"\n",
         "option disabled_by must name a boolean option in the same feature"},
        {header(4) + kFeatures + kIntOption + patch + "\"main_exe\"\naddress = 0\nexpected = \"00\"\nreplace = \"01\"\nwhen_option = \"level\"\nwhen_value = \"\"\n",
         "patch condition requires both when_option and when_value"},
        {header(4) + kFeatures + kIntOption + patch + "\"main_exe\"\naddress = 0\nexpected = \"00\"\nreplace = \"01\"\nwhen_option = \"level\"\nwhen_value = \"4\"\nwhen = {level = \"6\"}\n",
         "patch has conflicting conditions for level"},
        {header(4) + kFeatures + kIntOption + patch + "\"main_exe\"\naddress = 0\nexpected = \"00\"\nreplace = \"01\"\nwhen = {level = \"04\"}\n",
         "patch condition has invalid option value"},
        {header(4) + kFeatures + kIntOption + patch + "\"main_exe\"\naddress = 0\nexpected = \"00\"\nreplace = \"01\"\nwhen = {speed = \"4\"}\n",
         "patch references unknown option"},
        {header(4) + kFeatures + kIntOption + patch + "\"main_exe\"\naddress = 0\nexpected = \"00\"\nreplace = \"01\"\nwhen_integer = {option = \"level\", op = \"eq\", value = 7}\n",
         "when_integer equality value is not selectable"},
        {header(4) + kFeatures + kIntOption + patch + "\"main_exe\"\naddress = 0\nexpected = \"00\"\nreplace = \"01\"\nwhen_integer = {option = \"level\", op = \"lt\", value = 11}\n",
         "when_integer value is outside option bounds"},
        {header(4) + kFeatures + kIntOption + patch + "\"main_exe\"\naddress = 0\nexpected = \"00\"\nreplace = \"01\"\nwhen_integer = {option = \"level\", op = \"lt\", value = 7, values = 1}\n",
         "when_integer has unknown field: values"},
        {header(1) + kFeatures + patch + "\"disc_user\"\noffset = 2047\nexpected = \"0000\"\nreplace = \"0101\"\n",
         "disc patch may not cross a sector boundary"},
        {header(1) + kFeatures + patch + "\"disc\"\noffset = 2351\nexpected = \"00\"\nreplace = \"01\"\n", ""},
        {header(1) + kFeatures + patch + "\"main_exe\"\naddress = 0xFFFFFFFC\nexpected = \"0000000000\"\nreplace = \"0101010101\"\n",
         "main_exe patch exceeds 32-bit guest address space"},
        {header(1) + kFeatures + patch + "\"main_exe\"\naddress = 0\nexpected = \"0\"\nreplace = \"1\"\n",
         "patch expected must be non-empty hex"},
        {header(1) + kFeatures + patch + "\"main_exe\"\naddress = 0\nexpected = \"00\"\n",
         "patch requires exactly one of replace, replace_from, or fields"},
        {header(3) + kFeatures + kIntOption + patch + "\"main_exe\"\naddress = 0\nexpected = \"00000000\"\nreplace_from = {option = \"level\", encoding = \"u16le\", offset = 3}\n",
         "replace_from value exceeds expected byte range"},
        {header(3) + kFeatures + kIntOption + patch + "\"main_exe\"\naddress = 0\nexpected = \"0000803c00000835\"\nreplace_from = {option = \"level\", encoding = \"mips_lui_ori_u32\"}\n",
         "typed MIPS encoding guard is not a linked LUI/ORI register pair"},
        {header(3) + kFeatures + kIntOption + patch + "\"main_exe\"\naddress = 0\nexpected = \"0180083c10000835\"\nreplace_from = {option = \"level\", encoding = \"mips_lui_ori_u32\"}\n", ""},
        {header(3) + kFeatures + kIntOption + patch + "\"main_exe\"\naddress = 2\nexpected = \"0180083c10000835\"\nreplace_from = {option = \"level\", encoding = \"mips_lui_ori_u32\"}\n",
         "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero without an addend"},
        {header(4) + kFeatures + kIntOption + patch + "\"main_exe\"\naddress = 0\nexpected = \"000000\"\nfields = [{offset = 0, replace = \"0101\"}, {offset = 1, replace = \"02\"}]\n",
         "sparse patch fields overlap"},
        {header(4) + kFeatures + kIntOption + patch + "\"main_exe\"\naddress = 0\nexpected = \"000000\"\nfields = [{offset = 0, replace = \"0101\"}, {offset = 2, option = \"level\", encoding = \"u8\"}]\n", ""},
        {header(4) + kFeatures + kIntOption + patch + "\"main_exe\"\naddress = 0\nexpected = \"000000\"\nfields = [{addend = 1}]\n",
         "sparse dynamic field requires option and encoding"},
        {header(4) + "[[patch]]\ntarget = \"main_exe\"\naddress = 0\nexpected = \"00\"\nreplace = \"01\"\n[[overlay]]\nfeature = \"legacy\"\n",
         "disc overlays require explicit [[feature]] ownership"},
        {header(4) + kFeatures + "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 0\nfile = \"payload.bin\"\nsha256 = \"" + pay + "\"\n", ""},
        {header(4) + kFeatures + "[[overlay]]\nfeature = \"f\"\ntarget = \"disc\"\noffset = 0\nfile = \"payload.bin\"\nsha256 = \"" + pay + "\"\n",
         "overlay target must be disc_raw or disc_user"},
        {header(4) + kFeatures + "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 0\nfile = \"empty.bin\"\nsha256 = \"" + pay + "\"\n",
         "overlay payload is empty"},
        {header(4) + kFeatures + "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 0\nfile = \"empty.bin\"\nsha256 = \"" + std::string(64, 'A') + "\"\n",
         "overlay hashes must be lowercase SHA-256"},
        {header(4) + kFeatures + "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 0\nfile = \"../payload.bin\"\nsha256 = \"" + pay + "\"\n",
         "overlay file path is unsafe"},
        {header(4) + kFeatures + "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 0\nfile = \"payload.bin\"\nsha256 = \"" + kZero + "\"\n",
         "overlay payload checksum failed"},
        {"format_version = 4\nid = \"m\"\nversion = \"1.0.0\"\nname = \"M\"\n[[target]]\ngame_id = \"G\"\n" + kFeatures +
             "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 0\nfile = \"payload.bin\"\nsha256 = \"" + pay + "\"\n",
         "feature disc overlays require an exact disc_sha256 on every [[target]]"},
        {header(4) + kFeatures + "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\n", "resources require format_version 5"},
        {header(8) + kFeatures + "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\nsha256 = \"" + kZero + "\"\n", "*"},
        {header(8) + kFeatures + "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\nformat = \"psx-mode2\"\nsize = 1051200000\nsha256 = \"" + kZero + "\"\n", ""},
        {header(8) + kFeatures + "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\nformat = \"psx-mode2\"\nsize = 1051200001\nsha256 = \"" + kZero + "\"\n",
         "invalid verified media identity or format"},
        // Real CD images: an 80-minute raw image is 846,720,000 bytes.
        {header(8) + kFeatures + "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\nformat = \"psx-disc\"\nsize = 846720000\nsha256 = \"" + kZero + "\"\n", ""},
        {header(8) + kFeatures + "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\nformat = \"psx-disc\"\nsize = 1058400001\nsha256 = \"" + kZero + "\"\n",
         "invalid verified media identity or format"},
        {header(8) + kFeatures + "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\nformat = \"file\"\nsize = 536870913\nsha256 = \"" + kZero + "\"\n",
         "invalid verified media identity or format"},
        {header(8) + kFeatures + "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\nformat = \"folder\"\nsize = 5\nsha256 = \"" + kZero + "\"\n",
         "invalid verified media identity or format"},
        {header(9) + kFeatures + "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\ninput_only = true\n",
         "source inputs require a trusted preparer"},
        {header(8) + kFeatures + "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\ninput_only = true\n",
         "source bindings require format_version 9"},
        {header(9) + kFeatures + "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\ndefault = \"../x\"\n",
         "resource default must be a safe package-relative file or folder"},
        {header(9) + kFeatures + "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\nformat = \"tape\"\n", "unsupported resource format"},
        {header(3) + kFeatures + kIntOption +
             "[[option]]\nfeature = \"f\"\nid = \"cap\"\nlabel = \"Cap\"\ntype = \"integer\"\nmin = 0\nmax = 10\ndefault = 1\n"
             "[[constraint]]\nfeature = \"f\"\nkind = \"ordered_integer\"\ndirection = \"nondecreasing\"\noptions = [\"level\", \"cap\"]\n",
         "constraint defaults are invalid: Level must be less than or equal to Cap"},
        {header(3) + kFeatures + "[[constraint]]\nfeature = \"f\"\nkind = \"requires_feature\"\nrequires_feature = \"f\"\n",
         "requires_feature constraints require format_version 4"},
        {header(7) + kFeatures + "[[requirement]]\nfeature = \"f\"\npackage = \"b\"\nrequires_feature = \"g\"\nversions = \"1\"\n",
         "requirement has unknown field: versions"},
        {header(7) + kFeatures + "[[requirement]]\nfeature = \"f\"\npackage = \"m\"\nrequires_feature = \"g\"\n",
         "requirement names its own package; use a requires_feature [[constraint]] instead"},
        {header(7) + "[[requirement]]\nfeature = \"legacy\"\npackage = \"b\"\nrequires_feature = \"g\"\n",
         "requirements require explicit [[feature]] ownership"},
        {header(10) + kFeatures + "[[plugin]]\nfeature = \"f\"\nid = \"p\"\nnetplay = \"host_only\"\n",
         "plugin netplay = \"host_only\" requires format_version 11"},
        {header(11) + kFeatures + "[[plugin]]\nfeature = \"f\"\nid = \"p\"\nnetplay = \"host_only\"\n" + patch +
             "\"main_exe\"\naddress = 0\nexpected = \"00\"\nreplace = \"01\"\n",
         "feature f: a netplay = \"host_only\" plugin's feature may contribute nothing but host_only plugins"},
        {header(1) + "[[derived_disc]]\npatch = \"folder.vcdiff\"\npatch_sha256 = \"" + kZero + "\"\noutput_size = 1\noutput_sha256 = \"" + kZero + "\"\n",
         "derived_disc patch asset is missing: folder.vcdiff"},
        {header(1) + kFeatures + "[[derived_disc]]\npatch = \"x\"\n",
         "derived_disc is a legacy conversion artifact and may not be used by feature-style packages"},
        {"format_version = 1\nid = \"m\"\n[[", "*"},
        // Nesting deep enough to overflow a recursive parser is refused before parsing.
        {header(1, "deep = " + std::string(200000, '[')), "*"},
    };
    // The checks in the loop are EXPECT, not ASSERT, so a broken case is reported and the
    // remaining ones still run.
    for (const Case& c : cases) {
        // The cases have no names, so the manifest text is what identifies a failure. The trace
        // has to be set before message_of runs, because that helper has a check of its own on the
        // path prefix.
        SCOPED_TRACE(c.text);
        const std::string got = message_of(c.text);
        // For wording that belongs to the TOML library it is enough that the manifest was refused
        // with some text after the path. An accepted manifest gives an empty string and fails
        // here.
        if (c.message == "*") {
            EXPECT_FALSE(got.empty());
        } else {
            // Also covers the accepted cases: their expected message is empty, and so is the
            // result of a successful read. If such a manifest is refused, the reason shows up in
            // the failure output.
            EXPECT_EQ(got, c.message);
        }
    }
}

// Every key keeps its kind when given a value of the wrong TOML type: a lenient key silently
// takes its default, an optional or required one rejects the version with the library's text.
TEST_F(ModManifest, EachKeyGivenTheWrongTypeIsLenientOrRefusedByItsKind) {
    // Matches the hash that the overlay text below declares, so in those cases the added key is
    // the one thing wrong.
    write_text(dir / "pkg" / "payload.bin", "pay");
    // The derived_disc case needs this file to be there. The hash declared for it is not worked
    // out from this text, yet the case expects acceptance: reading a manifest looks for the patch
    // file but does not compare its checksum, unlike an overlay payload.
    write_text(dir / "pkg" / "d.vcdiff", "delta");
    // The second feature gives the requires_feature constraint something declared to point at.
    const std::string f = kFeatures, g = "\n[[feature]]\nid = \"g\"\nname = \"G\"\n";
    // Holds just the three keys that name the resource and leaves the table open, so the keys
    // under test can be appended.
    const std::string resource = "\n[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\n";
    // Unlike the text of the same name in the test above, this one is complete up to its
    // replacement. A patch takes exactly one of replace, replace_from or fields, and the case has
    // to supply it.
    const std::string patch = "\n[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0\nexpected = \"00\"\n";
    const std::string overlay = "\n[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 0\nfile = \"payload.bin\"\nsha256 = \"" +
                                fingerprint_text("pay") + "\"\n";
    // Has no default of its own, so a case can add one without declaring the key twice, which TOML
    // forbids. The default of a boolean option is written as the text "true" or "false"; a bare
    // TOML true has the wrong type and is read as if it were absent.
    const std::string boolean = "\n[[option]]\nfeature = \"f\"\nid = \"b\"\nlabel = \"B\"\ntype = \"boolean\"\n";
    using Check = std::function<void(const ModPackage&)>;
    // Pairs a manifest that has wrongly typed keys with what should come of it. The message of a
    // refusal is not compared here, just the fact of it.
    struct Case {
        std::string text;
        Check lenient;  // null: the version is refused
    };
    // All the texts declare format_version 11, the highest the reader accepts, so a key cannot be
    // refused for needing a newer format and a refusal can be put down to its type. When a key is
    // added to the reader, a row belongs in the half that matches how it is read.
    const Case cases[] = {
        // lenient keys
        {header(11, "prepare = 7"), [](const ModPackage& p) { EXPECT_EQ(p.prepare, ""); }},
        {header(11) + f + "default_enabled = \"yes\"\nhidden = 1\nquick = \"true\"\n",
         [](const ModPackage& p) { EXPECT_FALSE(p.feature[0].default_enabled || p.feature[0].hidden || p.feature[0].quick); }},
        {header(11) + f + boolean + "default = true\n", [](const ModPackage& p) { EXPECT_EQ(p.option[0].default_value, "false"); }},
        {header(11) + f + "\n[[option]]\nfeature = \"f\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = 0\nmax = 9\nstep = \"2\"\ndefault = 3\n",
         [](const ModPackage& p) { EXPECT_EQ(p.option[0].step, 1); }},
        {header(11) + f + resource + "description = 1\nfile_patterns = 1\nfile_description = 1\ntexture_game_id = 1\nformat = 1\n"
                                     "required = \"yes\"\nshared_source = 1\ninput_only = \"true\"\nhidden = \"true\"\ndefault = 1\n",
         [](const ModPackage& p) {
             const ModResource& r = p.resource[0];
             // Joined strings are empty only if every part is, so this one comparison covers six
             // keys. A failure prints the joined text, not the name of the key it came from.
             EXPECT_EQ(r.description + r.file_patterns + r.file_description + r.texture_game_id + r.shared_source + r.default_path, "");
             // The fallback is the ordinary default, not an empty string. A format of the right
             // type but with an unknown name, such as "tape", is refused instead.
             EXPECT_EQ(r.format, "file");
             // The quoted "true" must not count as true. For input_only this matters beyond the
             // flag itself, because a real true in a package without a preparer would get the
             // manifest refused.
             EXPECT_FALSE(r.required || r.input_only || r.hidden);
         }},
        {header(11) + f + g + "\n[[constraint]]\nfeature = \"f\"\nkind = \"requires_feature\"\nrequires_feature = \"g\"\n"
                              "requires_option = 1\nrequires_value = 2\n",
         [](const ModPackage& p) { EXPECT_EQ(p.constraint[0].requires_option + p.constraint[0].requires_value, ""); }},
        {header(11) + f + "\n[[requirement]]\nfeature = \"f\"\npackage = \"other\"\nrequires_feature = \"x\"\nversion = 1\n",
         [](const ModPackage& p) { EXPECT_EQ(p.requirement[0].version, "*"); }},
        {header(11) + f + kIntOption + patch + "order = \"3\"\n"
             "replace_from = {option = \"level\", encoding = \"u8\", offset = \"1\", addend = \"1\", omit_when_default = \"yes\"}\n",
         [](const ModPackage& p) {
             // The fallback order is the patch's position in the file, which is 0 for the first
             // patch.
             EXPECT_EQ(p.patch[0].order, 0);
             // Acceptance already shows that the quoted offset was dropped: a u8 value at offset 1
             // would need two bytes, and expected holds one.
             EXPECT_EQ(p.patch[0].replace_from_offset, 0u);
             EXPECT_EQ(p.patch[0].replace_from_addend, 0);
             EXPECT_FALSE(p.patch[0].replace_from_omit_when_default);
         }},
        {header(11) + f + patch + "fields = [{offset = \"1\", replace = \"01\"}]\n",
         [](const ModPackage& p) { EXPECT_EQ(p.patch[0].fields[0].offset, 0u); }},
        {header(11) + f + overlay + "order = \"x\"\n", [](const ModPackage& p) { EXPECT_EQ(p.overlay[0].order, 0); }},
        {header(11) + f + "\n[[plugin]]\nfeature = \"f\"\nid = \"p\"\norder = \"x\"\nnetplay = 1\n",
         [](const ModPackage& p) {
             const ModPlugin& x = p.plugin[0];
             EXPECT_EQ(x.order, 0);
             // A netplay value of the wrong type leaves the plugin with none of the four flags
             // set, the same as if the key were not there.
             EXPECT_FALSE(x.netplay_local_view || x.netplay_input || x.netplay_host_output || x.netplay_host_only);
         }},
        {header(11) + "\n[[derived_disc]]\nkind = 1\npatch = \"d.vcdiff\"\npatch_sha256 = \"" + kZero + "\"\noutput_size = 1\n"
                      "output_sha256 = \"" + kZero + "\"\n",
         [](const ModPackage& p) { EXPECT_EQ(p.derived_disc[0].kind, "vcdiff"); }},
        // optional and required keys
        {header(11, "author = 1"), nullptr},
        {header(11, "description = 1"), nullptr},
        {header(11, "license = 1"), nullptr},
        {header(11, "source_name = 1"), nullptr},
        {header(11, "source_url = 1"), nullptr},
        {header(11, "resolver = 1"), nullptr},
        {header(11, "save_compatibility = 1"), nullptr},
        {header(11, "channel = 1"), nullptr},
        {header(11, "conflicts = [1]"), nullptr},
        {header(11, "author_link = 1"), nullptr},
        {"format_version = 11\nid = \"m\"\nversion = \"1.0.0\"\nname = \"M\"\n[[target]]\ngame_id = \"G\"\nexe_sha256 = 1\n", nullptr},
        {header(11) + "\n[[dependency]]\nid = \"d\"\nversion = 1\n", nullptr},
        {header(11) + f + "author = 1\n", nullptr},
        {header(11) + f + "description = 1\n", nullptr},
        {header(11) + f + "group = 1\n", nullptr},
        {header(11) + f + "vsync = 1\n", nullptr},
        {header(11) + f + "channel = 1\n", nullptr},
        {header(11) + f + boolean + "description = 1\n", nullptr},
        {header(11) + f + boolean + "group = 1\n", nullptr},
        {header(11) + f + boolean + "disabled_by = 1\n", nullptr},
        {header(11) + f + overlay + "expected_sha256 = 1\n", nullptr},
        {header(11) + f + kIntOption + patch + "replace = \"01\"\nwhen_option = 1\nwhen_value = \"2\"\n", nullptr},
        {header(11) + f + kIntOption + patch + "replace = \"01\"\nwhen = {level = 2}\n", nullptr},
    };
    for (const Case& c : cases) {
        // Declared inside the loop, so a lenient check cannot pass on values left behind by an
        // earlier case.
        ModPackage p;
        std::string error;
        const bool ok = read(c.text, p, error);
        // A row with a check must be accepted and a row without one refused; both mistakes land
        // here. The reader's error and the manifest are printed because the rows have no names.
        EXPECT_EQ(ok, c.lenient != nullptr) << error << "\n" << c.text;
        // Both halves of the condition are needed. The checks index into vectors such as
        // p.feature[0], which a refused manifest may have left empty, and calling an empty
        // std::function throws, which would end the loop at the first row that was wrongly
        // accepted.
        if (ok && c.lenient) c.lenient(p);
    }
}

// Reads one manifest that leaves out as much as it can, without any [[feature]] table, and checks
// what the reader supplies in place of the missing keys.
TEST_F(ModManifest, FillsDefaultsAndDerivedFields) {
    // The three patches differ on purpose: the first has two conditions, the second has neither
    // condition nor order, and the third sets a negative order. The option zoom is declared before
    // shape and also comes first in the condition, which is what makes the check on when_option
    // below meaningful.
    const std::string text = header(4, "author = \"A\"\ndescription = \"D\"\nsource_url = \"https://x\"") +
                             "[[option]]\nid = \"zoom\"\nlabel = \"Z\"\ntype = \"boolean\"\n"
                             "[[option]]\nid = \"shape\"\nlabel = \"A\"\ntype = \"boolean\"\n"
                             "[[dependency]]\nid = \"base\"\n"
                             "[[patch]]\ntarget = \"main_exe\"\naddress = 0\nexpected = \"00\"\nreplace = \"01\"\nwhen = {zoom = \"true\", shape = \"false\"}\n"
                             "[[patch]]\ntarget = \"main_exe\"\naddress = 4\nexpected = \"00\"\nreplace = \"01\"\n"
                             "[[patch]]\ntarget = \"main_exe\"\naddress = 8\nexpected = \"00\"\nreplace = \"01\"\norder = -4\n";
    ModPackage p;
    std::string error;
    // Has to be ASSERT: the lines below index into vectors that a failed read may leave empty.
    ASSERT_TRUE(read(text, p, error)) << error;
    // A source_url given without a source_name gets this label.
    EXPECT_EQ(p.source_name, "Project page");
    EXPECT_EQ(p.resolver, "declarative");
    EXPECT_EQ(p.save_compatibility, "shared");
    // Taken from where the manifest lies, not from anything written in it.
    EXPECT_EQ(p.folder, dir / "pkg");
    // A package that declares no features gets exactly one made for it, so its options and patches
    // have an owner.
    ASSERT_EQ(p.feature.size(), 1u);
    EXPECT_TRUE(p.feature[0].legacy);
    EXPECT_EQ(p.feature[0].id, "legacy");
    // The made-up feature has no text of its own, so its name, author and description are copied
    // from the package header.
    EXPECT_EQ(p.feature[0].name, "M");
    EXPECT_EQ(p.feature[0].author, "A");
    EXPECT_EQ(p.feature[0].description, "D");
    // An option without a feature key goes to the made-up feature. That is what makes these option
    // tables valid, since an option naming an unknown feature is refused.
    EXPECT_EQ(p.option[0].feature, "legacy");
    EXPECT_EQ(p.option[0].default_value, "false");
    // A dependency that gives no version gets "*", the same value a requirement falls back to.
    EXPECT_EQ(p.dependency[0].version, "*");
    ASSERT_EQ(p.patch.size(), 3u);
    // A when table with several entries is also mirrored into this single pair, and the entry
    // chosen is the first by sorted key. The text puts zoom first, yet shape is stored, so the
    // order of writing has no influence.
    EXPECT_EQ(p.patch[0].when_option, "shape");
    EXPECT_EQ(p.patch[0].when_value, "false");
    EXPECT_EQ(p.patch[0].order, 0);
    // Without an order key a patch takes its position in the file, so this second one gets 1 and
    // patches left alone keep the order they were written in.
    EXPECT_EQ(p.patch[1].order, 1);
    // An explicit order replaces the position, which would have been 2 here. Negative values are
    // kept as given, so a patch can be ordered ahead of those numbered by position.
    EXPECT_EQ(p.patch[2].order, -4);
    // A package is a plain value: editing a copy must leave the one it was made from as it was,
    // down to the entries inside its vectors.
    ModPackage copy = p;
    copy.option[0].label = "changed";
    EXPECT_EQ(p.option[0].label, "Z");
}

}  // namespace
