// Launcher BIOS verification and preparation. The verdict reports what the player can do with
// the file (use it, prepare it once, rebuild, or choose another) and always leaves its final
// status text in the launcher's BIOS status line, also when the check is cut short.
#include "host/launcher/launcher_bios_verify.h"

#include "config/runtime_paths.h"
#include "core/crc32.h"
#include "exec/interp_bios_backend.h"
#include "host/disc/bios_select.h"
#include "host/launcher/launcher_disc_verify.h"
#include "host/disc/start_refusal.h"
#include "launcher/model/overlay_toolchain.h"
#include "platform/regular_file.h"
#include "core/state_record.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// Judges the BIOS file a player picks and builds the module a known image may need. ae_bios_verify
// answers the empty field and builds limited to OpenBIOS itself, and passes a named file to
// verify_file, which checks size, CRC and code before asking whether this build can serve it.
// Where the verdict asks for a module, ae_bios_prepare builds it. Both resolve paths through the
// argv0 held by launcher_disc_check(), so that and the regenerate flag below must be set before
// the launcher calls in.
static bool g_lnch_can_regen = false;

bool launcher_can_regen() { return g_lnch_can_regen; }
void launcher_set_can_regen(bool can) { g_lnch_can_regen = can; }

// Text longer than the record's field is cut and still terminated. Strings from elsewhere, such as
// a reason or an exception's message, go in as %s arguments, so a percent sign in them is never
// read as a format.
template <typename... A>
static void set_status(VantorLauncherCBiosVerify* out, const char* fmt, A... args) {
    std::snprintf(out->text, sizeof out->text, fmt, args...);
}

