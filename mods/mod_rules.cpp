/*
 * Parses and checks the texts that mod packages and selections are made of, and works out which
 * version, features, option values and constraints apply to a selection. The parsers report
 * failure through a bool or a valid flag, and their output counts only on success. The find
 * functions scan a package or catalog and return pointers into it, which last no longer than that
 * object. Conditions and constraints both read options through effective_option_value, so they
 * agree on which value is in force. Nothing is remembered between calls, and only read_file
 * touches the file system.
 */
#include "mods/mod_rules.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "core/psx_sha256.h"
#include "platform/regular_file.h"
#include "platform/text_number.h"

namespace AmbertideV4 {

// Accepts 1 to 96 characters from lowercase letters, digits, dash, dot and underscore. Since a dot
// may not come first or last, neither "." nor ".." can be an id, and path separators are excluded
// by the character set.
bool valid_id(std::string_view id) {
    if (id.empty() || id.size() > 96 || id.front() == '.' || id.back() == '.') return false;
    for (unsigned char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_')) return false;
    return true;
}

const char* mod_channel_name(ModChannel channel) {
    switch (channel) {
    case MOD_CHANNEL_EXPERIMENTAL: return "experimental";
    case MOD_CHANNEL_DEVELOPER: return "developer";
    // A value outside the enum also reads as stable.
    default: return "stable";
    }
}

// The inverse of mod_channel_name for the three known names. An unknown name returns false and
// leaves out untouched.
bool mod_channel_from_name(std::string_view name, ModChannel& out) {
    if (name == "stable") out = MOD_CHANNEL_STABLE;
    else if (name == "experimental") out = MOD_CHANNEL_EXPERIMENTAL;
    else if (name == "developer") out = MOD_CHANNEL_DEVELOPER;
    else return false;
    return true;
}

// Reads major.minor.patch with an optional prerelease after the first dash. Each failure returns a
// fresh SemanticVersion, so a half-read number never reaches the caller.
SemanticVersion parse_semver(std::string_view text) {
    SemanticVersion v;
    std::string_view core = text;
    // The cut is at the first dash, so 1.2.3-rc-1 gives the core 1.2.3 and the prerelease rc-1.
    // The prerelease text itself is not checked.
    if (const size_t dash = text.find('-'); dash != std::string_view::npos) {
        v.prerelease = std::string(text.substr(dash + 1));
        core = text.substr(0, dash);
    }
    int64_t* parts[3] = {&v.major, &v.minor, &v.patch};
    size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (pos >= core.size() || core[pos] != '.') return SemanticVersion{};
            ++pos;
        }
        const size_t start = pos;
        while (pos < core.size() && core[pos] >= '0' && core[pos] <= '9') ++pos;
        uint64_t n = 0;
        // The limit is the largest int64_t, which keeps the cast below from turning a huge number
        // negative.
        if (!text_parse_number(core.substr(start, pos - start), 10,
                               static_cast<uint64_t>(std::numeric_limits<int64_t>::max()), &n))
            return SemanticVersion{};
        *parts[i] = static_cast<int64_t>(n);
    }
    if (pos != core.size()) return SemanticVersion{};
    v.valid = true;
    return v;
}

