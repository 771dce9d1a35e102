// state.toml: the player's selections between runs. Written whole and swapped in with one rename,
// so the old file stays until the new one is complete; read strictly, and a file that could not
// be read is never overwritten by the partial selections it left behind.
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "config/toml_file.h"
#include "mods/mod_packages.h"
#include "mods/mod_rules.h"
#include "platform/atomic_file.h"

namespace fs = std::filesystem;

namespace AmbertideV4 {
namespace {

using TV = toml::value;

// Ends the reading of the state at once; load_state catches the exception and turns it into its
// error text.
[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

// Only lowercase letters, digits, '-' and '_' go unquoted. A key such as "a.b" must be quoted,
// since TOML would read the bare form as b inside a table a. An empty key is quoted too.
std::string key_text(const std::string& key) {
    bool bare = !key.empty();
    for (char c : key) bare = bare && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_');
    return bare ? key : quote_toml(key);
}

// In TOML a header like [package.values] belongs to the latest [[package]] entry, so this must be
// called right after that entry's own keys. An empty map leaves no header behind.
void write_values(std::string& out, const char* header, const std::map<std::string, std::string>& values) {
    if (values.empty()) return;
    out += header;
    for (const auto& [k, v] : values) out += key_text(k) + " = " + quote_toml(v) + "\n";
}

const char* bool_text(bool b) { return b ? "true" : "false"; }

// Whether the regular file at `path` holds exactly `text`.
bool file_holds(const fs::path& path, const std::string& text) {
    std::error_code ec;
    // The size is compared first, so a file of another length is not read at all.
    if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) != text.size() || ec) return false;
    // Binary mode keeps line ends untranslated; otherwise the comparison would not be byte for
    // byte.
    std::ifstream in(path, std::ios::binary);
    std::string have(text.size(), '\0');
    return in.read(have.data(), std::streamsize(have.size())) && have == text;
}

// Turns strings, booleans and integers into text, so 3 becomes "3" and true becomes "true"; the
// next save writes them as quoted strings. Any other type, such as a float or an array, fails with
// the given message. A missing table gives an empty map.
std::map<std::string, std::string> scalar_values(const TV& table, const char* key, const char* message) {
    std::map<std::string, std::string> out;
    if (!table.contains(key)) return out;
    for (const auto& [k, v] : toml::find<std::map<std::string, TV>>(table, key)) {
        if (v.is_string()) out[k] = toml::get<std::string>(v);
        else if (v.is_boolean()) out[k] = bool_text(v.as_boolean());
        else if (v.is_integer()) out[k] = std::to_string(v.as_integer());
        else fail(message);
    }
    return out;
}

}  // namespace

bool ModPackageManager::save_state(std::string* error) const {
    const fs::path target = root / "state.toml";
    // Set by a failed load_state, and cleared by set_aside_unreadable_state, set_root or the start
    // of the next load.
    if (!unreadable_state.empty()) {
        if (error)
            *error = target.string() + " was not saved, so that the selections it holds are kept: it could not be read (" +
                     unreadable_state + "); repair it, or set it aside to start anew";
        return false;
    }
    std::error_code ec;
    // A folder that already exists is no error here.
    fs::create_directories(root, ec);
    if (ec) {
        if (error) *error = "cannot create mods directory: " + ec.message();
        return false;
    }
    // Written as version 2 even if a version 1 file was loaded, because the [[feature]] entries
    // below are read only from version 2.
    std::string out = "format_version = 2\n";
    if (!quick_mods.empty()) {
        out += "\n[quick_mods]\n";
        // These keys have the form package/feature; the slash is not allowed in a bare key, so
        // they are quoted without a test.
        for (const auto& [k, v] : quick_mods) out += quote_toml(k) + " = " + bool_text(v) + "\n";
    }
    if (!sources.empty()) {
        out += "\n[sources]\n";
        for (const auto& [k, v] : sources) out += quote_toml(k) + " = " + quote_toml(v.string()) + "\n";
    }
    for (const auto& [id, sel] : selections) {
        out += "\n[[package]]\nid = " + quote_toml(id) + "\n";
        if (!sel.version.empty()) out += "version = " + quote_toml(sel.version) + "\n";
        const ModPackage* p = find_selected(catalog, id, sel);
        // The package's own switch and values are kept for legacy packages and for ids the catalog
        // does not resolve, so a package that is absent for now keeps its settings. For the rest
        // no enabled line is written, and load_state takes that as false.
        if (!p || is_legacy_package(*p)) {
            out += std::string("enabled = ") + bool_text(sel.enabled) + "\n";
            write_values(out, "[package.values]\n", sel.values);
        }
    }
    for (const auto& [id, sel] : selections) {
        const ModPackage* p = find_selected(catalog, id, sel);
        for (const auto& [fid, fs_] : sel.features) {
            const ModFeature* f = p ? find_feature(*p, fid) : nullptr;
            // The player's choice counts if one was made, or if the feature is unknown and has no
            // default to consult; otherwise the manifest default is written. An untouched feature
            // that is on by default is stored as true, and the next load treats that as a choice
            // made.
            const bool on = fs_.enabled_set || !f ? fs_.enabled : f->default_enabled;
            out += "\n[[feature]]\npackage_id = " + quote_toml(id) + "\nid = " + quote_toml(fid) +
                   "\nenabled = " + bool_text(on) + "\n";
            write_values(out, "[feature.values]\n", fs_.values);
            write_values(out, "[feature.resources]\n", fs_.resources);
        }
    }
    // Most sessions save the selections they loaded: an unchanged file is not written again, so a
    // start does not wait on the disk to flush it.
    if (file_holds(target, out)) {
        psx::atomic_file_remove_stale(target);  // what the write would have tidied
        return true;
    }
    std::string why;
    if (!psx::atomic_write_file(target, out, &why)) {
        if (error) *error = "cannot write " + target.string() + ": " + why;
        return false;
    }
    return true;
}

