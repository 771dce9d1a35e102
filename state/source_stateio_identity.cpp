// State identity digests (see the header).
#include "state/source_stateio_identity.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/psx_sha256.h"

// Builds SHA-256 digests that say whether a saved state belongs to this executable, route file and
// configuration. The configuration digest filters the process environment, sorts what is left and
// hashes it line by line; its switches yield a current form and several legacy forms. Acceptance
// computes these forms afresh and compares a stored digest with each in turn. Helpers pass an
// empty string for failure, which the exported calls turn into 0. File digests for the executable,
// the route and the last bound path sit in one unlocked cache until the reset clears it.
extern char** environ;

namespace {

// An empty string means not yet known, so a failed digest is tried again on the next call, while a
// successful one is kept even if the file changes later.
struct Caches {
    std::string exe, route, binding_path, binding;
};
Caches c;

// Changing one of these variables leaves the configuration digest unchanged; other names starting
// with PSX_ take part in it.
const char* const kExcluded[] = {
    "PSX_INPUT_ROUTE_CAPTURE_DIR", "PSX_INPUT_ROUTE_FILE", "PSX_CD_SOURCE_CLOCK_TAPE_EXTENSION",
    "PSX_TAS_SAVE_STATE_AT", "PSX_TAS_SAVE_STATE_PATH", "PSX_TAS_RESUME_STATE", "PSX_TAS_RESUME_MANIFEST",
    "PSX_TAS_RESUME_COMPATIBLE_BUILD", "PSX_TAS_RESUME_DISC_RELOCATION", "PSX_TAS_RESUME_LEGACY_CLOCK_PATH",
    "PSX_TAS_RESUME_SPU_KEYOFF_FROM", "PSX_TAS_RESUME_LEGACY_CLOCK_SHA256", "PSX_SOURCE_CPU_BOUNDARY_WINDOW",
    "PSX_SOURCE_GPU_COMMAND_WINDOW", "PSX_SOURCE_RAM_SNAPSHOT_FRAMES", "PSX_LOAD_SLOT", "PSX_E_SURVEY",
    "PSX_TAS_PERTURB_RESTORE", "PSX_STARVATION_TIMEOUT_US",
};
// For these the digest can take the file's hash and length in place of its path, so moving an
// unchanged file keeps the digest.
const char* const kContentBound[] = {"PSX_CD_SOURCE_CLOCK_TAPE", "PSX_REPLAY_FILE"};
constexpr size_t kMaxEntries = 512;

void hex(const uint8_t d[32], char out[65]) {
    // Each call writes two digits and a terminator, which the next pair overwrites.
    for (int i = 0; i < 32; ++i) std::snprintf(out + 2 * i, 3, "%02x", d[i]);
    out[64] = 0;
}

int give(const std::string& digest, char out[65]) {
    // Anything but 64 digits is a failure: the caller gets an empty string and 0.
    if (digest.size() != 64) return out[0] = 0, 0;
    std::memcpy(out, digest.c_str(), 65);
    return 1;
}

std::string file_digest(const char* path) {
    uint8_t d[32];
    if (!path || !*path || psx_sha256_file(path, d) != PSX_FILE_HASH_OK) return "";
    char h[65];
    hex(d, h);
    return h;
}

std::string name_of(const std::string& entry) { return entry.substr(0, entry.find('=')); }

bool listed(const std::string& name, const char* const* list, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (name == list[i]) return true;
    return false;
}

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// The configuration digest with its three switches (see the design of the forms).
std::string config_digest(bool content_binding, const std::string* clock_tape_value, bool drop_keyoff) {
    std::vector<std::string> kept;
    for (char** e = environ; e && *e && kept.size() < kMaxEntries; ++e) {
        const std::string entry = *e, name = name_of(entry);
        if (name.size() >= 4 && name.compare(0, 4, "PSX_") == 0 && !listed(name, kExcluded, std::size(kExcluded)))
            kept.push_back(entry);
    }
    // Sorting makes the digest independent of the order in which the environment lists its
    // variables.
    std::sort(kept.begin(), kept.end());
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    for (const std::string& entry : kept) {
        const std::string name = name_of(entry), value = entry.substr(name.size() + 1);
        std::string fed = entry + "\n";
        if (drop_keyoff && name == "PSX_SPU_KEYOFF_MODEL") continue;
        if (clock_tape_value && name == "PSX_CD_SOURCE_CLOCK_TAPE") {
            fed = name + "=" + *clock_tape_value + "\n";
        } else if (content_binding && !value.empty() && listed(name, kContentBound, std::size(kContentBound))) {
            char binding[128];
            // If the file cannot be bound, the plain name and path stay in the digest.
            if (source_stateio_content_binding(value.c_str(), binding, sizeof binding))
                fed = name + "=" + binding + "\n";
        }
        psx_sha256_update(&ctx, fed.data(), fed.size());
    }
    uint8_t d[32];
    psx_sha256_final(&ctx, d);
    char h[65];
    hex(d, h);
    return h;
}

// The legacy-clock form, or "" when its conditions do not hold.
std::string legacy_clock_digest() {
    const std::string path = env("PSX_TAS_RESUME_LEGACY_CLOCK_PATH");
    // With no legacy path set, this form hashes the content-bound variables as plain text.
    if (path.empty()) return config_digest(false, nullptr, false);
    // Entries are fed one per line, so a line break in the path could pass for another entry.
    if (path.find_first_of("\r\n") != std::string::npos) return "";
    const std::string want = env("PSX_TAS_RESUME_LEGACY_CLOCK_SHA256");
    const std::string tape = env("PSX_CD_SOURCE_CLOCK_TAPE");
    // The old path may stand in only when the present tape's content has the declared hash.
    if (want.size() != 64 || tape.empty() || file_digest(tape.c_str()) != want) return "";
    return config_digest(false, &path, false);
}

bool keyoff_legacy_available() {
    return env("PSX_TAS_RESUME_SPU_KEYOFF_FROM") == "unversioned" && env("PSX_SPU_KEYOFF_MODEL") == "quartzline-1.11.9" &&
           env("PSX_TAS_RESUME_COMPATIBLE_BUILD") == "1" && !env("PSX_TAS_RESUME_STATE").empty();
}

std::string keyoff_legacy_digest(bool legacy_clock) {
    if (!keyoff_legacy_available()) return "";
    if (!legacy_clock) return config_digest(true, nullptr, true);
    const std::string path = env("PSX_TAS_RESUME_LEGACY_CLOCK_PATH");
    if (path.empty()) return config_digest(false, nullptr, true);
    // Called only for its conditions; the digest returned below also leaves out the key-off entry.
    if (legacy_clock_digest().empty()) return "";
    return config_digest(false, &path, true);
}

}  // namespace