static void verify_file(const char* path, VantorLauncherCBiosVerify* out, const char* label, const std::string& exe_dir,
                        bool module_flag) {
    // The stored argv0 may still be null and becomes an empty string here. When the resolver finds
    // nothing, the path is tried as typed, so the message below speaks about the player's own
    // choice.
    fs::path p = disc_resolve_bios_path(path, (launcher_disc_check().argv0 ? launcher_disc_check().argv0 : ""));
    if (p.empty()) p = path;
    std::string bytes, why;
    // The last argument caps the read at 524288 bytes, the one size accepted, so a huge file is
    // refused without being loaded. The branches below match the start of the reason text:
    // rewording those reasons in the reader would send them all to the general message.
    if (!psx_read_regular_file(p.c_str(), bytes, &why, 524288)) {
        if (why == "does not exist") set_status(out, "%s", "BIOS file not found.");
        else if (why.rfind("is larger", 0) == 0) {
            std::error_code ec;
            set_status(out, "BIOS must be exactly %lld bytes (got %lld). Use %s.", 524288LL,
                       static_cast<long long>(fs::file_size(p, ec)), label);
        } else if (why.rfind("cannot be read", 0) == 0) {
            set_status(out, "%s", "Failed to read BIOS file.");
        } else set_status(out, "The BIOS name %s.", why.c_str());
        return;
    }
    const long long size = static_cast<long long>(bytes.size());
    // The cap above stops only larger files; a shorter one reads well and is caught here. A
    // 262144-byte file ends with "got 262144".
    if (size != 524288) {
        set_status(out, "BIOS must be exactly %lld bytes (got %lld). Use %s.", 524288LL, size, label);
        return;
    }
    const std::vector<uint8_t> data(bytes.begin(), bytes.end());
    const uint32_t crc = crc32_compute(data.data(), data.size());
    const uint32_t expected = psx_known_bios_images[0].crc32;
    // The stop names one instruction and its address: 64 bytes hold it, and the status line then
    // holds the whole sentence.
    char stop[64];
    // A matching CRC skips the run test. An unknown image has to pass it, and a failure ends the
    // check with ok at 0 before any backend is considered.
    if (crc != expected && !psx_interp_bios_image_runs(data.data(), data.size(), stop, sizeof stop)) {
        // The start makes the same test and would refuse it: the player hears so now.
        out->ok = 0;
        set_status(out, "This file is not a PlayStation BIOS: its code at the reset address cannot run (%s).", stop);
        return;
    }
    if (crc == expected) {
        set_status(out, "%s (CRC OK).", label);
    } else if (!psx_interp_bios_image_has_code(data.data(), data.size())) {
        // What the start will do with it, said before the player starts.
        out->warning = 1;
        set_status(out, "%s", "This BIOS image holds no code (its first instruction is zero): games start on the "
                              "built-in minimal kernel instead.");
    } else {
        out->warning = 1;
        set_status(out, "CRC32 %08X (this build expects %s, CRC32 %08X).", crc, "SCPH-1001", expected);
    }
    // The interpreter runs any image as it is, as the runtime's --bios does; a setup host that
    // generates the BIOS's code still has this one to build.
    const bool interpreter_serves = !g_lnch_can_regen && !bios_backend_image_specific();
    // Any one of three grounds accepts the image: no registered backend, the interpreter taking
    // it, or a backend made for this file. A warning set above stays beside ok = 1, so an unknown
    // but runnable image is playable and still shows its CRC.
    if (psx_bios_registry_count() == 0 || interpreter_serves || bios_backend_for_file(p, nullptr, nullptr)) {
        out->ok = 1;
        return;
    }
    out->ok = 0;
    const char* model = psx_bios_module_known_id(crc, 524288);
    // A known image that no backend serves yet can get a module. The warning is cleared because
    // the CRC identified the image, even though it is not the expected one. A cached module makes
    // it playable now; otherwise ok stays 0 and needs_prepare asks for ae_bios_prepare.
    if (module_flag && model) {
        out->warning = 0;
        if (psx_bios_module_is_cached(p.string().c_str(), exe_dir.c_str())) {
            out->ok = 1;
            out->needs_prepare = 0;
            set_status(out, "%s (CRC OK, ready).", model);
        } else {
            out->needs_prepare = 1;
            set_status(out, "%s (CRC OK). Prepare it once for this build (about a minute); then it is ready every launch.",
                       model);
        }
    } else if (g_lnch_can_regen) {
        out->needs_prepare = 1;
        set_status(out, "%s", "This BIOS is not compiled into the current build. Generate & rebuild to switch (or use OpenBIOS).");
    } else {
        out->needs_prepare = 0;
        set_status(out, "%s",
                   "This BIOS is not compiled into this build and cannot be added to it. Use one this build accepts, or "
                   "clear the field for OpenBIOS.");
    }
}

bool ae_bios_selectable(bool setup_host) {
    // The setup host runs no game: it forwards to the product, which has its own launcher.
    return psx_bios_has_selectable() || (!setup_host && !bios_backend_image_specific());
}

