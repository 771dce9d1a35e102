// TAS state save (see tas_stateio.h). Each capture set (state, cards, manifest) gets a name of its
// own: a fixed PSX_TAS_SAVE_STATE_PATH that already names a set (of this run or an earlier one)
// gets the return number added, so two captures never share files and a manifest always
// describes the state beside it.
#include "state/tas_stateio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/memory.h"
#include "core/psx_sha256.h"
#include "debug/debug_route.h"
#include "exec/dirty_ram_interp.h"
#include "platform/text_number.h"
#include "state/boot_state.h"
#include "state/input_route_observer.h"
#include "state/savestate.h"
#include "state/source_capture_probes.h"
#include "state/source_stateio_identity.h"

namespace {

constexpr size_t kCardBytes = 131072;
constexpr size_t kPathMax = 4096;

struct Tas {
    uint32_t deferred = 0;  // s_tas_deferred_request
    int (*card_image)(int slot, std::vector<uint8_t>* image) = nullptr;
};
Tas s_tas;

std::string hex(const uint8_t* d, size_t n) {
    std::string s;
    text_append_hex(&s, d, n);
    return s;
}

// The list ends at the first character that neither starts a number nor is a comma after one.
bool listed(const char* at, uint32_t n) {
    const char* p = at;
    while (*p >= '0' && *p <= '9') {
        const char* digits = p;
        while (*p >= '0' && *p <= '9') ++p;
        uint64_t v = 0;
        if (text_parse_number(std::string_view(digits, size_t(p - digits)), 10, 0xFFFFFFFFull, &v) && v == n) return true;
        if (*p != ',') break;
        ++p;
    }
    return false;
}

bool exists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

bool set_taken(const std::string& p) {
    return exists(p) || exists(p + ".json") || exists(p + ".card1.mcd") || exists(p + ".card2.mcd") ||
           exists(p + ".input-observer");
}

// "x.pst" -> "x-000010.pst"; a name without an extension gets the suffix at its end.
std::string with_return(const std::string& p, uint32_t ret) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "-%06u", ret);
    const size_t slash = p.find_last_of('/'), dot = p.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1))
        return p.substr(0, dot) + suffix + p.substr(dot);
    return p + suffix;
}

bool file_sha256(const std::string& path, std::string* digest, unsigned long long* bytes) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    std::vector<uint8_t> block(65536);
    unsigned long long total = 0;
    size_t n;
    while ((n = std::fread(block.data(), 1, block.size(), f)) > 0) psx_sha256_update(&ctx, block.data(), n), total += n;
    const bool ok = !std::ferror(f);
    std::fclose(f);
    if (!ok) return false;
    uint8_t d[32];
    psx_sha256_final(&ctx, d);
    *digest = hex(d, 32);
    *bytes = total;
    return true;
}

uint64_t ram_digest() {
    const uint8_t* ram = memory_get_ram_ptr();
    return ram ? source_ram_fnv1a64(ram, 2097152) : 0;
}

std::string json_escape(const std::string& s) {
    std::string o;
    for (unsigned char ch : s) {
        if (ch >= 1 && ch <= 31) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", ch);
            o += b;
        } else {
            if (ch == '"' || ch == '\\') o += '\\';
            o += (char)ch;
        }
    }
    return o;
}

// 0 written, 1 cannot capture, 2 cannot write.
int write_card(const std::string& path, const std::vector<uint8_t>& image) {
    const std::string tmp = path + ".tmp";
    if (tmp.size() >= kPathMax) return 1;
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return 1;
    bool ok = ::write(fd, image.data(), image.size()) == (ssize_t)image.size();
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    ok = ok && std::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(tmp.c_str());
        return 2;
    }
    return 0;
}

}  // namespace

void tas_stateio_set_card_source(int (*card_image)(int slot, std::vector<uint8_t>* image)) {
    s_tas.card_image = card_image;
}

void tas_stateio_reset() { s_tas.deferred = 0; }

