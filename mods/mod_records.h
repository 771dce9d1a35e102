// The records of the mod package catalog: one package version as its manifest describes it, the
// player's selections, and the parts of a content plan that selection logic fills. Plain values:
// every record owns its members, so copies are independent snapshots.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace AmbertideV4 {

// The int32_t base fixes the size of these enums and lets them hold any 32-bit number, so a value
// cast from outside may match no enumerator. Code that switches on one needs a path for that case.
enum ModChannel : int32_t { MOD_CHANNEL_STABLE = 0, MOD_CHANNEL_EXPERIMENTAL = 1, MOD_CHANNEL_DEVELOPER = 2 };
enum ModPackageOrigin : int32_t { MOD_ORIGIN_BUNDLED = 0, MOD_ORIGIN_INSTALLED = 1 };
enum ModPatchTarget : int32_t { MOD_TARGET_MAIN_EXE = 0, MOD_TARGET_DISC_RAW = 1, MOD_TARGET_DISC_USER = 2 };
// The little-endian forms put the low byte first: 0x1234 as U16LE is 34 12. In MIPS, ori
// zero-extends its immediate, so a lui/ori pair holds 0x80129ABC as the plain halves 0x8012 and
// 0x9ABC, with no carry to correct.
enum ModValueEncoding : int32_t {
    MOD_ENC_U8 = 0,
    MOD_ENC_U16LE = 1,
    MOD_ENC_U32LE = 2,
    MOD_ENC_MIPS_LUI_ORI_U32 = 3,
};
// EQ alone has a written value and the rest count up from it, NE 1 to GE 5. An operator inserted
// in the middle renumbers those after it.
enum ModIntegerPredicateOp : int32_t { MOD_OP_EQ = 0, MOD_OP_NE, MOD_OP_LT, MOD_OP_LE, MOD_OP_GT, MOD_OP_GE };
enum ModOptionType : int32_t { MOD_OPTION_BOOLEAN = 0, MOD_OPTION_CHOICE = 1, MOD_OPTION_INTEGER = 2 };
enum ModConstraintKind : int32_t { MOD_CONSTRAINT_ORDERED_INTEGER = 0, MOD_CONSTRAINT_REQUIRES_FEATURE = 1 };
// Both directions admit equal neighbours: 1, 1, 3 is nondecreasing, 3, 3, 1 is nonincreasing, and
// 2, 2 is both.
enum ModConstraintDirection : int32_t { MOD_DIR_NONDECREASING = 0, MOD_DIR_NONINCREASING = 1 };

// Option id -> the value text the option must have; keys in byte order.
using ModConditionMap = std::map<std::string, std::string>;

struct ModAuthorLink {
    std::string name;
    std::string url;
};

struct ModTarget {
    std::string game_id;
    std::string exe_sha256;
    std::string disc_sha256;
};

struct ModRequirement {
    std::string id;
    // Versions are kept as text. A plain string comparison puts 1.10 before 1.9, so ordering them
    // takes a comparison of the numeric parts.
    std::string version;
};

struct ModFeature {
    std::string id;
    std::string name;
    std::string author;
    std::string description;
    std::string group;
    ModChannel channel = MOD_CHANNEL_STABLE;
    bool default_enabled = false;
    bool hidden = false;
    bool legacy = false;
    bool quick = false;
    bool host_only = false;
    bool vsync_off = false;
};

struct ModChoice {
    std::string value;
    std::string label;
};

struct ModOption {
    std::string feature;
    std::string id;
    std::string label;
    std::string description;
    std::string group;
    ModOptionType type = MOD_OPTION_BOOLEAN;
    // Text whatever the option's type, like the values in ModConditionMap and in the selection
    // records. Spelling therefore counts when values are compared as strings: 1 and 01 are the
    // same integer but different texts.
    std::string default_value;
    // Left unset, the bounds span just 0, with a step of 1. The record checks nothing, so min
    // above max or a step of 0 can be stored, and code that divides by step has to rule out 0
    // first.
    int64_t min = 0;
    int64_t max = 0;
    int64_t step = 1;
    std::vector<ModChoice> choice;
    std::string disabled_by;
};

struct ModResource {
    std::string feature;
    // An empty map names no option and so lists no condition. A map holds one value per key, so
    // one option can't be given two accepted values here.
    ModConditionMap when;
    std::string id;
    std::string label;
    std::string description;
    std::string file_patterns;
    std::string file_description;
    std::string texture_game_id;
    std::string format;
    bool required = false;
    uint64_t size = 0;
    std::string sha256;
    std::string shared_source;
    bool input_only = false;
    bool hidden = false;
    std::string default_path;
};

