// BIOS selection (see the header). The verdict is always evaluated afresh from the host's
// verifier, never patched.
#include "launcher/model/launcher_bios.h"

#include <unistd.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "launcher/model/launcher_launch.h"
#include "launcher/model/launcher_prepare.h"
#include "platform/regular_file.h"

namespace {

const char* text_or(const char* a, const char* b) { return a && *a ? a : b; }

// A game must be set: a null game gives false even when the model has its own bios_verify, and the
// callers then fall back to a plain file check or store the path unverified.
bool has_verifier(const LauncherModel* m) { return m->game && (m->game->bios_verify_ex || m->bios_verify); }

// Zeroes `out` and asks the host; false when no verifier answered.
bool verify(const LauncherModel* m, const char* path, VantorLauncherCBiosVerify* out) {
    // The struct starts at zero so that a field the host leaves unset reads as "no" rather than as
    // stack garbage or the answer to an earlier question.
    std::memset(out, 0, sizeof *out);
    const VantorLauncherCGameInfo* g = m->game;
    bool ok = false;
    // The game's extended verifier wins over the model's plain one; it also gets the disc path, or
    // "" while no disc is selected.
    if (g && g->bios_verify_ex) ok = g->bios_verify_ex(g->bios_verify_ex_user, path, m->rom_selected ? m->rom_path : "", out);
    else if (m->bios_verify) ok = m->bios_verify(path, out);
    // Callers read the text as a C string, so it is ended here even when the host filled the whole
    // array.
    out->text[sizeof out->text - 1] = '\0';
    return ok;
}

// Gives an empty string for a null or empty path, which the functions below read as the built-in
// BIOS. Anything else becomes absolute and is normalized by text alone, without following links:
// "a/../b.bin" under /home/u gives "/home/u/b.bin". When the current folder cannot be found, the
// path is used as given.
std::string full_path(const char* path) {
    if (!path || !*path) return {};
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::absolute(path, ec);
    return (ec ? std::string(path) : p.lexically_normal().string()).substr(0, 511);
}

// Settles a choice for good: any provisional swap ends here and its two remembered paths are
// dropped. The verdict is taken after the new path is in the settings, and the sidecars are
// written last.
void store_path(LauncherModel* m, const std::string& path) {
    lm_copy_text(m->settings.bios_path, sizeof m->settings.bios_path, path.c_str());
    m->bios_pending_path[0] = m->bios_previous_path[0] = '\0';
    m->bios_swap_active = 0;
    launcher_model_refresh_bios_status(m);
    launcher_model_persist_setup_sidecars(m);
}

bool disc_stopped(const LauncherModel* m) { return launcher_model_disc_verdict_blocks(m); }

// Picks the job for the BIOS now in the settings: the host's own BIOS preparation first, as it
// needs neither toolchain nor disc here, then a full prepare from the selected disc. When neither
// can start, a provisional swap is undone or the wizard is opened on the step that is lacking.
void regeneration_step(LauncherModel* m) {
    m->wizard_open = m->bios_confirm_open = m->bios_play_prompt_open = 0;
    const VantorLauncherCGameInfo* g = m->game;
    if (g && g->bios_prepare && m->settings.bios_path[0]) {
        char path[512];
        lm_copy_text(path, sizeof path, m->settings.bios_path);
        launcher_model_begin_bios_prepare(m, path, text_or(g->bios_prepare_progress_text, "Compiling your BIOS for this build…"));
        // Set after the job is begun, so the title is what stays in the status line.
        lm_copy_text(m->prep_status, sizeof m->prep_status, launcher_model_bios_prepare_title(m));
        return;
    }
    if (m->rebuild_available) {
        // The host's answer can only raise the flag; a "no" leaves an earlier toolchain_ready
        // standing.
        if (g && g->toolchain_is_ready && g->toolchain_is_ready()) m->toolchain_ready = 1;
        if (!m->toolchain_ready) {
            // Back in the wizard at step 0 the provisional BIOS stays chosen, since the player can
            // go on from there. Otherwise there is nothing to continue, and the swap is undone.
            if (m->bios_regen_from_wizard || m->generate_required) {
                m->wizard_open = 1;
                m->wizard_step = 0;
                m->bios_regen_from_wizard = 0;
            } else {
                launcher_model_bios_swap_undo(m);
            }
            return;
        }
    }
    if (m->rom_selected && m->rom_path[0] && g && (g->generate || g->prepare_disc)) {
        launcher_model_persist_setup_sidecars(m);
        char path[512];
        lm_copy_text(path, sizeof path, m->rom_path);
        launcher_model_start_prepare_disc(m, path);
        return;
    }
    launcher_model_bios_swap_undo(m);
    m->wizard_open = 1;
    m->wizard_step = 1;
    m->bios_regen_from_wizard = 0;
}

}  // namespace

