// Per-build binding of the setup back end (see the header). Start-up's main thread only.
#include "launcher/model/codegen_setup.h"
#include "launcher/model/model_state.h"

#include "launcher/model/codegen_host.h"
#include "launcher/model/launcher_launch.h"

#include <cstdio>

namespace {

// Holds one constant configuration and a pointer to whichever configuration was bound, and passes
// that pointer to the setup back end. Until psx_game_codegen_bind runs the pointer is null; the
// forward and apply functions pass it on as it is, while the relaunch function tests it first. The
// values here are matched to the structure's fields by position, so their order matters.
const CodegenHostConfig kCodegenConfig = {
    "Gale Harbor",
    "GALE_HARBOR_PROJECT_ROOT",
    "GALE_HARBOR_BUILD_DIR",
    "GALE_HARBOR_FORCE_SETUP",
    "ambertide/ambertide_cli.py",
    "game.toml",
    "game.toml",
    "generated/SLUS_904.17_dispatch.c",
    "build-release",
    "psx-runtime",
    "Gale_Harbor",
    "Uses your legal disc with the local ambertide SDK to generate BIOS + game C, then rebuilds the game code "
    "with the compiler. Afterward, this setup program forwards to build-release/ (bios, mods, settings).",
    "Uses your legal disc with the local ambertide SDK to generate BIOS + game C. Rebuild into build-release/, "
    "then relaunch this setup program (it forwards to the product build).",
};

const CodegenHostConfig* g_bound = nullptr;

}  // namespace

const CodegenHostConfig* psx_game_codegen_config() { return &kCodegenConfig; }

void psx_game_codegen_bind(const CodegenHostConfig* cfg) { g_bound = cfg; }

void psx_game_codegen_forward_if_built(int argc, char** argv) {
    ambertide_codegen_host_forward_if_built(g_bound, argc, argv);
}

void psx_game_codegen_setup_apply(VantorLauncherCGameInfo* info) { ambertide_codegen_host_apply(info, g_bound); }

void psx_game_codegen_relaunch_or_exit(const char* disc_path) {
    char exe[512] = "";
    // The bound record is tested first, so the launcher is not asked for a path when none is
    // bound. Both cases end in the same message.
    if (!g_bound || !vantor_launcher_relaunch_exe(exe, sizeof exe)) {
        // The caller ends the run with code 1.
        std::fprintf(stderr, "ambertide-codegen: relaunch requested but no path\n");
        return;
    }
    ambertide_codegen_host_relaunch_or_exit(disc_path, exe);
}

const PsxStateRecord* codegen_setup_state_records(size_t* count) {
    // Static, so the table outlives the call that returns it.
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("codegen_setup.bound", g_bound, PSX_STATE_SESSION),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