extern "C" {

void source_stateio_identity_reset(void) { c = Caches{}; }

int source_stateio_file_sha256(const char* path, char out[65]) { return give(file_digest(path), out); }

int source_stateio_exe_sha256(char out[65]) {
    if (c.exe.empty()) {
        char path[1024];
        const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
        // readlink adds no terminator and cuts long paths silently, so a result of 1,023 bytes
        // counts as truncated.
        if (n <= 0 || n >= (ssize_t)sizeof path - 1) return out[0] = 0, 0;
        path[n] = 0;
        c.exe = file_digest(path);
    }
    return give(c.exe, out);
}

int source_stateio_route_sha256(char out[65]) {
    if (c.route.empty()) c.route = file_digest(std::getenv("PSX_INPUT_ROUTE_FILE"));
    return give(c.route, out);
}

int source_stateio_content_binding(const char* path, char* out, size_t out_size) {
    if (out && out_size) out[0] = 0;
    if (!path || !*path || std::strlen(path) >= 1024 || !out) return 0;
    // One path is remembered at a time; asking for another replaces it and hashes that file.
    if (c.binding_path != path) {
        const std::string d = file_digest(path);
        FILE* f = d.empty() ? nullptr : std::fopen(path, "rb");
        long long len = -1;
        if (f && fseeko(f, 0, SEEK_END) == 0) len = (long long)ftello(f);
        if (f) std::fclose(f);
        if (len < 0) return 0;
        // A 5-byte file gives 8 + 64 + 1 + 1 = 74 characters, so the caller needs 75 bytes with
        // the terminator.
        c.binding = "content:" + d + ":" + std::to_string(len);
        // Set only after success, so a failed path is never taken for a cached one.
        c.binding_path = path;
    }
    if (c.binding.size() + 1 > out_size) return 0;
    std::memcpy(out, c.binding.c_str(), c.binding.size() + 1);
    return 1;
}

int source_stateio_config_digest_hex(char out[65]) { return give(config_digest(true, nullptr, false), out); }
int source_stateio_config_digest_legacy_hex(char out[65]) { return give(legacy_clock_digest(), out); }
int source_stateio_config_digest_spu_keyoff_legacy_hex(char out[65], int legacy_clock) {
    return give(keyoff_legacy_digest(legacy_clock != 0), out);
}

int source_stateio_config_digest_accepts(const char* stored, int* kind) {
    if (!stored) return 0;
    const std::string forms[4] = {config_digest(true, nullptr, false), legacy_clock_digest(), keyoff_legacy_digest(false),
                                  keyoff_legacy_digest(true)};
    // The lowest matching index wins: with no content-bound variable and no legacy path set, forms
    // 0 and 1 are equal and kind is 0. Unavailable forms are empty and skipped, so an empty stored
    // digest matches nothing.
    for (int k = 0; k < 4; ++k)
        if (!forms[k].empty() && forms[k] == stored) {
            if (kind) *kind = k;
            return 1;
        }
    return 0;
}

}  // extern "C"