void launcher_model_refresh_bios(LauncherModel* m) { launcher_model_refresh_bios_status(m); }

bool launcher_model_set_bios_path(LauncherModel* m, const char* path) {
    if (!m) return false;
    store_path(m, full_path(path));
    return true;
}

// Recomputes all verdict fields from defaults, so no flag of an earlier BIOS survives. Each early
// return leaves the remaining flags at those defaults: a failed verification, for instance, ends
// with bios_ok at 0.
void launcher_model_refresh_bios_status(LauncherModel* m) {
    if (!m) return;
    m->bios_status_text[0] = '\0';
    m->bios_ok = m->bios_warning = m->bios_needs_prepare = 0;
    m->builtin_bios_offered = 1;
    m->bios_builtin_in_use = m->bios_refused = 0;
    if (!m->uses_bios) {
        m->bios_ok = 1;
        return;
    }
    const bool empty = !m->settings.bios_path[0];
    VantorLauncherCBiosVerify v;
    if (has_verifier(m)) {
        // The empty path asks about the built-in BIOS. This is asked even when a file is chosen,
        // because builtin_bios_offered depends on it; a chosen file then gets a second question.
        // If the first one gets no answer, the built-in BIOS stays offered.
        if (verify(m, "", &v)) {
            m->builtin_bios_offered = v.ok || v.builtin;
            if (empty) {
                m->bios_ok = v.ok || v.builtin;
                m->bios_builtin_in_use = v.builtin;
                m->bios_warning = v.warning;
                lm_copy_text(m->bios_status_text, sizeof m->bios_status_text, v.text);
                // The host's own text has precedence, and a game with a required BIOS label does
                // not get the OpenBIOS line.
                if (!v.text[0] && m->bios_ok && !(m->game && m->game->required_bios_label))
                    lm_copy_text(m->bios_status_text, sizeof m->bios_status_text, "Using OpenBIOS.");
                return;
            }
        } else if (empty) {
            lm_copy_text(m->bios_status_text, sizeof m->bios_status_text, "BIOS verification failed.");
            return;
        }
        if (!verify(m, m->settings.bios_path, &v)) {
            lm_copy_text(m->bios_status_text, sizeof m->bios_status_text, "BIOS verification failed.");
            return;
        }
        m->bios_builtin_in_use = v.builtin;
        m->bios_ok = v.ok || v.builtin;
        m->bios_warning = v.warning;
        m->bios_needs_prepare = v.needs_prepare;
        lm_copy_text(m->bios_status_text, sizeof m->bios_status_text, v.text);
        return;
    }
    // Without a verifier the contents are not judged: no path means OpenBIOS, and a chosen path
    // passes when it opens as a regular file.
    if (empty) {
        m->bios_ok = 1;
        lm_copy_text(m->bios_status_text, sizeof m->bios_status_text, "Using OpenBIOS.");
    } else if (const int fd = psx_open_regular_file(m->settings.bios_path); fd >= 0) {
        ::close(fd);
        m->bios_ok = 1;
    } else {
        lm_copy_text(m->bios_status_text, sizeof m->bios_status_text, "BIOS file not found.");
    }
}