// Fills the maps as it reads, so a failure midway leaves them partly filled. unreadable_state then
// records the reason and blocks save_state.
bool ModPackageManager::load_state(std::string* error) {
    selections.clear();
    quick_mods.clear();
    sources.clear();
    unreadable_state.clear();
    const fs::path path = root / "state.toml";
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    // No file is the normal first start and succeeds with empty selections. Other errors, such as
    // denied access, go on to the fail below, so that they are not mistaken for a missing file.
    if (!fs::exists(st) && (!ec || ec == std::errc::no_such_file_or_directory)) return true;
    try {
        if (ec) fail(ec.message());
        const TV doc = parse_toml_file(path);
        const int64_t version = toml::find<int64_t>(doc, "format_version");
        if (version != 1 && version != 2) fail("unsupported state format_version");
        // An entry here that is not a boolean is skipped, while a wrong type in the tables below
        // fails the whole load.
        if (doc.contains("quick_mods"))
            for (const auto& [k, v] : toml::find<std::map<std::string, TV>>(doc, "quick_mods"))
                if (v.is_boolean()) quick_mods[k] = v.as_boolean();
        if (doc.contains("sources"))
            for (const auto& [k, v] : toml::find<std::map<std::string, TV>>(doc, "sources")) {
                if (!valid_id(k) || !v.is_string()) fail("invalid shared source binding");
                sources[k] = fs::path(toml::get<std::string>(v));
            }
        if (doc.contains("package"))
            for (const TV& e : toml::find<std::vector<TV>>(doc, "package")) {
                const std::string id = toml::find<std::string>(e, "id");
                if (!valid_id(id)) fail("invalid state package id");
                ModSelection sel;
                sel.enabled = e.contains("enabled") ? toml::find<bool>(e, "enabled") : false;
                sel.version = e.contains("version") ? toml::find<std::string>(e, "version") : std::string();
                sel.values = scalar_values(e, "values", "state option values must be scalar");
                // Replaces the whole selection, features included, so packages must be read before
                // the [[feature]] entries that add to them. Of two entries with one id, the later
                // wins.
                selections[id] = std::move(sel);
            }
        if (version == 2 && doc.contains("feature"))
            for (const TV& e : toml::find<std::vector<TV>>(doc, "feature")) {
                const std::string pid = toml::find<std::string>(e, "package_id");
                const std::string fid = toml::find<std::string>(e, "id");
                if (!valid_id(pid) || !valid_id(fid)) fail("invalid state feature identity");
                ModFeatureSelection f;
                // Required here, unlike in a package entry: a feature without it makes the load
                // fail.
                f.enabled = toml::find<bool>(e, "enabled");
                // Marks the value as chosen, so that save_state writes it back and does not put
                // the manifest default in its place.
                f.enabled_set = true;
                f.values = scalar_values(e, "values", "state feature option values must be scalar");
                if (e.contains("resources"))
                    for (const auto& [k, v] : toml::find<std::map<std::string, TV>>(e, "resources")) {
                        if (!valid_id(k)) fail("invalid state feature resource id");
                        if (!v.is_string()) fail("state feature resource paths must be strings");
                        f.resources[k] = toml::get<std::string>(v);
                    }
                // Creates the package's selection if the file had no [[package]] entry for it.
                selections[pid].features[fid] = std::move(f);
            }
        return true;
    } catch (const std::exception& e) {
        unreadable_state = e.what();
        if (error) *error = path.string() + ": " + e.what();
        return false;
    }
}

// Moves the file out of the way so that saving works again. The selections in memory are not
// touched, so whatever part of the file was read goes into the next save.
bool ModPackageManager::set_aside_unreadable_state(std::string* error) {
    if (unreadable_state.empty()) return true;
    const fs::path path = root / "state.toml";
    std::error_code ec;
    fs::rename(path, root / "state.toml.unreadable", ec);
    // A file that has vanished meanwhile counts as set aside. After any other error the mark
    // stays, and save_state goes on refusing.
    if (ec && ec != std::errc::no_such_file_or_directory) {
        if (error) *error = "cannot set aside " + path.string() + ": " + ec.message();
        return false;
    }
    unreadable_state.clear();
    return true;
}

bool ModPackageManager::set_quick_visible(const std::string& package, const std::string& feature, bool visible,
                                          std::string* error) {
    if (!selected_feature(package, feature)) {
        if (error) *error = "unknown feature: " + package + "/" + feature;
        return false;
    }
    // The whole map is copied because the assignment may add a key; putting the copy back removes
    // it again, so memory matches the file after a failed save.
    const std::map<std::string, bool> kept = quick_mods;
    quick_mods[package + "/" + feature] = visible;
    if (!save_state(error)) {
        quick_mods = kept;
        return false;
    }
    return true;
}

}  // namespace AmbertideV4
