// Temporary folders (see the header).
#include "platform/temp_dir.h"

#include <stdlib.h>

#include <system_error>
#include <vector>

namespace psx {

// Has mkdtemp create a uniquely named folder, which TempDir later deletes through remove(); an
// empty path means there is nothing to delete.
std::filesystem::path temp_dir_create(const std::string& prefix, const std::filesystem::path& base) {
    std::filesystem::path root = base;
    if (root.empty()) {
        const char* tmp = getenv("TMPDIR");
        root = (tmp && *tmp) ? tmp : "/tmp";
    }
    std::string templ = (root / (prefix + "XXXXXX")).string();
    // mkdtemp writes the final name over the X's, so it needs a writable, terminated copy.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) return {};
    return std::filesystem::path(buf.data());
}

void TempDir::remove() {
    if (path_.empty()) return;
    std::error_code ec;
    // The error code overload keeps filesystem errors from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
    path_.clear();
}

}  // namespace psx