struct ModConstraint {
    std::string feature;
    // One record has room for both kinds of constraint, so kind has to be read before the other
    // members. Those that a kind doesn't use can stay at their defaults, which look like ordinary
    // values.
    ModConstraintKind kind = MOD_CONSTRAINT_ORDERED_INTEGER;
    ModConstraintDirection direction = MOD_DIR_NONDECREASING;
    std::vector<std::string> options;
    std::string requires_feature;
    std::string requires_option;
    std::string requires_value;
};

struct ModFeatureRequirement {
    std::string feature;
    std::string package;
    std::string version;
    std::string requires_feature;
    ModConditionMap when;
};

struct ModPatchField {
    uint64_t offset = 0;
    std::vector<uint8_t> replace;
    std::string option;
    ModValueEncoding encoding = MOD_ENC_U8;
    // Signed and wider than the encodings' one, two or four bytes, so a sum can leave the
    // encodable range: 250 plus 10 is 260, above the 255 that fits in a U8. The record itself
    // doesn't rule that out.
    int64_t addend = 0;
};

struct ModPatch {
    std::string feature;
    ModPatchTarget target = MOD_TARGET_MAIN_EXE;
    uint64_t address = 0;
    // The two byte lists carry their own lengths, and nothing in the type ties them together. Code
    // that walks both with one index has to compare the sizes first.
    std::vector<uint8_t> expected;
    std::vector<uint8_t> replace;
    std::string replace_from_option;
    ModValueEncoding replace_from_encoding = MOD_ENC_U8;
    uint64_t replace_from_offset = 0;
    int64_t replace_from_addend = 0;
    bool replace_from_omit_when_default = false;
    std::string when_option;
    std::string when_value;
    ModConditionMap when;
    // A separate flag is needed because the defaults below, EQ and 0, also form a real condition:
    // an option equal to 0. Without the flag, that test and no test would look alike.
    bool has_when_integer = false;
    std::string when_integer_option;
    ModIntegerPredicateOp when_integer_op = MOD_OP_EQ;
    int64_t when_integer_value = 0;
    std::vector<ModPatchField> fields;
    // Defaults to 0 and need not be unique. A sort on it has to be stable if entries with equal
    // values are to keep their listed sequence.
    int64_t order = 0;
};

struct ModOverlay {
    std::string feature;
    ModPatchTarget target = MOD_TARGET_DISC_RAW;
    uint64_t offset = 0;
    std::filesystem::path file;
    std::string resource;
    uint64_t resource_offset = 0;
    std::string sha256;
    std::string expected_sha256;
    uint64_t size = 0;
    ModConditionMap when;
    bool has_when_feature = false;
    std::string when_feature_package;
    std::string when_feature_feature;
    // Both values are real conditions, feature on or feature off, so this member can't show that
    // no condition was given; has_when_feature does that.
    bool when_feature_enabled = true;
    int64_t order = 0;
};

struct ModPlugin {
    std::string feature;
    std::string id;
    ModConditionMap when;
    int64_t order = 0;
    bool netplay_local_view = false;
    bool netplay_input = false;
    bool netplay_host_output = false;
    bool netplay_host_only = false;
};

struct ModDerivedDisc {
    std::string kind;
    std::filesystem::path patch;
    std::string patch_sha256;
    // Signed, unlike the uint64_t sizes of ModResource and ModOverlay. Comparing it with one of
    // those converts a negative value to a huge unsigned number.
    int64_t output_size = 0;
    std::string output_sha256;
    std::string when_option;
    std::string when_value;
    ModConditionMap when;
};

// One package version.
struct ModPackage {
    int32_t format_version = 0;
    std::string id;
    std::string version;
    std::string name;
    std::string author;
    std::vector<ModAuthorLink> author_link;
    std::string description;
    std::string license;
    std::string source_name;
    std::string source_url;
    std::string resolver = "declarative";
    std::string prepare;
    std::string save_compatibility = "shared";
    ModChannel channel = MOD_CHANNEL_STABLE;
    // The default is the enumerator with value 1, not the zero one, so a package counts as
    // installed until bundled is set explicitly.
    ModPackageOrigin origin = MOD_ORIGIN_INSTALLED;
    std::filesystem::path folder;
    std::vector<ModTarget> target;
    std::vector<ModRequirement> dependency;
    std::vector<std::string> conflicts;
    // Features and the lists that follow are flat. An option, patch or overlay refers to its
    // feature by id text in its own feature member, so renaming a feature id means changing each
    // such reference too.
    std::vector<ModFeature> feature;
    std::vector<ModOption> option;
    std::vector<ModConstraint> constraint;
    std::vector<ModFeatureRequirement> requirement;
    std::vector<ModPatch> patch;
    std::vector<ModOverlay> overlay;
    std::vector<ModPlugin> plugin;
    std::vector<ModResource> resource;
    std::vector<ModDerivedDisc> derived_disc;
};

