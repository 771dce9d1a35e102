// Unknown-key check shared by the TOML readers that read key by key (settings.toml,
// game_options.toml, game.toml with its nested tables): the parsed document is compared with the
// reader's own list of tables and keys, and each key no reader takes becomes one message. Pure; the
// caller prints the messages with the file's path in front.
#include "config/config_read.h"

#include <algorithm>
#include <string>
#include <vector>

namespace AmbertideV4 {
namespace {

const ConfigTableKeys* find_table(const std::vector<ConfigTableKeys>& known, const std::string& name) {
    for (const ConfigTableKeys& t : known)
        if (name == t.table) return &t;
    return nullptr;
}

bool holds(const ConfigTableKeys& t, const std::string& key) {
    for (const char* k : t.keys)
        if (key == k) return true;
    return false;
}

// "in [video]", "in [bios] or in [disc]", "at the top level": where else `key` is taken.
std::string homes(const std::vector<ConfigTableKeys>& known, const std::string& key, const std::string& here) {
    std::string out;
    for (const ConfigTableKeys& t : known) {
        if (here == t.table || !holds(t, key)) continue;
        if (!out.empty()) out += " or ";
        const std::string name = t.array ? "[[" + std::string(t.table) + "]]" : "[" + std::string(t.table) + "]";
        out += t.table[0] ? "in " + name : std::string("at the top level");
    }
    return out;
}

// `name` is the dotted table name ("" for the top level, "widescreen.cull"); `where` is how a
// message shows it: "[video]", "[[option]]" or empty for the top level.
void check_table(const toml::value& table, const std::string& name, const std::string& where,
                 const std::vector<ConfigTableKeys>& known, std::vector<std::string>& out) {
    const ConfigTableKeys* own = find_table(known, name);
    const std::string place = where.empty() ? std::string("at the top level") : "in " + where;
    for (const auto& [key, value] : table.as_table()) {
        if (own && holds(*own, key)) continue;
        const std::string child = name.empty() ? key : name + "." + key;
        if (const ConfigTableKeys* sub = find_table(known, child)) {
            if (value.is_table()) {
                check_table(value, child, "[" + child + "]", known, out);
            } else if (value.is_array() && (value.as_array().empty() || value.as_array().front().is_table())) {
                for (const toml::value& el : value.as_array())
                    if (el.is_table()) check_table(el, child, "[[" + child + "]]", known, out);
            } else {
                const std::string shown = sub->array ? "[[" + child + "]]" : "[" + child + "]";
                out.push_back("\"" + key + "\" " + (where.empty() ? "" : place + " ") +
                              "ignored: it must be a table, " + shown);
            }
            continue;
        }
        const std::string elsewhere = homes(known, key, name);
        if (!elsewhere.empty())
            out.push_back("key \"" + key + "\" " + place + " ignored: it belongs " + elsewhere);
        else if (value.is_table() && value.as_table().empty())
            out.push_back("unknown table [" + child + "] ignored");
        else if (value.is_table() && where.empty())
            check_table(value, key, "[" + key + "]", known, out);
        else
            out.push_back("unknown key \"" + key + "\" " + place + " ignored");
    }
}

}  // namespace

std::vector<std::string> config_unknown_keys(const toml::value& root, const std::vector<ConfigTableKeys>& known) {
    std::vector<std::string> out;
    if (root.is_table()) check_table(root, "", "", known, out);
    // The parser keeps no key order; sorted, the lines come out the same on every run.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace AmbertideV4
