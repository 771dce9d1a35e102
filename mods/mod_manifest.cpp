// The manifest reader: manifest.toml of one package version into a ModPackage, strictly. The
// first broken rule ends the read; its message is the manifest path, ": " and one fixed text
// (or the TOML library's own, for syntax, missing keys and wrong types).
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "config/toml_file.h"
#include "mods/mod_packages.h"
#include "mods/mod_rules.h"

namespace AmbertideV4 {
namespace {

using TV = toml::value;

// The readers below refuse by throwing; read_manifest catches it, so nothing after a broken rule
// runs and code following a check may rely on what it tested.
[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

bool has(const TV& t, const char* key) { return t.is_table() && t.contains(key); }
std::string req_s(const TV& t, const char* key) { return toml::find<std::string>(t, key); }
// Strict optional read: a missing key gives def, but a present key of the wrong type throws.
// description = 5 is thus an error in the header, while in a resource, read with len_s, it counts
// as missing.
std::string opt_s(const TV& t, const char* key, const std::string& def) {
    return has(t, key) ? toml::find<std::string>(t, key) : def;
}
// Lenient optional read, as are len_i and len_b: a wrong type is treated as if the key were
// absent. Use req_s or opt_s where a mistyped value has to stop the read.
std::string len_s(const TV& t, const char* key, const std::string& def) {
    return has(t, key) && t.at(key).is_string() ? toml::get<std::string>(t.at(key)) : def;
}
int64_t req_i(const TV& t, const char* key) { return toml::find<int64_t>(t, key); }
int64_t len_i(const TV& t, const char* key, int64_t def) {
    return has(t, key) && t.at(key).is_integer() ? t.at(key).as_integer() : def;
}
bool req_b(const TV& t, const char* key) { return toml::find<bool>(t, key); }
bool len_b(const TV& t, const char* key, bool def) {
    return has(t, key) && t.at(key).is_boolean() ? t.at(key).as_boolean() : def;
}
// A missing key or a value that is no array throws, so callers test has() first where the list may
// be absent. The result refers into t, which has to outlive the loop over it.
const std::vector<TV>& array_of(const TV& t, const char* key) { return toml::find<std::vector<TV>>(t, key); }

// Keys in byte order, so "unknown field" names the same key on every run.
void only_keys(const TV& t, std::initializer_list<const char*> allowed, const std::string& message) {
    for (const auto& [key, value] : toml::get<std::map<std::string, TV>>(t)) {
        bool ok = false;
        for (const char* a : allowed) ok = ok || key == a;
        if (!ok) fail(message + key);
    }
}

// An entry that uses a key newer than its declared format is refused rather than ignored. This
// works only after read_header has set format_version.
void gate(const ModPackage& p, int32_t needed, const char* message) {
    if (p.format_version < needed) fail(message);
}

bool starts_http(const std::string& s) { return s.starts_with("https://") || s.starts_with("http://"); }

const ModFeature& declared_feature(const ModPackage& p, const std::string& id, const char* message) {
    const ModFeature* f = find_feature(p, id);
    if (!f) fail(message);
    return *f;
}

// A missing option and one of another type both give null, so each caller needs one message for
// the two cases. The pointer leads into p.option, which no longer grows once
// read_features_and_options is done.
const ModOption* integer_option(const ModPackage& p, const std::string& feature, const std::string& id) {
    const ModOption* o = find_option(p, feature, id);
    return o && o->type == MOD_OPTION_INTEGER ? o : nullptr;
}

// The option-value condition keys of one entry, checked against the options of its feature.
void read_conditions(const TV& entry, const std::vector<ModOption>& options, const std::string& feature,
                     ModConditionMap& when, const std::string& kind) {
    // The pair when_option/when_value and the table when are two spellings of the same thing and
    // end in one map. when_option = "mode" with when_value = "b" plus when = { mode = "b" } is
    // accepted; a table value of "c" for mode conflicts.
    const std::string opt = opt_s(entry, "when_option", ""), val = opt_s(entry, "when_value", "");
    if (opt.empty() != val.empty()) fail(kind + " condition requires both when_option and when_value");
    if (!opt.empty()) when[opt] = val;
    if (has(entry, "when")) {
        for (const auto& [key, value] : toml::find<std::map<std::string, std::string>>(entry, "when")) {
            const auto it = when.find(key);
            if (it != when.end() && it->second != value) fail(kind + " has conflicting conditions for " + key);
            when[key] = value;
        }
    }
    // Checked after merging, so each condition passes the same test whichever spelling it came
    // from. Options are matched by feature and id together, because two features may each have an
    // option of the same id.
    for (const auto& [key, value] : when) {
        const ModOption* found = nullptr;
        for (const ModOption& o : options)
            if (o.feature == feature && o.id == key) {
                found = &o;
                break;
            }
        if (!found) fail(kind + " references unknown option");
        if (!valid_option_value(*found, value)) fail(kind + " condition has invalid option value");
    }
}

// Tests whether the eight bytes from at on are a MIPS pair that loads a 32-bit constant: LUI into
// a register, then ORI with that register as source and target. The words 3C021234 and 34425678
// pass: opcodes 0x0F and 0x0D, register 2 in all three places, value 0x12345678. The caller must
// have checked that at + 8 lies within b.
bool linked_lui_ori(const std::vector<uint8_t>& b, size_t at) {
    const auto word = [&](size_t k) {
        return static_cast<uint32_t>(b[k]) | static_cast<uint32_t>(b[k + 1]) << 8 |
               static_cast<uint32_t>(b[k + 2]) << 16 | static_cast<uint32_t>(b[k + 3]) << 24;
    };
    const uint32_t w0 = word(at), w1 = word(at + 4);
    const uint32_t r = (w0 >> 16) & 31;
    // LUI has no source register, so that field must be zero. Register 0 is refused because it
    // always reads as zero and the pair would load nothing.
    return (w0 >> 26) == 0x0F && ((w0 >> 21) & 31) == 0 && r != 0 && (w1 >> 26) == 0x0D &&
           ((w1 >> 21) & 31) == r && ((w1 >> 16) & 31) == r;
}

void read_header(const TV& root, ModPackage& p) {
    const int64_t fv = req_i(root, "format_version");
    // Clamped before narrowing, as a plain cast would turn 4294967297 into 1. The range test
    // further down uses the unclamped fv, after the strings are read, so a missing id is reported
    // ahead of an unsupported format.
    p.format_version = fv < 0 ? 0 : fv > 1000 ? 1000 : static_cast<int32_t>(fv);
    p.id = req_s(root, "id");
    p.version = req_s(root, "version");
    p.name = req_s(root, "name");
    p.author = opt_s(root, "author", "");
    if (has(root, "author_link")) {
        std::set<std::string> names;
        for (const TV& e : array_of(root, "author_link")) {
            ModAuthorLink link{req_s(e, "name"), req_s(e, "url")};
            if (link.name.empty() || !names.insert(link.name).second) fail("empty or duplicate author link name");
            if (!starts_http(link.url)) fail("author link URL must use http or https");
            p.author_link.push_back(std::move(link));
        }
    }
    p.description = opt_s(root, "description", "");
    p.license = opt_s(root, "license", "");
    p.source_name = opt_s(root, "source_name", "");
    p.source_url = opt_s(root, "source_url", "");
    if (!p.source_url.empty() && !starts_http(p.source_url)) fail("source URL must use http or https");
    if (p.source_name.empty() && !p.source_url.empty()) p.source_name = "Project page";
    p.resolver = opt_s(root, "resolver", "declarative");
    p.save_compatibility = opt_s(root, "save_compatibility", "shared");
    if (has(root, "channel") && !mod_channel_from_name(req_s(root, "channel"), p.channel))
        fail("channel must be stable, experimental or developer");

    if (fv < 1 || fv > 11) fail("unsupported format_version");
    if (!valid_id(p.id)) fail("invalid package id");
    if (!parse_semver(p.version).valid) fail("invalid semantic version");
    if (p.name.empty()) fail("package name is empty");
    if (p.resolver != "declarative" && !p.resolver.starts_with("builtin:"))
        fail("resolver must be declarative or builtin:<id>");
    if (p.save_compatibility != "shared" && p.save_compatibility != "isolated")
        fail("save_compatibility must be shared or isolated");

    // The needed format and the form of the id share one message. read_resources later refuses
    // input_only resources when this is empty.
    p.prepare = len_s(root, "prepare", "");
    if (!p.prepare.empty() && (p.format_version < 9 || !valid_id(p.prepare)))
        fail("media preparation requires format_version 9 and a valid provider id");

    if (has(root, "target"))
        for (const TV& e : array_of(root, "target")) {
            ModTarget t{req_s(e, "game_id"), opt_s(e, "exe_sha256", ""), opt_s(e, "disc_sha256", "")};
            if (t.game_id.empty()) fail("target game_id is empty");
            p.target.push_back(std::move(t));
        }
    if (p.target.empty()) fail("package has no [[target]] entries");
    if (has(root, "dependency"))
        for (const TV& e : array_of(root, "dependency")) {
            ModRequirement d{req_s(e, "id"), opt_s(e, "version", "*")};
            if (!valid_id(d.id)) fail("invalid dependency id");
            p.dependency.push_back(std::move(d));
        }
    if (has(root, "conflicts")) {
        p.conflicts = toml::find<std::vector<std::string>>(root, "conflicts");
        for (const std::string& c : p.conflicts)
            if (!valid_id(c)) fail("invalid conflict id");
    }
}

// Features come first because each option must name one. A manifest without the feature key gets a
// single feature called "legacy" that stands for the whole package, so the later readers can treat
// both styles alike.
void read_features_and_options(const TV& root, ModPackage& p, bool feature_style) {
    if (feature_style) {
        for (const TV& e : array_of(root, "feature")) {
            ModFeature f;
            f.id = req_s(e, "id");
            f.name = req_s(e, "name");
            f.author = opt_s(e, "author", "");
            f.description = opt_s(e, "description", "");
            f.group = opt_s(e, "group", "General");
            f.default_enabled = len_b(e, "default_enabled", false);
            f.hidden = len_b(e, "hidden", false);
            f.quick = len_b(e, "quick", false);
            if (has(e, "vsync")) {
                const std::string vsync = req_s(e, "vsync");
                gate(p, 11, "feature vsync requires format_version 11");
                if (vsync != "off") fail("feature vsync must be \"off\"");
                f.vsync_off = true;
            }
            // The package's channel is the default, which is why read_header must have run; a
            // feature may override it from format 6 on.
            f.channel = p.channel;
            if (has(e, "channel")) {
                const std::string channel = req_s(e, "channel");
                gate(p, 6, "per-feature channel requires format_version 6");
                if (!mod_channel_from_name(channel, f.channel)) fail("channel must be stable, experimental or developer");
            }
            // f is not in p yet, so find_feature sees earlier entries only and the second of two
            // equal ids fails.
            if (!valid_id(f.id) || find_feature(p, f.id)) fail("invalid or duplicate feature id");
            if (f.name.empty()) fail("feature name is empty");
            p.feature.push_back(std::move(f));
        }
        if (p.feature.empty()) fail("package has no [[feature]] entries");
    } else {
        ModFeature f;
        f.id = "legacy";
        f.name = p.name;
        f.author = p.author;
        f.description = p.description;
        f.group = "General";
        f.channel = p.channel;
        f.legacy = true;
        p.feature.push_back(std::move(f));
    }

    if (has(root, "option"))
        for (const TV& e : array_of(root, "option")) {
            ModOption o;
            o.feature = feature_style ? req_s(e, "feature") : "legacy";
            o.id = req_s(e, "id");
            o.label = req_s(e, "label");
            o.description = opt_s(e, "description", "");
            o.group = opt_s(e, "group", "General");
            o.disabled_by = opt_s(e, "disabled_by", "");
            const std::string type = req_s(e, "type");
            declared_feature(p, o.feature, "option references unknown feature");
            // Uniqueness is per feature: two features may each own an option called speed.
            if (!valid_id(o.id) || find_option(p, o.feature, o.id)) fail("invalid or duplicate option id");
            if (type == "boolean") {
                o.type = MOD_OPTION_BOOLEAN;
                o.default_value = len_s(e, "default", "false");
                if (o.default_value != "true" && o.default_value != "false")
                    fail("boolean default must be true or false");
            } else if (type == "choice") {
                o.type = MOD_OPTION_CHOICE;
                o.default_value = req_s(e, "default");
                // Choices go in before the default is tested, because valid_option_value needs
                // them to recognise it. A choice option without a choice array throws in array_of.
                for (const TV& c : array_of(e, "choice")) o.choice.push_back({req_s(c, "value"), req_s(c, "label")});
                if (!valid_option_value(o, o.default_value)) fail("choice default is not declared");
            } else if (type == "integer") {
                o.type = MOD_OPTION_INTEGER;
                o.min = req_i(e, "min");
                o.max = req_i(e, "max");
                o.step = len_i(e, "step", 1);
                const int64_t def = req_i(e, "default");
                // The default has to sit on the grid that starts at min: min 10, max 50, step 5
                // and default 30 give 20 % 5 = 0, while 32 gives 2 and fails. The earlier tests
                // rule out a zero step and a def below min, and the unsigned subtraction stays
                // exact even when def - min exceeds the int64_t range.
                if (o.min > o.max || o.step <= 0 || def < o.min || def > o.max ||
                    (static_cast<uint64_t>(def) - static_cast<uint64_t>(o.min)) % static_cast<uint64_t>(o.step) != 0)
                    fail("invalid integer bounds/default");
                o.default_value = std::to_string(def);
            } else {
                fail("unknown option type");
            }
            p.option.push_back(std::move(o));
        }
    // A second pass over the finished list, so that disabled_by may name an option declared
    // further down in the manifest.
    for (const ModOption& o : p.option) {
        if (o.disabled_by.empty()) continue;
        if (o.disabled_by == o.id) fail("option disabled_by references itself");
        const ModOption* by = find_option(p, o.feature, o.disabled_by);
        if (!by || by->type != MOD_OPTION_BOOLEAN)
            fail("option disabled_by must name a boolean option in the same feature");
    }
}

// Largest accepted size of verified media, by format. A psx-disc is any CD image: raw sectors of
// the longest discs run past 1 GB (450,000 sectors of 2,352 bytes), so it shares the CD bound.
uint64_t verified_media_limit(const std::string& format) {
    if (format == "psx-mode2") return 1051200000ull;
    if (format == "psx-disc") return 450000ull * 2352ull;
    return 536870912ull;
}

// Runs after the options because conditions are checked against them, and before the overlays,
// which may take their bytes from a resource.
void read_resources(const TV& root, ModPackage& p, bool feature_style) {
    if (!has(root, "resource")) return;
    gate(p, 5, "resources require format_version 5");
    for (const TV& e : array_of(root, "resource")) {
        ModResource r;
        r.feature = feature_style ? req_s(e, "feature") : "legacy";
        r.id = req_s(e, "id");
        r.label = req_s(e, "label");
        r.description = len_s(e, "description", "");
        r.file_patterns = len_s(e, "file_patterns", "");
        r.file_description = len_s(e, "file_description", "");
        r.texture_game_id = len_s(e, "texture_game_id", "");
        r.format = len_s(e, "format", "file");
        r.required = len_b(e, "required", false);
        // This comes before the feature name is checked below, so a resource with a condition and
        // a misspelt feature is reported as referencing an unknown option.
        read_conditions(e, p.option, r.feature, r.when, "resource");
        if (!r.when.empty()) gate(p, 10, "conditional resources require format_version 10");
        // Any one of these marks makes both size and sha256 mandatory. A plain file that gives a
        // size but no hash therefore fails on the missing key, and a disc or ROM cannot be
        // declared without an identity.
        const bool verified = has(e, "size") || has(e, "sha256") || r.format == "psx-disc" ||
                              r.format == "psx-mode2" || r.format == "n64-rom";
        if (verified) {
            gate(p, 8, "verified media requires format_version 8");
            const int64_t size = req_i(e, "size");
            r.sha256 = req_s(e, "sha256");
            // size < 1 is tested first, so the cast sees a positive number. The limit itself is
            // still accepted. Directories and folders cannot be verified media and fail here if
            // they carry a size or hash.
            if (size < 1 || static_cast<uint64_t>(size) > verified_media_limit(r.format) ||
                !is_lowercase_sha256(r.sha256) ||
                (r.format != "file" && r.format != "n64-rom" && r.format != "psx-disc" && r.format != "psx-mode2"))
                fail("invalid verified media identity or format");
            r.size = static_cast<uint64_t>(size);
        }
        r.shared_source = len_s(e, "shared_source", "");
        r.input_only = len_b(e, "input_only", false);
        r.hidden = len_b(e, "hidden", false);
        r.default_path = len_s(e, "default", "");
        // Four cases are told apart: a default path inside the package, an input for the preparer,
        // a hidden resource, and a plain one. shared_source is accepted for inputs only; elsewhere
        // it fails.
        if (!r.default_path.empty()) {
            if (!safe_archive_name(r.default_path) || r.input_only || !r.shared_source.empty() ||
                (r.format != "file" && r.format != "directory" && r.format != "folder"))
                fail("resource default must be a safe package-relative file or folder");
            if (r.hidden) gate(p, 9, "source bindings require format_version 9");
        } else if (r.input_only) {
            gate(p, 9, "source bindings require format_version 9");
            if (!r.shared_source.empty() && !valid_id(r.shared_source))
                fail("shared_source requires an input resource and valid id");
            if (p.prepare.empty()) fail("source inputs require a trusted preparer");
        } else if (r.hidden) {
            gate(p, 9, "source bindings require format_version 9");
            if (!r.shared_source.empty()) fail("shared_source requires an input resource and valid id");
        } else if (!r.shared_source.empty()) {
            gate(p, 9, "source bindings require format_version 9");
            fail("shared_source requires an input resource and valid id");
        }
        declared_feature(p, r.feature, "resource references unknown feature");
        if (!valid_id(r.id) || find_resource(p, r.feature, r.id)) fail("invalid or duplicate resource id");
        if (r.label.empty()) fail("resource label is empty");
        static const char* kFormats[] = {"file", "directory", "folder", "psx-disc", "psx-mode2", "n64-rom"};
        bool known = false;
        for (const char* f : kFormats) known = known || r.format == f;
        if (!known) fail("unsupported resource format");
        p.resource.push_back(std::move(r));
    }
}

// Both kinds stay within the package: the features and options they name are looked up in p. Ties
// to other packages are read by read_requirements.
void read_constraints(const TV& root, ModPackage& p) {
    if (!has(root, "constraint")) return;
    gate(p, 3, "constraints require format_version 3");
    for (const TV& e : array_of(root, "constraint")) {
        ModConstraint c;
        c.feature = req_s(e, "feature");
        const std::string kind = req_s(e, "kind");
        declared_feature(p, c.feature, "constraint references unknown feature");
        if (kind == "ordered_integer") {
            c.kind = MOD_CONSTRAINT_ORDERED_INTEGER;
            const std::string dir = req_s(e, "direction");
            if (dir == "nondecreasing") c.direction = MOD_DIR_NONDECREASING;
            else if (dir == "nonincreasing") c.direction = MOD_DIR_NONINCREASING;
            else fail("ordered_integer direction must be nondecreasing or nonincreasing");
            c.options = toml::find<std::vector<std::string>>(e, "options");
            if (c.options.size() < 2) fail("ordered_integer requires at least two options");
            std::set<std::string> seen;
            // Each id must be a known integer option of this feature and appear once. The lambda
            // below leans on this when it dereferences find_option without a null test.
            for (const std::string& id : c.options) {
                if (!integer_option(p, c.feature, id)) fail("ordered_integer must reference same-feature integer options");
                if (!seen.insert(id).second) fail("ordered_integer contains a duplicate option");
            }
            std::string why;
            const auto defaults = [&](const std::string& id) { return find_option(p, c.feature, id)->default_value; };
            // The declared defaults have to satisfy the constraint themselves, or a package nobody
            // has configured would start out in a forbidden state.
            if (!constraint_satisfied(p, c, defaults, &why)) fail("constraint defaults are invalid: " + why);
        } else if (kind == "requires_feature") {
            gate(p, 4, "requires_feature constraints require format_version 4");
            c.kind = MOD_CONSTRAINT_REQUIRES_FEATURE;
            c.requires_feature = req_s(e, "requires_feature");
            declared_feature(p, c.requires_feature, "requires_feature references unknown feature");
            c.requires_option = len_s(e, "requires_option", "");
            c.requires_value = len_s(e, "requires_value", "");
            // Comparing the two empty() results catches one without the other. With neither, the
            // constraint asks for the feature alone.
            if (c.requires_option.empty() != c.requires_value.empty())
                fail("requires_feature option constraint requires both requires_option and requires_value");
            if (!c.requires_option.empty()) {
                const ModOption* o = find_option(p, c.requires_feature, c.requires_option);
                if (!o) fail("requires_feature references unknown option");
                if (!valid_option_value(*o, c.requires_value)) fail("requires_feature references invalid option value");
            }
        } else {
            fail("unknown constraint kind");
        }
        p.constraint.push_back(std::move(c));
    }
}

void read_requirements(const TV& root, ModPackage& p, bool feature_style) {
    if (!has(root, "requirement")) return;
    if (!feature_style) fail("requirements require explicit [[feature]] ownership");
    gate(p, 7, "requirements require format_version 7");
    for (const TV& e : array_of(root, "requirement")) {
        // Optional keys make this check matter: a misspelt "verison" would otherwise be passed
        // over and leave version at "*".
        only_keys(e, {"feature", "package", "version", "requires_feature", "when", "when_option", "when_value"},
                  "requirement has unknown field: ");
        ModFeatureRequirement q;
        q.feature = req_s(e, "feature");
        declared_feature(p, q.feature, "requirement references unknown feature");
        q.package = req_s(e, "package");
        q.requires_feature = req_s(e, "requires_feature");
        q.version = len_s(e, "version", "*");
        // Only the form of the ids can be checked, as the reader sees one package at a time;
        // whether the other package exists is not known here.
        if (!valid_id(q.package) || !valid_id(q.requires_feature)) fail("requirement references an invalid id");
        if (q.package == p.id)
            fail("requirement names its own package; use a requires_feature [[constraint]] instead");
        if (q.version.empty()) fail("requirement version is empty");
        read_conditions(e, p.option, q.feature, q.when, "requirement");
        p.requirement.push_back(std::move(q));
    }
}

void read_when_integer(const TV& e, const ModPackage& p, ModPatch& patch) {
    if (!has(e, "when_integer")) return;
    gate(p, 4, "when_integer requires format_version 4");
    const TV& w = toml::find(e, "when_integer");
    only_keys(w, {"option", "op", "value"}, "when_integer has unknown field: ");
    patch.has_when_integer = true;
    patch.when_integer_option = req_s(w, "option");
    if (!parse_integer_predicate_op(req_s(w, "op"), patch.when_integer_op))
        fail("when_integer op must be eq, ne, lt, le, gt, or ge");
    patch.when_integer_value = req_i(w, "value");
    const ModOption* o = integer_option(p, patch.feature, patch.when_integer_option);
    if (!o) fail("when_integer must reference a same-feature integer option");
    // Outside min and max the comparison would come out the same for every value of the option, so
    // it is refused for all six operators.
    if (patch.when_integer_value < o->min || patch.when_integer_value > o->max)
        fail("when_integer value is outside option bounds");
    // Equality needs a value the option can take. With min 0 and step 5, eq 7 leaves 7 % 5 = 2 and
    // fails, while lt 7 is a usable threshold. The bounds test above keeps the difference from
    // going below zero.
    if ((patch.when_integer_op == MOD_OP_EQ || patch.when_integer_op == MOD_OP_NE) &&
        (o->step <= 0 || (static_cast<uint64_t>(patch.when_integer_value) - static_cast<uint64_t>(o->min)) %
                                 static_cast<uint64_t>(o->step) != 0))
        fail("when_integer equality value is not selectable");
}

// Fills in a patch whose replacement is an option's number encoded into part of the expected
// bytes. target, address, feature and expected must be set before the call, because the limits and
// the MIPS rules are tested against them.
void read_replace_from(const TV& e, const ModPackage& p, ModPatch& patch) {
    gate(p, 2, "replace_from requires format_version 2");
    const TV& r = toml::find(e, "replace_from");
    only_keys(r, {"option", "encoding", "offset", "addend", "omit_when_default"}, "replace_from has unknown field: ");
    patch.replace_from_option = req_s(r, "option");
    const std::string encoding = req_s(r, "encoding");
    const int64_t offset = len_i(r, "offset", 0);
    if (offset < 0) fail("replace_from offset must not be negative");
    patch.replace_from_offset = static_cast<uint64_t>(offset);
    patch.replace_from_addend = len_i(r, "addend", 0);
    patch.replace_from_omit_when_default = len_b(r, "omit_when_default", false);
    if (!parse_value_encoding(encoding, patch.replace_from_encoding)) fail("replace_from encoding is unsupported");
    const bool mips = patch.replace_from_encoding == MOD_ENC_MIPS_LUI_ORI_U32;
    if (mips || patch.replace_from_omit_when_default)
        gate(p, 3, "typed MIPS encodings and omit_when_default require format_version 3");
    const ModOption* o = integer_option(p, patch.feature, patch.replace_from_option);
    if (!o) fail("replace_from must reference a same-feature integer option");
    // The value must lie wholly inside the guard: with 4 expected bytes, a 2-byte encoding fits at
    // offset 2 and fails at 3. offset came from a non-negative int64_t, so the unsigned sum cannot
    // wrap.
    if (patch.replace_from_offset + encoding_width(patch.replace_from_encoding) > patch.expected.size())
        fail("replace_from value exceeds expected byte range");
    // The whole range from min to max, shifted by the addend, is checked here, so a value chosen
    // later does not overflow its bytes.
    if (!option_range_fits_encoding(o->min, o->max, patch.replace_from_encoding, patch.replace_from_addend))
        fail("replace_from option range/addend does not fit encoding");
    if (mips) {
        // The constant is split over two instructions, the upper half in LUI and the lower in ORI,
        // so the patch has to cover exactly that pair. Instructions are 4 bytes, hence the
        // alignment. The size test also has to precede linked_lui_ori, which reads eight bytes.
        if (patch.target != MOD_TARGET_MAIN_EXE || patch.expected.size() != 8 || patch.address % 4 != 0 ||
            patch.replace_from_addend != 0 || patch.replace_from_offset != 0)
            fail("typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero "
                 "without an addend");
        if (!linked_lui_ori(patch.expected, 0)) fail("typed MIPS encoding guard is not a linked LUI/ORI register pair");
    }
}

// Reads several small replacements under one expected block: each field covers part of it, by
// fixed bytes or an encoded option, and the rest of the block only serves as the guard.
void read_fields(const TV& e, const ModPackage& p, ModPatch& patch) {
    gate(p, 4, "sparse patch fields require format_version 4");
    const std::vector<TV>& fields = array_of(e, "fields");
    if (fields.empty()) fail("sparse patch fields must not be empty");
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    for (const TV& f : fields) {
        only_keys(f, {"offset", "replace", "option", "encoding", "addend"}, "sparse patch field has unknown field: ");
        ModPatchField field;
        const int64_t offset = len_i(f, "offset", 0);
        if (offset < 0) fail("sparse patch field offset must not be negative");
        field.offset = static_cast<uint64_t>(offset);
        const bool literal = has(f, "replace");
        const bool dynamic = has(f, "option") || has(f, "encoding") || has(f, "addend");
        // literal and dynamic are equal when both or neither is present, so one comparison rejects
        // both mistakes. A stray addend next to replace counts as dynamic and is refused.
        if (literal == dynamic) fail("sparse patch field requires exactly one of literal replace or option encoding");
        uint64_t width = 0;
        if (literal) {
            if (!parse_hex_bytes(req_s(f, "replace"), field.replace) || field.replace.empty())
                fail("sparse patch literal field must be non-empty hex");
            width = field.replace.size();
            if (field.offset + width > patch.expected.size()) fail("sparse patch field exceeds expected guard");
        } else {
            if (!has(f, "option") || !has(f, "encoding")) fail("sparse dynamic field requires option and encoding");
            field.option = req_s(f, "option");
            const std::string encoding = req_s(f, "encoding");
            if (!parse_value_encoding(encoding, field.encoding)) fail("sparse dynamic field encoding is unsupported");
            field.addend = len_i(f, "addend", 0);
            const ModOption* o = integer_option(p, patch.feature, field.option);
            if (!o) fail("sparse dynamic field must reference a same-feature integer option");
            if (!option_range_fits_encoding(o->min, o->max, field.encoding, field.addend))
                fail("sparse dynamic field option range/addend does not fit encoding");
            // Unlike in replace_from, a pair may sit anywhere in the guard, so the alignment is
            // that of address plus offset: address 0x80010002 with offset 2 passes. The offset + 8
            // test must stand before linked_lui_ori, which would otherwise read past the end.
            if (field.encoding == MOD_ENC_MIPS_LUI_ORI_U32 &&
                (patch.target != MOD_TARGET_MAIN_EXE || field.addend != 0 || (patch.address + field.offset) % 4 != 0 ||
                 field.offset + 8 > patch.expected.size() || !linked_lui_ori(patch.expected, field.offset)))
                fail("sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend");
            width = encoding_width(field.encoding);
            if (field.offset + width > patch.expected.size()) fail("sparse patch field exceeds expected guard");
        }
        // The ranges are half-open: 4 bytes at 0 and 2 bytes at 4 touch without overlapping, since
        // 4 < 4 is false; a field at 3 fails. Without overlaps the order of the fields cannot
        // change the result.
        for (const auto& [at, len] : ranges)
            if (field.offset < at + len && at < field.offset + width) fail("sparse patch fields overlap");
        ranges.emplace_back(field.offset, width);
        patch.fields.push_back(std::move(field));
    }
}

void read_patches(const TV& root, ModPackage& p, bool feature_style) {
    if (!has(root, "patch")) return;
    int64_t index = 0;
    for (const TV& e : array_of(root, "patch")) {
        ModPatch patch;
        patch.feature = feature_style ? req_s(e, "feature") : "legacy";
        declared_feature(p, patch.feature, "patch references unknown feature");
        const std::string target = req_s(e, "target");
        if (target == "main_exe") {
            // This branch leaves patch.target alone and relies on ModPatch starting as
            // MOD_TARGET_MAIN_EXE. Negative numbers are refused before the cast, which would turn
            // them into huge addresses.
            const int64_t a = req_i(e, "address");
            if (a < 0) fail("patch address is negative");
            patch.address = static_cast<uint64_t>(a);
        } else if (target == "disc_raw" || target == "disc" || target == "disc_user") {
            patch.target = target == "disc_user" ? MOD_TARGET_DISC_USER : MOD_TARGET_DISC_RAW;
            const int64_t a = req_i(e, "offset");
            if (a < 0) fail("patch offset is negative");
            patch.address = static_cast<uint64_t>(a);
        } else {
            fail("patch target must be main_exe, disc_raw, or disc_user");
        }
        if (!parse_hex_bytes(req_s(e, "expected"), patch.expected) || patch.expected.empty())
            fail("patch expected must be non-empty hex");
        const int kinds = has(e, "replace") + has(e, "replace_from") + has(e, "fields");
        if (kinds != 1) fail("patch requires exactly one of replace, replace_from, or fields");
        if (has(e, "replace")) {
            // Equal length keeps the patch in place without moving the bytes behind it; expected
            // was tested as non-empty above, so replace is too.
            if (!parse_hex_bytes(req_s(e, "replace"), patch.replace) || patch.replace.size() != patch.expected.size())
                fail("patch expected/replace must be equal-length non-empty hex");
        } else if (has(e, "replace_from")) {
            read_replace_from(e, p, patch);
        } else {
            read_fields(e, p, patch);
        }
        const uint64_t len = patch.expected.size();
        if (patch.target == MOD_TARGET_MAIN_EXE) {
            // The start is tested first, so the sum in the second test cannot wrap. A patch whose
            // last byte is at 0xFFFFFFFF is still allowed, as its end equals 1 << 32.
            if (patch.address >= (1ull << 32) || patch.address + len > (1ull << 32))
                fail("main_exe patch exceeds 32-bit guest address space");
        } else {
            const uint64_t sector = patch.target == MOD_TARGET_DISC_RAW ? 2352 : 2048;
            // A raw sector has 2352 bytes and a user-data sector 2048. Four raw bytes at 2348 end
            // at 2352 and pass; at 2350 they would end at 2354 and fail.
            if (patch.address % sector + len > sector) fail("disc patch may not cross a sector boundary");
            if (patch.address / sector >= (1ull << 32)) fail("disc patch LBA exceeds runtime index range");
        }
        // Without an order key a patch takes its position in the manifest, counted from 0.
        patch.order = len_i(e, "order", index);
        read_conditions(e, p.option, patch.feature, patch.when, "patch");
        // The first entry of the map is repeated in the single-condition members. when holds the
        // complete set, so code with several conditions to honour must read that.
        if (!patch.when.empty()) {
            patch.when_option = patch.when.begin()->first;
            patch.when_value = patch.when.begin()->second;
        }
        read_when_integer(e, p, patch);
        p.patch.push_back(std::move(patch));
        ++index;
    }
}

void read_overlays(const TV& root, ModPackage& p, bool feature_style) {
    if (!has(root, "overlay")) return;
    if (!feature_style) fail("disc overlays require explicit [[feature]] ownership");
    int64_t index = 0;
    for (const TV& e : array_of(root, "overlay")) {
        ModOverlay o;
        o.feature = req_s(e, "feature");
        declared_feature(p, o.feature, "overlay references unknown feature");
        const std::string target = req_s(e, "target");
        if (target == "disc_raw") o.target = MOD_TARGET_DISC_RAW;
        else if (target == "disc_user") o.target = MOD_TARGET_DISC_USER;
        else fail("overlay target must be disc_raw or disc_user");
        const int64_t offset = req_i(e, "offset");
        if (offset < 0) fail("overlay offset is negative");
        o.offset = static_cast<uint64_t>(offset);
        if (has(e, "file") == has(e, "resource")) fail("overlay requires exactly one file or resource");
        const bool from_resource = has(e, "resource");
        if (from_resource) {
            gate(p, 10, "resource overlays require format_version 10");
            o.resource = req_s(e, "resource");
            // Only a resource with a declared size and hash can be sliced, because the bounds
            // below are tested against that size rather than a real file.
            const ModResource* r = find_resource(p, o.feature, o.resource);
            if (!r || r->input_only || r->format != "file" || r->size == 0 || !is_lowercase_sha256(r->sha256))
                fail("overlay requires a verified same-feature file resource");
            const int64_t at = len_i(e, "resource_offset", 0);
            const int64_t size = req_i(e, "size");
            // Subtracting instead of adding avoids overflow: with r->size 1000 and at 900, a size
            // of 100 passes and 101 fails. at > r->size is tested first, which keeps the
            // difference from wrapping.
            if (at < 0 || size <= 0 || static_cast<uint64_t>(at) > r->size ||
                static_cast<uint64_t>(size) > r->size - static_cast<uint64_t>(at))
                fail("overlay resource slice is out of bounds");
            o.resource_offset = static_cast<uint64_t>(at);
            o.size = static_cast<uint64_t>(size);
        } else {
            const std::string file = req_s(e, "file");
            if (!safe_archive_name(file)) fail("overlay file path is unsafe");
            o.file = p.folder / file;
        }
        o.sha256 = req_s(e, "sha256");
        o.expected_sha256 = opt_s(e, "expected_sha256", "");
        if (!is_lowercase_sha256(o.sha256) || (!o.expected_sha256.empty() && !is_lowercase_sha256(o.expected_sha256)))
            fail("overlay hashes must be lowercase SHA-256");
        if (from_resource) {
            if (o.expected_sha256.empty()) fail("resource overlay requires expected_sha256");
        } else {
            // A shipped payload is read in full and hashed now, so a damaged file fails with the
            // manifest; its bytes are dropped again and only the size is kept. A resource overlay
            // is not read here and takes its size from the manifest.
            std::vector<uint8_t> payload;
            std::string why;
            if (!read_file(o.file, payload, &why)) fail(why);
            if (payload.empty()) fail("overlay payload is empty");
            if (fingerprint_text(std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size())) !=
                o.sha256)
                fail("overlay payload checksum failed");
            o.size = payload.size();
        }
        // Guarantees that offset + size can be computed later without wrapping.
        if (o.offset > UINT64_MAX - o.size) fail("overlay range overflows");
        o.order = len_i(e, "order", index);
        read_conditions(e, p.option, o.feature, o.when, "overlay");
        // Ties the overlay to the state of another feature, which may be in a different package.
        // Only the form of the ids is tested, not whether that feature exists.
        if (has(e, "when_feature")) {
            gate(p, 4, "overlay when_feature requires format_version 4");
            const TV& w = toml::find(e, "when_feature");
            only_keys(w, {"package", "feature", "enabled"}, "overlay when_feature has unknown field: ");
            o.has_when_feature = true;
            o.when_feature_package = req_s(w, "package");
            o.when_feature_feature = req_s(w, "feature");
            o.when_feature_enabled = req_b(w, "enabled");
            if (!valid_id(o.when_feature_package) || !valid_id(o.when_feature_feature))
                fail("overlay when_feature references an invalid id");
        }
        p.overlay.push_back(std::move(o));
        ++index;
    }
    for (const ModTarget& t : p.target)
        if (!is_lowercase_sha256(t.disc_sha256))
            fail("feature disc overlays require an exact disc_sha256 on every [[target]]");
}

void read_plugins(const TV& root, ModPackage& p, bool feature_style) {
    if (!has(root, "plugin")) return;
    if (!feature_style) fail("plugins require explicit [[feature]] ownership");
    gate(p, 5, "plugins require format_version 5");
    int64_t index = 0;
    for (const TV& e : array_of(root, "plugin")) {
        ModPlugin g;
        g.feature = req_s(e, "feature");
        declared_feature(p, g.feature, "plugin references unknown feature");
        g.id = req_s(e, "id");
        if (!valid_id(g.id)) fail("invalid plugin id");
        g.order = len_i(e, "order", index);
        // At most one of the four flags below ends up true; without the key all are false.
        // host_only alone needs format 11, the other names work from format 5.
        const std::string netplay = len_s(e, "netplay", "");
        if (!netplay.empty() && netplay != "local_view" && netplay != "input" && netplay != "host_output" &&
            netplay != "host_only")
            fail("plugin netplay must be \"local_view\", \"input\", \"host_output\" or \"host_only\"");
        if (netplay == "host_only") gate(p, 11, "plugin netplay = \"host_only\" requires format_version 11");
        g.netplay_local_view = netplay == "local_view";
        g.netplay_input = netplay == "input";
        g.netplay_host_output = netplay == "host_output";
        g.netplay_host_only = netplay == "host_only";
        read_conditions(e, p.option, g.feature, g.when, "plugin");
        p.plugin.push_back(std::move(g));
        ++index;
    }
}

void read_derived_discs(const TV& root, ModPackage& p, bool feature_style) {
    if (!has(root, "derived_disc")) return;
    if (feature_style)
        fail("derived_disc is a legacy conversion artifact and may not be used by feature-style packages");
    for (const TV& e : array_of(root, "derived_disc")) {
        ModDerivedDisc d;
        d.kind = len_s(e, "kind", "vcdiff");
        const std::string patch = req_s(e, "patch");
        d.patch_sha256 = req_s(e, "patch_sha256");
        d.output_size = req_i(e, "output_size");
        d.output_sha256 = req_s(e, "output_sha256");
        if (d.kind != "vcdiff") fail("derived_disc kind must be vcdiff");
        if (!safe_archive_name(patch)) fail("derived_disc patch path is unsafe");
        if (!is_lowercase_sha256(d.patch_sha256) || !is_lowercase_sha256(d.output_sha256))
            fail("derived_disc hashes must be lowercase SHA-256");
        if (d.output_size <= 0) fail("derived_disc output_size must be positive");
        read_conditions(e, p.option, "legacy", d.when, "derived_disc");
        if (!d.when.empty()) {
            d.when_option = d.when.begin()->first;
            d.when_value = d.when.begin()->second;
        }
        d.patch = p.folder / patch;
        std::error_code ec;
        // The error-code overload does not throw. A missing file is let through to the next test
        // for its clearer message; other failures, such as denied access, report the system's
        // text. status follows symbolic links, so a link to a regular file passes.
        const auto st = std::filesystem::status(d.patch, ec);
        if (ec && ec != std::errc::no_such_file_or_directory) fail(ec.message());
        if (!std::filesystem::is_regular_file(st)) fail("derived_disc patch asset is missing: " + patch);
        p.derived_disc.push_back(std::move(d));
    }
}

// Needs the finished lists of plug-ins, patches, overlays, resources and requirements, so it must
// stay the last step. Only features with at least one host_only plug-in are concerned.
void close_host_only(ModPackage& p) {
    for (ModFeature& f : p.feature) {
        bool any_host_only = false, all_host_only = true;
        for (const ModPlugin& g : p.plugin)
            if (g.feature == f.id) {
                any_host_only = any_host_only || g.netplay_host_only;
                all_host_only = all_host_only && g.netplay_host_only;
            }
        if (!any_host_only) continue;
        // A second plug-in of another netplay kind is enough to fail: all_host_only turns false
        // and owns starts true. Options and constraints are not counted, so such a feature may
        // still have settings.
        bool owns = !all_host_only;
        for (const ModPatch& x : p.patch) owns = owns || x.feature == f.id;
        for (const ModOverlay& x : p.overlay) owns = owns || x.feature == f.id;
        for (const ModResource& x : p.resource) owns = owns || x.feature == f.id;
        for (const ModFeatureRequirement& x : p.requirement) owns = owns || x.feature == f.id;
        if (owns)
            fail("feature " + f.id +
                 ": a netplay = \"host_only\" plugin's feature may contribute nothing but host_only plugins");
        f.host_only = true;
    }
}

}  // namespace

// package is cleared only after the TOML has been parsed. A syntax error therefore leaves the
// caller's old content, while a broken rule leaves a partly filled package; use it only when the
// result is true. error may be null.
bool ModPackageManager::read_manifest(const std::filesystem::path& path, ModPackage& package, std::string* error) {
    try {
        const TV root = parse_toml_file(path);
        package = ModPackage{};
        ModPackage& p = package;
        // The order is a chain of dependencies: the header gives format_version for the gates,
        // features and options are named by later entries, and overlays look up resources.
        read_header(root, p);
        p.folder = path.parent_path();
        // The mere presence of the key decides the style, so an empty feature array is a
        // feature-style manifest and then fails for having no entries.
        const bool feature_style = has(root, "feature");
        read_features_and_options(root, p, feature_style);
        read_resources(root, p, feature_style);
        read_constraints(root, p);
        read_requirements(root, p, feature_style);
        read_patches(root, p, feature_style);
        read_overlays(root, p, feature_style);
        read_plugins(root, p, feature_style);
        read_derived_discs(root, p, feature_style);
        close_host_only(p);
        return true;
    } catch (const std::exception& e) {
        // The bounded reader's refusals already begin with the file's name; say it once.
        std::string what = e.what();
        // rfind with position 0 is a starts-with test. For a/manifest.toml and the message
        // "a/manifest.toml is too large", the path and the space after it go, leaving "is too
        // large" to be joined as "a/manifest.toml: is too large".
        if (what.rfind(path.string() + " ", 0) == 0) what.erase(0, path.string().size() + 1);
        if (error) *error = path.string() + ": " + what;
        return false;
    }
}

}  // namespace AmbertideV4