// The player's choice for one feature of a feature-style package.
struct ModFeatureSelection {
    // Has meaning of its own once enabled_set is true: false with enabled_set true is a feature
    // the player switched off, even where default_enabled is true.
    bool enabled = false;
    bool enabled_set = false;  // false: the feature's default_enabled applies
    std::map<std::string, std::string> values;
    std::map<std::string, std::string> resources;
};

// The player's choice for one package id.
struct ModSelection {
    bool enabled = false;             // legacy packages only
    std::string version;              // empty: the highest installed version
    std::map<std::string, std::string> values;  // legacy packages only
    std::map<std::string, ModFeatureSelection> features;
};

// The parts of a content plan that the selection logic fills; plan resolution adds the rest.
struct ModResolution {
    // Four members of one type, the required feature first and the one requiring it second.
    // Swapped values in a braced initializer still compile, so the order matters wherever one is
    // filled.
    struct ImplicitFeature {
        std::string package_id;
        std::string feature_id;
        std::string required_by_package_id;
        std::string required_by_feature_id;
    };
    struct Diagnostic {
        std::string message;
        std::string resource;
        std::string package_id;
        std::string feature_id;
        std::string other_package_id;
        std::string other_feature_id;
    };
    struct Field {
        uint64_t offset = 0;
        std::vector<uint8_t> bytes;
        // Memberwise: two fields are equal when offset and all bytes match. It also lets whole
        // vectors of Field be compared with ==, where the sequence counts as well.
        bool operator==(const Field&) const = default;
    };
    struct Write {
        ModPatchTarget target = MOD_TARGET_MAIN_EXE;
        uint64_t address = 0;
        std::vector<uint8_t> guard;
        std::vector<uint8_t> bytes;
        std::vector<Field> fields;
        std::string package_id;
        std::string feature_id;
    };
    struct Overlay {
        ModPatchTarget target = MOD_TARGET_DISC_RAW;
        uint64_t offset = 0;
        std::vector<uint8_t> payload;
        std::string sha256;
        std::string expected_sha256;
        std::string package_id;
        std::string feature_id;
    };
    struct DerivedDisc {
        std::string kind;
        std::filesystem::path patch;
        std::string patch_sha256;
        int64_t output_size = 0;
        std::string output_sha256;
        std::string package_id;
    };
    struct Plugin {
        std::string plugin_id;
        std::string package_id;
        std::string feature_id;
        bool netplay_local_view = false;
        bool netplay_input = false;
        bool netplay_host_output = false;
        bool netplay_host_only = false;
    };
    struct Resource {
        std::string package_id;
        std::string feature_id;
        std::string resource_id;
        std::filesystem::path path;
        std::string format;
        std::string sha256;
        uint64_t size = 0;
        // The verified content, loaded only when sha256 is set; copies share it.
        std::shared_ptr<const std::vector<uint8_t>> data;
    };
    // Starts false, so a plan that was default-constructed or abandoned halfway doesn't read as a
    // success.
    bool ok = false;
    std::string fingerprint;
    // Versions in effect, in dependency order; they point into the catalog the plan was made from.
    std::vector<const ModPackage*> packages;
    // Writes and the lists below hold their own strings and bytes, or share them in the case of
    // resource data, while packages holds bare pointers. Copying a plan copies those pointers, so
    // the copy too depends on the catalog staying alive and its packages not being erased.
    std::vector<Write> writes;
    std::vector<Overlay> overlays;
    std::vector<DerivedDisc> derived_discs;
    std::vector<Plugin> plugins;
    std::vector<Resource> resources;
    std::map<std::string, ModSelection> selections;
    std::vector<ImplicitFeature> implicit_features;
    std::vector<Diagnostic> diagnostics;
    std::vector<std::string> errors;
};

using ModCatalog = std::map<std::string, std::map<std::string, ModPackage>>;

}  // namespace AmbertideV4