// Returns 0 only without a record to fill; every other outcome returns 1 and the verdict is in
// out->ok. Callers must not take the return value for acceptance.
extern "C" int32_t ae_bios_verify(const char* path, VantorLauncherCBiosVerify* out) {
    if (!out) return 0;
    std::memset(out, 0, sizeof *out);
    // The destructor runs on every return below and reads the text at that moment, so each path
    // has to set its status before returning. A new early return needs no note call of its own.
    struct NoteOnExit {
        VantorLauncherCBiosVerify* r;
        ~NoteOnExit() { psx_start_note_launcher("bios", r->text); }
    } note{out};
    const char* label = psx_expected_bios_label();
    if (!path || !path[0]) {
        // With no path the answer depends on OpenBIOS: not allowed means a BIOS is required, a
        // bundled copy is used at once, and registered backends without a bundled copy again
        // require a file. Only a build with none registered accepts the empty field on the promise
        // of a rebuild.
        if (!disc_bios_select_openbios_allowed()) {
            set_status(out, "PlayStation BIOS required (%s).", label);
        } else if (psx_bios_bundled()) {
            out->ok = 1;
            set_status(out, "%s", "Using bundled OpenBIOS.");
        } else if (psx_bios_registry_count() > 0) {
            set_status(out, "PlayStation BIOS required (%s).", label);
        } else {
            out->ok = 1;
            // The setup host rebuilds into the project's build-release/ here too and forwards there.
            set_status(out, "OpenBIOS will be emitted on Generate & rebuild (optional: pick %s). Play uses "
                       "build-release/ after rebuild.", label);
        }
        return 1;
    }
    const std::string exe_dir = exe_dir_from_argv((launcher_disc_check().argv0 ? launcher_disc_check().argv0 : "")).string();
    const bool module_flag = psx_bios_module_supported(exe_dir.c_str()) != 0;
    // Refused before the file is opened, since nothing in it could change the answer: no rebuild,
    // no module, no interpreter for other images and no selectable backend.
    if (!g_lnch_can_regen && !module_flag && bios_backend_image_specific() && !psx_bios_has_selectable()) {
        out->ok = 0;
        out->needs_prepare = 0;
        set_status(out, "%s",
                   "This build runs its bundled OpenBIOS only; a retail BIOS cannot be selected. Clear the BIOS field "
                   "to play.");
        return 1;
    }
    // The caller enters through a C interface, so no exception may pass it. Path conversions and
    // the copies of the image can throw, and this turns such a failure into a status line.
    try {
        verify_file(path, out, label, exe_dir, module_flag);
    } catch (const std::exception& e) {
        set_status(out, "BIOS check failed: %s", e.what());
    } catch (...) {
        set_status(out, "%s", "BIOS check failed.");
    }
    return 1;
}

// Carries the launcher's callback and its user pointer through the single context pointer of the
// module builder. It lives on the stack of ae_bios_prepare, so it is valid only during that call.
struct BiosPrepareContext {
    VantorLauncherProgressFn fn;
    void* user;
};

extern "C" void ae_bios_prepare_progress(void* ctx, float fraction, const char* stage) {
    const BiosPrepareContext* c = static_cast<const BiosPrepareContext*>(ctx);
    // A launcher without a progress display passes a null callback; the build then runs on
    // silently.
    if (c && c->fn) c->fn(c->user, fraction, stage);
}

extern "C" int32_t ae_bios_prepare(const char* path, char* err, size_t err_size, VantorLauncherProgressFn progress,
                                   void* user) {
    if (err && err_size) err[0] = 0;
    if (!path || !path[0]) {
        if (err && err_size) std::snprintf(err, err_size, "%s", "No BIOS selected.");
        return 0;
    }
    fs::path p = disc_resolve_bios_path(path, (launcher_disc_check().argv0 ? launcher_disc_check().argv0 : ""));
    if (p.empty()) p = path;
    const std::string exe_dir = exe_dir_from_argv((launcher_disc_check().argv0 ? launcher_disc_check().argv0 : "")).string();
    BiosPrepareContext ctx{progress, user};
    char why[256] = {0};
    psx_bios_module_set_progress(ae_bios_prepare_progress, &ctx);
    const PsxBiosBackend* b = psx_bios_module_acquire(p.string().c_str(), exe_dir.c_str(), 1, why, sizeof why);
    // The hook is removed before the result is looked at, on success and failure alike. Left in
    // place, it would point at ctx after this function's stack frame is gone.
    psx_bios_module_set_progress(nullptr, nullptr);
    if (b) {
        if (progress) progress(user, 1.0f, "BIOS ready.");
        return 1;
    }
    // The reason is cut to the caller's buffer. Since why starts zeroed, a failure that gives no
    // reason leaves an empty string rather than stray bytes.
    if (err && err_size) std::snprintf(err, err_size, "%s", why);
    return 0;
}

const PsxStateRecord* launcher_bios_verify_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("launcher_bios_verify.can_regen", g_lnch_can_regen, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