// Ends in one of four ways: stored at once, refused with the settings untouched, held as pending
// behind the confirmation, or, inside the wizard, swapped in provisionally.
void launcher_model_request_bios_path(LauncherModel* m, const char* path) {
    if (!m) return;
    const std::string cand = full_path(path);
    const bool cur_empty = !m->settings.bios_path[0];
    if ((cand.empty() && cur_empty) || (!cand.empty() && !cur_empty && lps_streq_ci(cand.c_str(), m->settings.bios_path)))
        return;
    if (!has_verifier(m) || cand.empty()) {
        store_path(m, cand);
        return;
    }
    VantorLauncherCBiosVerify v;
    // No answer from the verifier counts as "needs preparing", so the file goes on to the
    // confirmation or the wizard instead of being refused. The struct is zeroed again because the
    // failed call may have filled part of it.
    if (!verify(m, cand.c_str(), &v)) {
        std::memset(&v, 0, sizeof v);
        v.needs_prepare = 1;
        lm_copy_text(v.text, sizeof v.text, "BIOS verification failed.");
    }
    if (v.ok && !v.needs_prepare) {
        store_path(m, cand);
        return;
    }
    // The refusal is shown only until the next refresh, which clears both bios_refused and this
    // text.
    if (!v.needs_prepare) {
        lm_copy_text(m->bios_status_text, sizeof m->bios_status_text, text_or(v.text, "That file is not a usable BIOS."));
        m->bios_refused = 1;
        return;
    }
    static const char* const kNeedsBuild =
        "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use OpenBIOS).";
    lm_copy_text(m->bios_pending_path, sizeof m->bios_pending_path, cand.c_str());
    lm_copy_text(m->bios_status_text, sizeof m->bios_status_text, text_or(v.text, kNeedsBuild));
    if (!m->wizard_open) {
        m->bios_confirm_open = 1;
        return;
    }
    // Only the first swap records the previous BIOS. With A settled, picking B and then C keeps A
    // here, so an undo returns to A and not to the unsettled B.
    if (!m->bios_swap_active) lm_copy_text(m->bios_previous_path, sizeof m->bios_previous_path, m->settings.bios_path);
    lm_copy_text(m->settings.bios_path, sizeof m->settings.bios_path, cand.c_str());
    m->bios_swap_active = 1;
    launcher_model_refresh_bios_status(m);
    // The refresh has just rewritten the status line; the reason is put back if it left the line
    // empty.
    if (!m->bios_status_text[0]) lm_copy_text(m->bios_status_text, sizeof m->bios_status_text, text_or(v.text, kNeedsBuild));
}

// Turns the pending path into a provisional swap. The swap must be marked active before
// regeneration_step, whose dead ends call the undo, and that does nothing without the mark.
void launcher_model_bios_confirm_accept(LauncherModel* m) {
    if (!m || m->prep_busy) return;
    m->bios_confirm_open = 0;
    lm_copy_text(m->bios_previous_path, sizeof m->bios_previous_path, m->settings.bios_path);
    lm_copy_text(m->settings.bios_path, sizeof m->settings.bios_path, m->bios_pending_path);
    m->bios_swap_active = 1;
    launcher_model_refresh_bios_status(m);
    if (!m->setup_available) {
        // Only the setup host can compile a BIOS into the build.
        launcher_model_bios_swap_undo(m);
        m->bios_regen_from_wizard = 0;
        return;
    }
    regeneration_step(m);
}

// The settings were not changed while the confirmation was open, so dropping the pending path is
// enough; the refresh brings back the status line of the current BIOS.
void launcher_model_bios_confirm_cancel(LauncherModel* m) {
    if (!m) return;
    m->bios_confirm_open = 0;
    m->bios_pending_path[0] = '\0';
    if (m->bios_regen_from_wizard) {
        m->bios_regen_from_wizard = 0;
        m->wizard_open = 1;
    }
    launcher_model_refresh_bios_status(m);
}

void launcher_model_bios_swap_undo(LauncherModel* m) {
    // Without an active swap the previous path is normally empty, and storing it would silently
    // switch the player to the built-in BIOS.
    if (!m || !m->bios_swap_active) return;
    std::string prev = m->bios_previous_path;
    store_path(m, prev);
}

// The new path is already in the settings, so only the bookkeeping is cleared and the sidecars
// written; the verdict is not taken again here.
void launcher_model_bios_swap_final(LauncherModel* m) {
    if (!m || !m->bios_swap_active) return;
    m->bios_swap_active = 0;
    m->bios_pending_path[0] = m->bios_previous_path[0] = '\0';
    launcher_model_persist_setup_sidecars(m);
}

bool launcher_model_bundled_bios_offered(const LauncherModel* m) { return m && m->builtin_bios_offered; }

bool launcher_model_bios_applies(const LauncherModel* m) { return m && m->uses_bios && !m->bios_builtin_in_use; }

bool launcher_model_bios_missing(const LauncherModel* m) {
    return m && m->uses_bios && !m->bios_builtin_in_use && !m->bios_ok;
}

// A BIOS that only needs compiling in does not block, because generating is what makes it usable.
bool launcher_model_setup_bios_blocks_generate(const LauncherModel* m) {
    return m && m->uses_bios && !m->builtin_bios_offered && !m->bios_ok && !m->bios_needs_prepare;
}