namespace {
int sign_of_compare(std::string_view a, std::string_view b) {
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
}  // namespace

// Returns -1, 0 or 1. If either text is not a valid version, both are compared as plain text, so
// 1.10 sorts below 1.9, whereas 1.10.0 sorts above 1.9.0 because its parts are compared as
// numbers.
int compare_semver(std::string_view a, std::string_view b) {
    const SemanticVersion va = parse_semver(a), vb = parse_semver(b);
    if (!va.valid || !vb.valid) return sign_of_compare(a, b);
    const int64_t xa[3] = {va.major, va.minor, va.patch}, xb[3] = {vb.major, vb.minor, vb.patch};
    for (int i = 0; i < 3; ++i)
        if (xa[i] != xb[i]) return xa[i] < xb[i] ? -1 : 1;
    const bool pa = a.find('-') != std::string_view::npos, pb = b.find('-') != std::string_view::npos;
    // With equal numbers a prerelease comes before the release: 2.0.0-rc is lower than 2.0.0. The
    // dash is looked up in the text, so a version with an empty prerelease still counts as one.
    if (pa != pb) return pa ? -1 : 1;
    if (!pa) return 0;
    // Prereleases are compared as text, which puts 1.0.0-beta below 1.0.0-rc.
    return sign_of_compare(va.prerelease, vb.prerelease);
}

bool version_satisfies(std::string_view version, std::string_view req) {
    if (req.empty() || req == "*") return true;
    // The two-character operators must be tested first; otherwise ">=1.0.0" would match ">" and
    // leave "=1.0.0" as the version to compare.
    if (req.starts_with(">=")) return compare_semver(version, req.substr(2)) >= 0;
    if (req.starts_with("<=")) return compare_semver(version, req.substr(2)) <= 0;
    if (req.starts_with(">")) return compare_semver(version, req.substr(1)) > 0;
    if (req.starts_with("<")) return compare_semver(version, req.substr(1)) < 0;
    // A caret keeps the major number and sets a lower bound: ^1.2.0 accepts 1.9.3 but refuses
    // 1.1.9 and 2.0.0. Both sides must be valid versions here, with no fallback to text
    // comparison.
    if (req.starts_with("^")) {
        const SemanticVersion v = parse_semver(version), op = parse_semver(req.substr(1));
        return v.valid && op.valid && v.major == op.major && compare_semver(version, req.substr(1)) >= 0;
    }
    // Without an operator the two texts must be identical.
    return version == req;
}

// Accepts only the one spelling that printing the number would give, so equal numbers always have
// equal text. That matters because conditions and required values are compared as strings.
bool parse_canonical_int64(const std::string& text, int64_t& out) {
    const char* s = text.c_str();
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise reject a good number.
    errno = 0;
    const long long n = std::strtoll(s, &end, 10);
    if (end == s || errno == ERANGE) return false;
    out = static_cast<int64_t>(n);
    // Catches trailing characters, and also an embedded null byte, where strtoll stops before the
    // end of the string.
    if (static_cast<size_t>(end - s) != text.size()) return false;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%" PRId64, static_cast<int64_t>(n));
    // The round trip rejects what strtoll tolerates: 007 prints as 7, +5 as 5 and -0 as 0, so none
    // of them equals its input.
    return text == buf;
}

bool valid_option_value(const ModOption& option, const std::string& text) {
    switch (option.type) {
    case MOD_OPTION_BOOLEAN: return text == "true" || text == "false";
    case MOD_OPTION_CHOICE:
        for (const ModChoice& c : option.choice)
            if (c.value == text) return true;
        return false;
    case MOD_OPTION_INTEGER: {
        int64_t n = 0;
        if (!parse_canonical_int64(text, n) || n < option.min || n > option.max || option.step <= 0) return false;
        // Steps count from min, not from zero: with min 10 and step 5, 20 passes (10 % 5 is 0) and
        // 22 does not (12 % 5 is 2). The subtraction is unsigned because the distance between a
        // very low min and a high n can exceed the int64_t range.
        return (static_cast<uint64_t>(n) - static_cast<uint64_t>(option.min)) % static_cast<uint64_t>(option.step) == 0;
    }
    }
    return false;
}

bool parse_value_encoding(std::string_view name, ModValueEncoding& out) {
    // The index of the matching name becomes the enum value, so this list must keep the order of
    // ModValueEncoding.
    static constexpr std::string_view kNames[] = {"u8", "u16le", "u32le", "mips_lui_ori_u32"};
    for (int i = 0; i < 4; ++i)
        if (name == kNames[i]) {
            out = static_cast<ModValueEncoding>(i);
            return true;
        }
    return false;
}

bool parse_integer_predicate_op(std::string_view name, ModIntegerPredicateOp& out) {
    // As with the encodings, the order here must follow ModIntegerPredicateOp.
    static constexpr std::string_view kNames[] = {"eq", "ne", "lt", "le", "gt", "ge"};
    for (int i = 0; i < 6; ++i)
        if (name == kNames[i]) {
            out = static_cast<ModIntegerPredicateOp>(i);
            return true;
        }
    return false;
}

uint64_t encoding_width(ModValueEncoding encoding) {
    switch (encoding) {
    case MOD_ENC_U8: return 1;
    case MOD_ENC_U16LE: return 2;
    case MOD_ENC_U32LE: return 4;
    // A lui and ori pair is two MIPS instructions of four bytes each, although the value it
    // carries has 32 bits.
    case MOD_ENC_MIPS_LUI_ORI_U32: return 8;
    }
    return 1;
}

// Whitespace and underscores are dropped before digits are paired, so "DE AD_be ef" gives four
// bytes. Empty text succeeds with no bytes. An odd digit count fails before out is cleared, while
// a bad digit can leave out partly filled.
bool parse_hex_bytes(std::string_view text, std::vector<uint8_t>& out) {
    std::string digits;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r' && c != '_') digits += c;
    if (digits.size() % 2 != 0) return false;
    out.clear();
    const auto nibble = text_hex_digit;
    for (size_t i = 0; i < digits.size(); i += 2) {
        const int hi = nibble(digits[i]), lo = nibble(digits[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return true;
}

// Checks that each value from min to max still fits the encoding once addend is added. For u8, a
// range of 0 to 250 with addend 10 reaches 260 and is refused, while -5 to 250 with addend 5 gives
// 0 to 255 and fits.
bool option_range_fits_encoding(int64_t min, int64_t max, ModValueEncoding encoding, int64_t addend) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max(), kMin = std::numeric_limits<int64_t>::min();
    // Overflow is ruled out before the sums below are formed, since signed overflow is undefined.
    // The limit is moved by addend instead, which cannot overflow for the sign being tested.
    if (addend > 0 && (min > kMax - addend || max > kMax - addend)) return false;
    if (addend < 0 && (min < kMin - addend || max < kMin - addend)) return false;
    const uint64_t largest = encoding == MOD_ENC_U8 ? 0xFF : encoding == MOD_ENC_U16LE ? 0xFFFF : 0xFFFFFFFFull;
    return min + addend >= 0 && static_cast<uint64_t>(max + addend) <= largest;
}

bool is_lowercase_sha256(std::string_view text) {
    return text.size() == 64 && text_is_hex(text, true);
}

// Reads a whole regular file into memory. out is replaced only after a complete read, so on
// failure the caller keeps its old contents.
bool read_file(const std::filesystem::path& path, std::vector<uint8_t>& out, std::string* error) {
    // Opened without blocking: a FIFO given as a package would wait for a writer.
    std::string why;
    FILE* f = psx_fopen_regular_file(path.c_str(), &why);
    if (!f) {
        if (error) *error = errno == ENOENT ? "cannot open " + path.string() : path.string() + " " + why;
        return false;
    }
    // The size stays -1 if seeking fails, which the next test refuses. The limit is applied before
    // the buffer is allocated, so a huge file costs no memory.
    off_t size = -1;
    if (fseeko(f, 0, SEEK_END) == 0) size = ftello(f);
    if (size < 0 || static_cast<uint64_t>(size) > kModReadLimit || fseeko(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        if (error) *error = "archive is too large";
        return false;
    }
    std::vector<uint8_t> data(static_cast<size_t>(size));
    const bool ok = data.empty() || std::fread(data.data(), 1, data.size(), f) == data.size();
    std::fclose(f);
    if (!ok) {
        if (error) *error = "cannot read " + path.string();
        return false;
    }
    out = std::move(data);
    return true;
}

// Decides whether an archive entry name stays below the folder it is unpacked into. Slash and
// backslash both count as separators, and absolute names and drive prefixes such as C: are refused
// at once.
bool safe_archive_name(std::string_view name) {
    if (name.empty() || name.size() > 512 || name[0] == '/' || name[0] == '\\') return false;
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z')))
        return false;
    std::vector<std::string_view> kept;
    size_t start = 0;
    // The loop runs one step past the end so that the last part is handled like the others. For
    // that reason a trailing slash yields an empty part and is refused, as is a doubled slash.
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && name[i] != '/' && name[i] != '\\') continue;
        const std::string_view part = name.substr(start, i - start);
        start = i + 1;
        if (part.empty()) return false;
        if (part == ".") continue;
        // A ".." cancels the part before it, and stays in the list when there is nothing to
        // cancel. So a/../b reduces to b and passes, while a/../../b keeps a ".." and fails below.
        if (part == ".." && !kept.empty() && kept.back() != "..") {
            kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }
    // Names that reduce to nothing, such as "." or a/.., do not name an entry.
    if (kept.empty()) return false;
    for (std::string_view p : kept)
        if (p == "..") return false;
    return true;
}

std::string hex_bytes(std::string_view bytes) {
    std::string out;
    text_append_hex(&out, bytes.data(), bytes.size());
    return out;
}

// Gives the SHA-256 digest of the bytes as 64 hex digits.
std::string fingerprint_text(std::string_view bytes) {
    uint8_t digest[32];
    psx_sha256_compute(bytes.data(), bytes.size(), digest);
    return hex_bytes(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

const ModFeature* find_feature(const ModPackage& pkg, std::string_view feature) {
    for (const ModFeature& f : pkg.feature)
        if (f.id == feature) return &f;
    return nullptr;
}

// Option ids are matched together with their feature, so two features may use the same id. If a
// pair occurs twice, the first one declared is found.
const ModOption* find_option(const ModPackage& pkg, std::string_view feature, std::string_view option) {
    for (const ModOption& o : pkg.option)
        if (o.feature == feature && o.id == option) return &o;
    return nullptr;
}

const ModResource* find_resource(const ModPackage& pkg, std::string_view feature, std::string_view resource) {
    for (const ModResource& r : pkg.resource)
        if (r.feature == feature && r.id == resource) return &r;
    return nullptr;
}

bool is_legacy_package(const ModPackage& pkg) { return pkg.feature.size() == 1 && pkg.feature[0].legacy; }

// Finds the package version a selection stands for. A named version must be present exactly; if it
// is not, the result is null and no other version takes its place.
const ModPackage* find_selected(const ModCatalog& catalog, const std::string& id, const ModSelection& sel) {
    const auto it = catalog.find(id);
    if (it == catalog.end() || it->second.empty()) return nullptr;
    if (!sel.version.empty()) {
        const auto v = it->second.find(sel.version);
        return v == it->second.end() ? nullptr : &v->second;
    }
    const ModPackage* best = nullptr;
    // With no version named, the highest by compare_semver wins, whatever order the map holds them
    // in.
    for (const auto& [key, pkg] : it->second)
        if (!best || compare_semver(key, best->version) > 0) best = &pkg;
    return best;
}

// A legacy feature follows the package-wide switch. For others an explicit choice in the selection
// beats the default, and a feature the package does not declare is judged by its own default
// alone.
bool is_feature_enabled(const ModPackage& pkg, const ModSelection& sel, const ModFeature& feature) {
    if (feature.legacy) return sel.enabled;
    const ModFeature* declared = find_feature(pkg, feature.id);
    if (!declared || declared->legacy) return feature.default_enabled;
    const auto it = sel.features.find(feature.id);
    if (it != sel.features.end() && it->second.enabled_set) return it->second.enabled;
    return feature.default_enabled;
}

bool has_enabled_feature(const ModPackage& pkg, const ModSelection& sel) {
    for (const ModFeature& f : pkg.feature)
        if (is_feature_enabled(pkg, sel, f)) return true;
    return false;
}

// Looks in the selection first, under the package-wide values for a legacy feature and under the
// feature's own values otherwise, then takes the declared default. A stored value is returned
// without being validated. If the option is neither stored nor declared, the result is empty text.
std::string effective_option_value(const ModPackage& pkg, const ModSelection& sel, const std::string& feature,
                                   const std::string& option) {
    if (const ModFeature* f = find_feature(pkg, feature)) {
        if (f->legacy) {
            if (const auto v = sel.values.find(option); v != sel.values.end()) return v->second;
        } else if (const auto fs = sel.features.find(feature); fs != sel.features.end()) {
            if (const auto v = fs->second.values.find(option); v != fs->second.values.end()) return v->second;
        }
    }
    if (const ModOption* o = find_option(pkg, feature, option)) return o->default_value;
    return {};
}

namespace {

bool feature_on(const ModPackage& pkg, const ModSelection& sel, const ModFeature& f) {
    return f.legacy ? sel.enabled : is_feature_enabled(pkg, sel, f);
}

}  // namespace

// Checks an ordering rule between neighbouring options. Values come through a callback, so a
// caller can test values that are not in a selection. Any other constraint kind returns false
// without a message.
bool constraint_satisfied(const ModPackage& pkg, const ModConstraint& c, const ModValueProvider& value,
                          std::string* message) {
    if (c.kind != MOD_CONSTRAINT_ORDERED_INTEGER) return false;
    auto label = [&](const std::string& id) {
        const ModOption* o = find_option(pkg, c.feature, id);
        return o ? o->label : id;
    };
    // Comparing neighbours is enough to prove the whole order, and equal values pass. For a
    // nondecreasing rule, 10, 20, 15 fails at the pair 20 and 15. Fewer than two options leave
    // nothing to compare.
    for (size_t i = 0; i + 1 < c.options.size(); ++i) {
        int64_t a = 0, b = 0;
        if (!parse_canonical_int64(value(c.options[i]), a) || !parse_canonical_int64(value(c.options[i + 1]), b)) {
            if (message) *message = "constraint references a non-integer value";
            return false;
        }
        const bool up = c.direction == MOD_DIR_NONDECREASING;
        if (up ? a > b : a < b) {
            if (message)
                *message = label(c.options[i]) +
                           (up ? " must be less than or equal to " : " must be greater than or equal to ") +
                           label(c.options[i + 1]);
            return false;
        }
    }
    return true;
}

bool runtime_constraint_satisfied(const ModPackage& pkg, const ModSelection& sel, const ModConstraint& c,
                                  std::string* message) {
    const ModFeature* own = find_feature(pkg, c.feature);
    // A constraint binds only while the feature that owns it is on. A switched-off feature cannot
    // make the package invalid.
    if (!own || !feature_on(pkg, sel, *own)) return true;
    if (c.kind == MOD_CONSTRAINT_ORDERED_INTEGER)
        return constraint_satisfied(
            pkg, c, [&](const std::string& id) { return effective_option_value(pkg, sel, c.feature, id); }, message);
    if (c.kind != MOD_CONSTRAINT_REQUIRES_FEATURE) {
        if (message) *message = "unsupported constraint kind";
        return false;
    }
    const ModFeature* req = find_feature(pkg, c.requires_feature);
    // Messages use the display name when there is one and fall back to the id, which also covers a
    // required feature that is not declared.
    const std::string flabel = req && !req->name.empty() ? req->name : c.requires_feature;
    if (!req || !feature_on(pkg, sel, *req)) {
        if (message) *message = "requires " + flabel + " to be enabled";
        return false;
    }
    // Without a requires_option it is enough that the other feature is on. Otherwise its value
    // must equal requires_value as text.
    if (c.requires_option.empty()) return true;
    if (effective_option_value(pkg, sel, c.requires_feature, c.requires_option) == c.requires_value) return true;
    if (message) {
        const ModOption* o = find_option(pkg, c.requires_feature, c.requires_option);
        const std::string olabel = o && !o->label.empty() ? o->label : c.requires_option;
        *message = "requires " + flabel + " " + olabel + " = " + c.requires_value;
    }
    return false;
}

// Stops at the first broken constraint in declaration order and reports only that one. Both output
// pointers may be null, and neither target is written when all constraints hold.
bool package_constraints_satisfied(const ModPackage& pkg, const ModSelection& sel, std::string* feature_id,
                                   std::string* message) {
    for (const ModConstraint& c : pkg.constraint) {
        std::string why;
        if (!runtime_constraint_satisfied(pkg, sel, c, &why)) {
            if (feature_id) *feature_id = c.feature;
            if (message) *message = why;
            return false;
        }
    }
    return true;
}

// All listed options must have the given value, so an empty map always matches. All of them are
// looked up in the one feature passed in.
bool conditions_match(const ModPackage& pkg, const ModSelection& sel, const std::string& feature,
                      const ModConditionMap& when) {
    for (const auto& [option, value] : when)
        if (effective_option_value(pkg, sel, feature, option) != value) return false;
    return true;
}

namespace {

// Length of the well-formed UTF-8 sequence at s[i], or 0 when the byte starts none.
size_t utf8_sequence(std::string_view s, size_t i) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) return 1;
    size_t n = 0;
    // These bounds apply to the second byte, which for some lead bytes has a narrower range than
    // 80 to BF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        // After E0, a second byte below A0 would encode a character that fits in two bytes. After
        // ED, one above 9F would encode a surrogate.
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        // The same for four bytes: F0 needs at least 90 to avoid an overlong form, and F4 allows
        // at most 8F because Unicode ends at 10FFFF.
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else
        return 0;
    // The length is checked before the later bytes are read, so a sequence cut off at the end of
    // the text counts as malformed.
    if (i + n > s.size()) return 0;
    if (b(i + 1) < lo || b(i + 1) > hi) return 0;
    for (size_t k = 2; k < n; ++k)
        if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
    return n;
}

}  // namespace

std::string quote_toml(std::string_view text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\\') out += "\\\\";
        else if (c == '"') out += "\\\"";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if ((c < 0x20 && c != '\t') || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", c);
            out += buf;
        } else if (c >= 0x80) {
            const size_t n = utf8_sequence(text, i);
            if (n == 0) {
                // Each malformed byte is replaced by one escaped replacement character and only
                // that byte is skipped, so reading resumes at the very next byte. The original
                // byte cannot be recovered from the output.
                out += "\\uFFFD";
                ++i;
            } else {
                out.append(text.substr(i, n));
                i += n;
            }
            // Both branches above have already moved i, so the shared increment at the end of the
            // loop must be skipped.
            continue;
        } else
            out += static_cast<char>(c);
        ++i;
    }
    out += '"';
    return out;
}

}  // namespace AmbertideV4