void tas_stateio_save(CPUState* cpu, uint32_t ret, uint64_t cycle) {
    const char* at = std::getenv("PSX_TAS_SAVE_STATE_AT");
    const bool asked = at && *at && ret && listed(at, ret);
    if (!asked && !s_tas.deferred) return;
    // The machine resumes at the compiled code's checkpoint, or at this boundary's PC when the
    // CPU record stands on it (an interpreted boundary).
    uint32_t resume = dirty_ram_checkpoint_pc(0);
    if (!resume && cpu && cpu->pc) resume = cpu->pc;
    if (!resume) {
        if (!s_tas.deferred) s_tas.deferred = ret;
        std::fprintf(stderr,
                     "[tas-stateio] return %u has no represented instruction continuation; capture deferred to the "
                     "next return\n",
                     ret);
        return;
    }
    const uint32_t requested = s_tas.deferred ? s_tas.deferred : ret;
    s_tas.deferred = 0;

    const char* fixed = std::getenv("PSX_TAS_SAVE_STATE_PATH");
    const char* dir = std::getenv("PSX_INPUT_ROUTE_CAPTURE_DIR");
    std::string path;
    if (fixed && *fixed) {
        path = fixed;
    } else if (dir && *dir) {
        char b[kPathMax];
        const int n = std::snprintf(b, sizeof b, "%s/tas-state-%06u.pst", dir, ret);
        if (n > 0 && (size_t)n < kPathMax) path = b;
    }
    if (path.empty()) {
        std::fprintf(stderr, "[tas-stateio] save refused: no state path or capture dir at return %u\n", ret);
        return;
    }
    if (set_taken(path)) path = with_return(path, ret);
    if (set_taken(path) || path.size() >= kPathMax) {
        std::fprintf(stderr, "[tas-stateio] save refused: capture set %s already exists at return %u\n", path.c_str(), ret);
        return;
    }

    uint32_t bios = 0, entry = 0;
    savestate_get_integrity(&bios, &entry);
    if (!cpu || !boot_state_save(cpu, bios, entry, path.c_str())) {
        std::fprintf(stderr, "[tas-stateio] save failed at return %u\n", ret);
        return;
    }
    std::string state_sha;
    unsigned long long state_bytes = 0;
    if (!file_sha256(path, &state_sha, &state_bytes)) {
        std::fprintf(stderr, "[tas-stateio] save wrote no readable state at return %u\n", ret);
        return;
    }
    const uint64_t ram = ram_digest();
    char config[65] = {0}, exe[65] = {0}, route[65] = {0};
    source_stateio_config_digest_hex(config);
    if (!source_stateio_exe_sha256(exe)) {
        std::fprintf(stderr, "[tas-stateio] save refused: cannot hash the runtime binary\n");
        return;
    }
    if (!source_stateio_route_sha256(route)) {
        std::fprintf(stderr, "[tas-stateio] save refused: cannot hash the input route\n");
        return;
    }
    std::string card_sha[2] = {"none", "none"};
    for (int card = 1; card <= 2; card++) {
        std::vector<uint8_t> image;
        const int present = s_tas.card_image ? s_tas.card_image(card - 1, &image) : 0;
        if (!present) continue;
        const std::string card_path = path + ".card" + std::to_string(card) + ".mcd";
        const int r = image.size() != kCardBytes ? 1 : write_card(card_path, image);
        if (r) {
            std::fprintf(stderr, "[tas-stateio] save refused: cannot %s card %d at return %u\n", r == 1 ? "capture" : "write",
                         card, ret);
            return;
        }
        uint8_t d[32];
        psx_sha256_compute(image.data(), image.size(), d);
        card_sha[card - 1] = hex(d, 32);
    }
    const uint32_t disc = (uint32_t)savestate_disc_scope();
    std::string observer_sha = "none";
    if (psx::input_route_observer_checkpoint_active()) {
        char digest[65] = {0};
        const std::string op = path + ".input-observer";
        if (op.size() >= kPathMax ||
            !psx::input_route_observer_checkpoint_save(op.c_str(), requested, ret, digest)) {
            std::fprintf(stderr,
                         "[tas-stateio] save refused: full actual input/audit checkpoint unavailable at return %u\n", ret);
            return;
        }
        observer_sha = digest;
    }

    const std::string manifest = path + ".json";
    char text[8192];
    const int len = std::snprintf(
        text, sizeof text,
        "{\n  \"schema\": \"%s\",\n  \"frame\": %u,\n  \"requested_frame\": %u,\n  \"input_consumed\": %u,\n  "
        "\"cycle\": %llu,\n  \"ram_digest\": \"%016llX\",\n  \"bios_checksum\": %u,\n  \"entry_pc\": %u,\n  "
        "\"state_path\": \"%s\",\n  \"state_sha256\": \"%s\",\n  \"state_bytes\": %llu,\n  \"config_digest\": \"%s\",\n  "
        "\"exe_sha256\": \"%s\",\n  \"route_sha256\": \"%s\",\n  \"compatibility\": \"%s\",\n  \"card1_sha256\": \"%s\",\n  "
        "\"card2_sha256\": \"%s\",\n  \"input_observer_sha256\": \"%s\",\n  \"disc_number\": %u\n}\n",
        "psx-tas-stateio-v3", ret, requested, debug_server_input_route_consumed(), (unsigned long long)cycle,
        (unsigned long long)ram, bios, entry, json_escape(path).c_str(), state_sha.c_str(), state_bytes, config, exe,
        route, "psx-tas-v16-memory-control", card_sha[0].c_str(), card_sha[1].c_str(), observer_sha.c_str(), disc);
    int fd = -1;
    bool ok = len > 0 && (size_t)len < sizeof text && path.size() <= kPathMax && manifest.size() < kPathMax;
    if (ok) fd = ::open(manifest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ok = ok && fd >= 0 && ::write(fd, text, (size_t)len) == len;
    if (fd >= 0) ok = ::close(fd) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "[tas-stateio] save manifest failed at return %u\n", ret);
        return;
    }
    std::fprintf(stderr, "[tas-stateio] saved return %u cycle %llu RAM %016llX -> %s\n", ret, (unsigned long long)cycle,
                 (unsigned long long)ram, path.c_str());
}
