// Pure rules of the mod package catalog: identifiers, channels, versions, option values, byte
// texts, safe relative paths, the whole-file reader, selection lookups, constraints and the
// quoting of state.toml texts. No state; any thread may call them.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "mods/mod_records.h"

namespace AmbertideV4 {

struct SemanticVersion {
    int64_t major = 0;
    int64_t minor = 0;
    int64_t patch = 0;
    std::string prerelease;
    bool valid = false;
};

bool valid_id(std::string_view id);
const char* mod_channel_name(ModChannel channel);
bool mod_channel_from_name(std::string_view name, ModChannel& out);
SemanticVersion parse_semver(std::string_view text);
int compare_semver(std::string_view a, std::string_view b);
bool version_satisfies(std::string_view version, std::string_view requirement);

bool parse_canonical_int64(const std::string& text, int64_t& out);
bool valid_option_value(const ModOption& option, const std::string& text);
bool parse_value_encoding(std::string_view name, ModValueEncoding& out);
bool parse_integer_predicate_op(std::string_view name, ModIntegerPredicateOp& out);
uint64_t encoding_width(ModValueEncoding encoding);
bool parse_hex_bytes(std::string_view text, std::vector<uint8_t>& out);
bool option_range_fits_encoding(int64_t min, int64_t max, ModValueEncoding encoding, int64_t addend);
bool is_lowercase_sha256(std::string_view text);

// Largest whole file read_file accepts (archives, overlay payloads).
inline constexpr uint64_t kModReadLimit = 268435456;
bool read_file(const std::filesystem::path& path, std::vector<uint8_t>& out, std::string* error);
bool safe_archive_name(std::string_view name);
std::string hex_bytes(std::string_view bytes);
std::string fingerprint_text(std::string_view bytes);

// Lookups inside one package version: the first entry in declared order, or null.
const ModFeature* find_feature(const ModPackage& pkg, std::string_view feature);
const ModOption* find_option(const ModPackage& pkg, std::string_view feature, std::string_view option);
const ModResource* find_resource(const ModPackage& pkg, std::string_view feature, std::string_view resource);
bool is_legacy_package(const ModPackage& pkg);

const ModPackage* find_selected(const ModCatalog& catalog, const std::string& id, const ModSelection& sel);
bool is_feature_enabled(const ModPackage& pkg, const ModSelection& sel, const ModFeature& feature);
bool has_enabled_feature(const ModPackage& pkg, const ModSelection& sel);
std::string effective_option_value(const ModPackage& pkg, const ModSelection& sel, const std::string& feature,
                                   const std::string& option);

using ModValueProvider = std::function<std::string(const std::string& option_id)>;
bool constraint_satisfied(const ModPackage& pkg, const ModConstraint& c, const ModValueProvider& value,
                          std::string* message);
bool runtime_constraint_satisfied(const ModPackage& pkg, const ModSelection& sel, const ModConstraint& c,
                                  std::string* message);
bool package_constraints_satisfied(const ModPackage& pkg, const ModSelection& sel, std::string* feature_id,
                                   std::string* message);
bool conditions_match(const ModPackage& pkg, const ModSelection& sel, const std::string& feature,
                      const ModConditionMap& when);

// A TOML basic string that reads back as the same text: control bytes are escaped, and bytes
// that are not UTF-8 become U+FFFD, so the file always parses.
std::string quote_toml(std::string_view text);

}  // namespace AmbertideV4