bool launcher_model_bios_blocks_play(const LauncherModel* m) {
    // Where the disc gate lets a disc play (here also one without a serial or a verdict, such as
    // homebrew), the BIOS gate speaks for it; a disc the disc gate stops is left to that gate.
    if (!m || !m->uses_bios || m->prep_busy || !m->rom_selected || !m->rom_path[0] ||
        std::strcmp(m->verify.serial, "--") == 0 || launcher_model_disc_serial_refused(m) || !m->settings.bios_path[0])
        return false;
    // For a game with a required label, or a BIOS that needs preparing, needs_prepare alone
    // decides; bios_ok counts only in the remaining cases.
    if ((m->game && m->game->required_bios_label) || m->bios_needs_prepare) return m->bios_needs_prepare;
    return !m->bios_ok;
}

void launcher_model_bios_play_prompt(LauncherModel* m) {
    if (m) m->bios_play_prompt_open = 1;
}

void launcher_model_bios_play_cancel(LauncherModel* m) {
    if (m) m->bios_play_prompt_open = 0;
}

// The empty path is stored without a question to the verifier, which also ends a provisional swap.
// With no BIOS file set it changes nothing.
void launcher_model_bios_play_use_openbios(LauncherModel* m) {
    if (!m) return;
    m->bios_play_prompt_open = 0;
    launcher_model_request_bios_path(m, "");
}

void launcher_model_bios_play_generate(LauncherModel* m) {
    if (!m || m->prep_busy) return;
    m->bios_play_prompt_open = 0;
    if (m->setup_available) {
        regeneration_step(m);
        return;
    }
    launcher_model_bios_swap_undo(m);
    m->bios_regen_from_wizard = 0;
}

bool launcher_model_bios_play_can_generate(const LauncherModel* m) {
    return m && m->setup_available && m->bios_needs_prepare;
}

bool launcher_model_setup_media_confirm_only(const LauncherModel* m) {
    return m && m->setup_available && !m->generate_required && m->game && (m->game->generate || m->game->prepare_disc);
}

bool launcher_model_setup_needs_bios_regen(const LauncherModel* m) {
    return m && m->setup_available && m->uses_bios && m->settings.bios_path[0] && m->bios_needs_prepare;
}

// Null means either that nothing needs regenerating or that nothing stands in the way;
// launcher_model_can_start_bios_regen tells the two apart. The host's BIOS preparation returns
// before the disc checks because it uses no disc.
const char* launcher_model_setup_bios_regen_blocker(const LauncherModel* m) {
    if (!launcher_model_setup_needs_bios_regen(m)) return nullptr;
    const VantorLauncherCGameInfo* g = m->game;
    if (m->prep_busy) return "Wait for the current job to finish";
    if (g && g->bios_prepare) return nullptr;
    if (!g || !(g->generate || g->prepare_disc)) return "Generate is unavailable (project/SDK not found)";
    if (!m->rom_selected || !m->rom_path[0] || !m->verify.serial[0]) return "Select a disc image first";
    // With a set of 3 discs and 2 ready, 2 < 3 blocks; a single disc skips this test.
    if (m->disc_count > 1 && launcher_model_discs_ready_count(m) < m->disc_count) return "Locate every disc of the set first";
    if (disc_stopped(m)) return "Disc image not accepted";
    return nullptr;
}

bool launcher_model_can_start_bios_regen(const LauncherModel* m) {
    return launcher_model_setup_needs_bios_regen(m) && !launcher_model_setup_bios_regen_blocker(m);
}

void launcher_model_setup_start_bios_regen(LauncherModel* m) {
    if (!launcher_model_can_start_bios_regen(m)) return;
    // Must be noted before regeneration_step, which closes the wizard and later uses this flag to
    // decide whether to reopen it.
    if (m->wizard_open) m->bios_regen_from_wizard = 1;
    if (m->prep_busy) return;
    regeneration_step(m);
}

bool launcher_model_bios_prepare_available(const LauncherModel* m) {
    return m && m->setup_available && m->game && m->game->bios_prepare;
}

const char* launcher_model_bios_prepare_title(const LauncherModel* m) {
    return text_or(m && m->game ? m->game->bios_prepare_title : nullptr, "Prepare this BIOS");
}

const char* launcher_model_bios_prepare_note(const LauncherModel* m) {
    return text_or(m && m->game ? m->game->bios_prepare_note : nullptr,
                   "This BIOS is not part of the build yet. Preparing it compiles a backend from your own image on "
                   "this machine, once; no disc or rebuild is needed. Or switch back to OpenBIOS to play now.");
}

const char* launcher_model_bios_prepare_button(const LauncherModel* m) {
    return text_or(m && m->game ? m->game->bios_prepare_button : nullptr, "Prepare BIOS");
}
