// Disc relocation document reader (see the header).
#include "state/route_relocation.h"

#include <fstream>
#include <set>
#include <system_error>

#include "platform/text_number.h"

namespace psx {
namespace {

// Reads the document line by line and accepts it as a whole or not at all. After four header lines
// (format name, two hashes, disc count) comes one tab-separated row per disc, checked against the
// roster entry at the same position and against the digest of the file it names. New paths gather
// in a local list that reaches the caller once nothing is left to check.
bool hex64(const std::string& s) { return s.size() == 64 && text_is_hex(s, true); }

// A line with n tabs gives n + 1 fields, empty ones kept, so a doubled or trailing tab changes the
// count and fails the row.
std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> out(1);
    for (char c : line) {
        if (c == '\t') out.emplace_back();
        else out.back().push_back(c);
    }
    return out;
}

bool path_field(const std::string& f) { return !f.empty() && f.size() <= 4095 && f.find_first_of("\r\n") == std::string::npos; }

}  // namespace

bool tas_disc_relocation_load(const std::filesystem::path& document, const std::string& config_sha256,
                              const std::string& route_sha256, const std::vector<std::filesystem::path>& roster,
                              const std::filesystem::path& source_disc,
                              const std::function<std::string(const std::filesystem::path&)>& digest,
                              std::vector<std::filesystem::path>* relocated) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(document, ec);
    if (ec || size > kRelocationMaxBytes) return false;
    if (roster.empty() || roster.size() > 8 || !hex64(config_sha256) || !hex64(route_sha256) || source_disc.empty())
        return false;
    std::ifstream in(document, std::ios::binary);
    std::string line;
    auto next = [&]() { return (bool)std::getline(in, line); };
    if (!next() || line != "PSX-ROSTER-RELOCATION-1") return false;
    if (!next() || line != config_sha256) return false;
    if (!next() || line != route_sha256) return false;
    if (!next() || line != std::to_string(roster.size())) return false;
    std::set<std::filesystem::path> recorded_set, new_set;
    std::vector<std::filesystem::path> result;
    for (size_t i = 1; i <= roster.size(); ++i) {
        if (!next() || line.find('\0') != std::string::npos) return false;
        const std::vector<std::string> f = split_tabs(line);
        if (f.size() != 4 || f[0] != std::to_string(i) || !hex64(f[1]) || !path_field(f[2]) || !path_field(f[3])) return false;
        const std::filesystem::path recorded = std::filesystem::u8path(f[2]).lexically_normal();
        const std::filesystem::path moved = std::filesystem::u8path(f[3]).lexically_normal();
        if (recorded != roster[i - 1].lexically_normal() || !moved.is_absolute()) return false;
        if (!recorded_set.insert(recorded).second || !new_set.insert(moved).second) return false;
        // The digest callback runs last, so a malformed or repeated row is refused without it.
        if (!digest || digest(moved) != f[1]) return false;
        result.push_back(moved);
    }
    // One line end after the last row is accepted, as getline then finds nothing; a further blank
    // line counts as a line and refuses.
    if (next()) return false;
    if (result.front() != source_disc.lexically_normal()) return false;
    *relocated = std::move(result);
    return true;
}

}  // namespace psx
