// Save-state requests and the poll. Requests only set flags and slot numbers; the poll, called
// from the interrupt check points while g_psx_savestate_pending is set, carries them out where
// guest execution can be resumed exactly. A load first takes a raw backup of the running machine
// and restores it quietly when anything fails, so a failed load never leaves a half-loaded
// machine. Emulation thread only; no locks.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include <sys/stat.h>

#include "cdrom/cdrom.h"
#include "core/crc32.h"
#include "core/interrupt_state.h"
#include "core/psx_cycles.h"
#include "exec/irq_delivery.h"
#include "exec/irq_service_hooks.h"
#include "exec/scheduler.h"
#include "platform/atomic_file.h"
#include "state/boot_state.h"
#include "state/rewind.h"
#include "state/savestate.h"
#include "state/savestate_internal.h"

using namespace savestate_detail;

namespace {

// Queues at most one save and one load and carries them out later, when the poll finds the machine
// at a resumable PC. Request calls, the poll and the result getters meet in one shared record,
// which also owns a waiting in-memory image and the anchor. An anchor is a save to memory followed
// by a quiet load of that same image, so it passes through both the save and the load path. A
// successful load leaves through the scheduler, so its bookkeeping, freeing and host calls have to
// come before that jump.
struct RequestState {
    // Both hold a slot index, with -1 for no request. For a load from memory load_pending is 0 as
    // a mere placeholder; a non-null blob is what tells it from a load of slot 0.
    int save_pending = -1;
    int load_pending = -1;
    // The slot whose save is being held back and the time the wait began; -1 means that no wait is
    // being timed.
    int defer_slot = -1;
    double defer_start = 0;
    // A malloc'd copy owned here until the load is served, replaced or cancelled.
    uint8_t* blob = nullptr;
    size_t blob_len = 0;
    bool quiet = false;
    // The two stages of an anchor: its save is still to come, then its image is being loaded back.
    // While either is set, new requests from outside are refused.
    bool anchor_pending = false, anchor_wait_load = false;
    uint8_t* anchor = nullptr;
    size_t anchor_len = 0;
    // 0 while nothing has finished, 1 when an image is ready to take, -1 after a failure.
    int anchor_result = 0;
    bool save_failed = false, load_failed = false, load_completed = false;
    uint32_t last_save_pc = 0;
    uint32_t generation = 0;
    int last_ok = 0, last_op = 0, last_slot = -1;
    uint32_t polls = 0;
    // Points at string literals, so it needs no freeing; the status text shows it while a request
    // is pending.
    const char* wait = "";
    bool told_waiting = false;  // the host heard that this request waits for the mods
    std::string failure, note;
};
RequestState r;
SavestateFrontendHooks s_front = {};
double s_defer_limit_ms = 2000.0;

void refuse(int is_load, int slot, const char* text) {
    std::fprintf(stderr, "savestate: %s\n", text);
    if (s_front.refused) s_front.refused(is_load, slot, text);
}
void notify(int is_load, int slot, int ok) {
    if (s_front.notify) s_front.notify(is_load, slot, ok);
}
bool anchor_busy() { return r.anchor_pending || r.anchor_wait_load; }
// Has to follow a change to either pending slot, because the interrupt path polls on this flag.
// Rewind shares the flag, so it can stay up with no save or load queued.
void update_pending_flag() {
    const bool waiting = r.save_pending >= 0 || r.load_pending >= 0 || psx_rewind_wants_poll();
    irq_service_set_savestate_pending(waiting);
}
void finish(bool ok) {
    ++r.generation;
    r.last_ok = ok ? 1 : 0;
}

// Refusals shared by saves and loads; true when the request may go on.
bool scope_allows(int is_load, int slot) {
    if (!content_valid()) return refuse(is_load, slot, "Save states require a verified content plan"), false;
    if (savestate_title_blocked()) return refuse(is_load, slot, "Save states are unavailable in this game mode"), false;
    if (s_front.netplay_allows && !s_front.netplay_allows())
        return refuse(is_load, slot, "Save states are unavailable in this netplay mode"), false;
    return true;
}

// The refusals a save and a load share, in order: scope, title block, configuration, slot number.
bool request_allowed(int is_load, int slot) {
    if (!scope_allows(is_load, slot)) return false;
    if (!savestate_configured()) {
        std::fputs("savestate: not configured\n", stderr);
        if (s_front.refused) s_front.refused(is_load, slot, "Save states are not available yet");
        return false;
    }
    return slot >= 0 && slot <= SAVESTATE_QUICK_SLOT;
}

int request_save(int slot) {
    // An ordinary save that is already waiting does not block a new one: the later slot replaces
    // it, and clearing defer_slot below gives the new request its full time limit.
    if (anchor_busy() || !request_allowed(0, slot)) return 0;
    r.save_failed = false, r.wait = "boundary", r.last_save_pc = 0, r.defer_slot = -1;
    r.save_pending = slot, r.polls = 0, r.last_op = 0, r.last_slot = slot, r.told_waiting = false;
    update_pending_flag();
    return 1;
}

int request_load(int slot) {
    if (!request_allowed(1, slot)) return 0;
    // A successful load ends in psx_scheduler_resume_at, so a run without that scheduler is turned
    // away here, before anything is queued.
    if (!psx_hle_scheduler_enabled()) {
        std::fputs("savestate: load requires the HLE scheduler (default); PSX_HLE_SCHEDULER=0 run cannot load states.\n",
                   stderr);
        if (s_front.refused) s_front.refused(1, slot, "Cannot load: this run uses the legacy thread scheduler");
        return 0;
    }
    r.load_failed = r.load_completed = false, r.wait = "boundary";
    r.load_pending = slot, r.polls = 0, r.last_op = 1, r.last_slot = slot, r.told_waiting = false;
    update_pending_flag();
    return 1;
}

void drop_anchor(int result) {
    std::free(r.anchor);
    r.anchor = nullptr, r.anchor_len = 0, r.anchor_result = result;
    r.anchor_pending = r.anchor_wait_load = false;
}

// Works on a copy, so the image resumes at the chosen PC while the running CPU record keeps its
// own.
CPUState cpu_at(const CPUState* cpu, uint32_t pc) {
    CPUState c = *cpu;
    c.pc = pc;
    return c;
}

// Log lines name a slot by the number the player sees.
std::string label(int slot) {
    char b[32];
    return savestate_slot_label(slot, b, sizeof b);
}

void log_defer(const char* what, int slot, uint32_t hint, const CPUState* cpu, int safe) {
    std::fprintf(stderr,
                 "savestate: %s %s — no safe resume PC (hint=0x%08X cpu=0x%08X compiled=0x%08X last=0x%08X "
                 "sticky=0x%08X ra=0x%08X safe=%d site=%d)\n",
                 what, label(slot).c_str(), hint, cpu->pc, psx_compiled_irq_resume_pc(), psx_last_irq_check_pc(), 0u, cpu->gpr[31],
                 safe, psx_irq_resume_context_snapshot_site());
}

void serve_save(CPUState* cpu, uint32_t hint) {
    const int slot = r.save_pending;
    const uint32_t pc = savestate_resolve_resume_pc(cpu, hint);
    const int safe = pc ? psx_irq_resume_context_snapshot_safe_at(pc) : 0;
    // Without a hint, the resolved PC must match the CPU's own apart from the top three address
    // bits. For example, 0x80012340 and 0xA0012340 differ by 0x20000000, which the mask removes,
    // so they count as the same place. A nonzero hint skips that comparison, but the PC must still
    // be dispatchable and pass the snapshot check.
    const bool go = pc && psx_is_dispatchable(pc) && (hint || ((cpu->pc ^ pc) & 0x1FFFFFFFu) == 0) && safe;
    if (!go) {
        // The first poll that cannot save starts the clock and logs once; later polls for the same
        // slot stay quiet. With the limit at 2000 ms and a start at 5000, a poll at 6999 returns
        // and keeps the request, while one at 7000 fails it.
        if (r.defer_slot != slot) {
            r.defer_slot = slot, r.defer_start = boot_state_mono_ms();
            std::fprintf(stderr,
                         "savestate: deferring %s — no safe resume PC (hint=0x%08X cpu=0x%08X compiled=0x%08X "
                         "last=0x%08X sticky=0x%08X ra=0x%08X safe=%d site=%d)\n",
                         label(slot).c_str(), hint, cpu->pc, psx_compiled_irq_resume_pc(), psx_last_irq_check_pc(), 0u, cpu->gpr[31],
                         safe, psx_irq_resume_context_snapshot_site());
        }
        if (boot_state_mono_ms() - r.defer_start < s_defer_limit_ms) return;
        log_defer("SAVE FAILED", slot, hint, cpu, safe);
        r.save_pending = r.defer_slot = -1, r.last_save_pc = 0, r.save_failed = true;
        r.failure = "the game did not reach a point where it can be saved";
        finish(false);
        // An anchor's failure is reported through its result code, not to the host, since no slot
        // was being saved for the player.
        if (r.anchor_pending) drop_anchor(-1);
        else notify(0, slot, 0);
        update_pending_flag();
        return;
    }
    // The request is taken off the queue before the work starts, so a failed write is reported
    // once and not tried again at the next poll.
    r.save_pending = r.defer_slot = -1;
    update_pending_flag();
    const CPUState snap = cpu_at(cpu, pc);
    if (r.anchor_pending) {
        r.anchor_pending = false;
        uint8_t* image = nullptr;
        size_t size = 0;
        if (!boot_state_save_buffer(&snap, bios(), entry(), &image, &size)) {
            std::free(image);
            r.anchor_result = -1, r.save_failed = true;
            finish(false);
            return;
        }
        r.anchor = image, r.anchor_len = size;
        // The request copies the image, so r.anchor stays owned here for the later take while the
        // load consumes its own copy. It also sets load_pending, which lets the same poll go on to
        // serve the load.
        savestate_request_load_blob_protocol(image, size);
        r.quiet = true, r.anchor_wait_load = true;
        finish(true);
        return;
    }
    if (!hint) std::fprintf(stderr, "savestate: %s resume_pc was 0 — using fallback pc=0x%08X\n", label(slot).c_str(), pc);
    const std::string path = savestate_slot_file(slot, -1, "pst");
    if (path.empty()) {
        r.last_save_pc = 0, r.save_failed = true, r.failure = "save states are not available for this slot";
        finish(false);
        notify(0, slot, 0);
        return;
    }
    ensure_folder();
    // The thumbnail is written out first and put in place only after the state: a kill between the
    // two leaves the new state beside an old picture that its check section does not name, so the
    // panel shows none rather than the wrong one.
    const std::string thumb = thumb_bytes();
    psx::PreparedFile thumb_file;
    const bool have_thumb = psx::atomic_prepare_file(savestate_slot_file(slot, -1, "thumb"), thumb, thumb_file);
    std::string why;
    // The state file records the CRC-32 of the prepared picture, or 0 when none could be prepared;
    // a missing thumbnail does not stop the save.
    const bool ok = boot_state_save_file(&snap, bios(), entry(), path.c_str(),
                                         have_thumb ? crc32_compute(thumb.data(), thumb.size()) : 0, &why) != 0;
    if (ok) {
        r.last_save_pc = pc, r.save_failed = false, r.failure.clear();
        if (have_thumb) psx::atomic_commit_file(thumb_file);
        // Texture-pack residency travels in the state's own tracking section (loaded with it and
        // by rewind too), so a sidecar left by an earlier build would be stale.
        const std::string hd = savestate_slot_file(slot, -1, "hdres");
        if (!hd.empty()) std::remove(hd.c_str());
    } else {
        r.last_save_pc = 0, r.save_failed = true, r.failure = why;
    }
    finish(ok);
    std::fprintf(stderr, "savestate: %s %s @ pc=0x%08X -> %s%s%s%s\n", ok ? "SAVED" : "SAVE FAILED", label(slot).c_str(), pc,
                 path.c_str(), ok ? "" : " (", ok ? "" : why.c_str(), ok ? "" : ")");
    notify(0, slot, ok ? 1 : 0);
}

// Takes ownership of backup and frees it. A null backup means the machine was not touched yet, so
// there is nothing to put back. notify_host is false when the host has already been told through
// its refused hook.
void load_failed(int slot, bool quiet, bool notify_host, uint8_t* backup, size_t backup_len, CPUState* cpu) {
    r.load_failed = true;
    if (!quiet && notify_host) notify(1, slot, 0);
    if (backup) {
        if (!boot_state_load_buffer_quiet(backup, backup_len, bios(), entry(), cpu))
            std::fputs("savestate: rollback backup could not be restored\n", stderr);
        std::free(backup);
    }
    // An anchor whose image cannot be loaded back is useless to its taker, so the image is freed
    // and the result becomes -1.
    if (r.anchor_wait_load) drop_anchor(-1);
    finish(false);
    update_pending_flag();
}

// Loads the request; returns only on failure (a success resumes at the loaded PC).
void serve_load(CPUState* cpu, uint32_t hint) {
    const uint32_t pc_now = savestate_resolve_resume_pc(cpu, hint);
    // The backup must itself be resumable, so the load waits for an accepted PC just as a save
    // does. Unlike a save it has no time limit: the request simply stays pending for the next
    // poll.
    if (!pc_now || !psx_irq_resume_context_snapshot_safe_at(pc_now)) return;
    const int slot = r.load_pending;
    const bool quiet = r.quiet;
    // quiet belongs to this one request, so it is copied and cleared here; otherwise it would
    // silence the next load as well.
    r.load_pending = -1, r.quiet = false;
    update_pending_flag();
    const double t0 = boot_state_mono_ms();
    uint8_t* backup = nullptr;
    size_t backup_len = 0;
    const CPUState snap = cpu_at(cpu, pc_now);
    if (!boot_state_save_buffer_raw(&snap, bios(), entry(), &backup, &backup_len)) {
        std::free(r.blob);
        r.blob = nullptr;
        std::fprintf(stderr, "savestate: LOAD FAILED %s (cannot capture rollback)\n", label(slot).c_str());
        r.failure = "the running game could not be backed up first";
        return load_failed(slot, quiet, true, nullptr, 0, cpu);
    }
    bool ok = false;
    const bool blob = r.blob != nullptr;
    if (blob) {
        uint32_t pc = 0;
        // The PC is read and tested before the image is applied, so one that resumes at an
        // unusable point is rejected while the machine is still intact.
        ok = boot_state_peek_cpu_pc_buffer(r.blob, r.blob_len, &pc) && savestate_resume_pc_ok(pc) &&
             boot_state_load_buffer_checked(r.blob, r.blob_len, bios(), entry(), cpu, savestate_resume_pc_ok);
        if (!ok) {
            // The error text is copied now, before load_failed makes another boot-state call to
            // restore the backup.
            r.failure = boot_state_last_error();
            std::fprintf(stderr, "savestate: LOAD FAILED blob (%zu bytes, entry=%08X): %s\n", r.blob_len, entry(),
                         r.failure.c_str());
        }
        r.note.clear();
        std::free(r.blob);
        r.blob = nullptr, r.blob_len = 0;
    } else {
        const int cur = savestate_disc_scope();
        // The slot's own disc decides which file is read. With disc 1 current and a state taken on
        // disc 2, disc is 2 and cur is 1, so disc 2's file is opened and the mount branch below
        // runs. A slot that names no disc falls back to the current one.
        int disc = savestate_slot_disc(slot);
        if (disc <= 0) disc = cur;
        const std::string path = savestate_slot_file(slot, disc > 0 ? disc : -1, "pst");
        std::string why;
        uint8_t* image = nullptr;
        size_t size = 0;
        uint32_t pc = 0;
        // The chain below stops at the first fault. Its two empty branches are failures whose
        // callee was handed why to fill in. lstat looks at the entry itself, so a link with a
        // missing target is not called empty.
        struct stat st;
        if (path.empty()) why = "save states are not available for this slot";
        else if (::lstat(path.c_str(), &st) != 0) why = "the slot is empty";
        else if (!boot_state_read_file_checked(path.c_str(), &image, &size, &why, true)) {
        } else if (!boot_state_verify_image(image, size, bios(), entry(), &why, disc == cur)) {
        } else if (!boot_state_peek_cpu_pc_buffer(image, size, &pc)) why = "the state's CPU section cannot be read";
        else if (!savestate_resume_pc_ok(pc)) why = "the state does not resume at a usable point";
        else if (disc == cur) {
            ok = boot_state_load_buffer_checked(image, size, bios(), entry(), cpu, savestate_resume_pc_ok);
        } else {
            char mount_why[200] = "";
            // The disc is changed only after the file has been read and verified, so a damaged
            // state cannot cause a swap. An unset hook refuses too.
            if (!s_front.mount_disc || !s_front.mount_disc(disc, mount_why, sizeof mount_why)) {
                char text[300];
                std::string who = label(slot);
                // The label starts in lower case for use inside a sentence; here it opens one, so
                // index 2 gives "Slot 3 needs disc 2: ...".
                who[0] = (char)std::toupper((unsigned char)who[0]);
                std::snprintf(text, sizeof text, "%s needs disc %d: %s", who.c_str(), disc,
                              mount_why[0] ? mount_why : "this state cannot be loaded by this build");
                if (s_front.refused) s_front.refused(1, slot, text);
                std::fprintf(stderr, "savestate: %s\n", text);
                std::free(image);
                r.failure = text;
                return load_failed(slot, quiet, false, backup, backup_len, cpu);
            }
            ok = boot_state_load_buffer_checked(image, size, bios(), entry(), cpu, savestate_resume_pc_ok);
            // The host hears the outcome either way, because the disc was already mounted before
            // the state was applied.
            if (s_front.mount_result) s_front.mount_result(disc, ok ? 1 : 0);
            if (ok) {
                // A session running without a disc scope keeps it that way; otherwise later slot
                // paths must follow the disc now mounted.
                if (cur > 0) savestate_set_disc_scope(disc);
                psx_rewind_discard_history();
            }
        }
        std::free(image);
        if (!ok && why.empty()) why = boot_state_last_error();
        if (!ok && why.empty()) why = "the state could not be applied";
        r.failure = why;
        if (!ok) std::fprintf(stderr, "savestate: LOAD FAILED %s (%s)\n", label(slot).c_str(), why.c_str());
        r.note.clear();
        if (ok && !boot_state_last_load_checked()) {
            r.note = "saved by an earlier build: its sections and disc were not checked";
            std::fprintf(stderr, "savestate: %s was %s\n", label(slot).c_str(), r.note.c_str());
        }
    }
    if (!ok) return load_failed(slot, quiet, true, backup, backup_len, cpu);
    // Freed here because the jump at the end does not come back to release it.
    std::free(backup);
    const double t_boot = boot_state_mono_ms() - t0;
    boot_state_resync_after_load();
    cdrom_accelerate_after_savestate();  // the drive catches up on the wait the load cut short
    // Results and the pending flag are settled before the host hook runs, so a hook that asks for
    // the status sees the finished load.
    r.load_completed = true, r.failure.clear();
    if (r.anchor_wait_load) r.anchor_wait_load = false, r.anchor_result = 1;
    finish(true);
    update_pending_flag();
    const double t1 = boot_state_mono_ms();
    if (s_front.loaded) s_front.loaded();
    psx_rewind_discard_history();
    const double t_front = boot_state_mono_ms() - t1;
    std::fprintf(stderr, "savestate: LOADED %s -> resuming pc=0x%08X (boot=%.1f frontend=%.1f poll_total=%.1f ms)%s\n",
                 blob ? "an image in memory" : label(slot).c_str(), cpu->pc, t_boot, t_front, boot_state_mono_ms() - t0,
                 blob ? " [blob]" : "");
    if (!quiet) notify(1, slot, 1);
    // Control leaves for the loaded PC, so code placed after this call would not run on a
    // successful load.
    psx_scheduler_resume_at(cpu->pc);
}

// A mod that is not ready (its mode cannot be restored yet) holds the request rather than failing
// it: the state is taken at the first poll after the mod allows it, however long that takes.
void wait_for_mods() {
    r.wait = "mod_snapshot";
    // Polls repeat while the mod is busy, so the host is told once per request; the slot request
    // functions reset the mark.
    if (r.told_waiting) return;
    r.told_waiting = true;
    // With both queued the save is the one named, matching the order in which the poll serves
    // them.
    const bool load = r.save_pending < 0;
    if (load && (r.quiet || r.blob)) return;  // a rewind or anchor load, which the player did not ask for
    const int slot = load ? r.load_pending : r.save_pending;
    std::fprintf(stderr, "savestate: %s %s waits until the mods are ready\n", load ? "load of" : "save to",
                 label(slot).c_str());
    if (s_front.waiting) s_front.waiting(load ? 1 : 0, slot);
}

}  // namespace

extern "C" {

// The table is copied, so the caller's may go away; null restores the empty one, in which no hook
// is called.
void savestate_set_frontend_hooks(const SavestateFrontendHooks* hooks) { s_front = hooks ? *hooks : SavestateFrontendHooks{}; }
void savestate_set_defer_limit_ms(double ms) { s_defer_limit_ms = ms; }

int savestate_request_save(int slot) { return request_save(slot); }
int savestate_request_save_protocol(int slot) { return request_save(slot); }

int savestate_request_load(int slot) {
    if (anchor_busy()) return 0;
    return request_load(slot);
}

int savestate_request_load_protocol(int slot) {
    if (anchor_busy()) return 0;
    // serve_load prefers a waiting image to the slot's file, so an older one is dropped before the
    // slot is queued.
    std::free(r.blob);
    r.blob = nullptr, r.blob_len = 0;
    return request_load(slot);
}

int savestate_request_load_blob_protocol(const uint8_t* image, size_t size) {
    if (anchor_busy() && !(r.anchor && image == r.anchor)) return 0;
    if (!scope_allows(1, -1)) return 0;
    if (!savestate_configured()) return std::fputs("savestate: load_blob — not configured\n", stderr), 0;
    if (!image || size < 1 || size > BOOT_STATE_MAX_IMAGE) return 0;
    if (!psx_hle_scheduler_enabled()) return std::fputs("savestate: load_blob requires the HLE scheduler\n", stderr), 0;
    // The copy is made before the old image is freed, so running out of memory leaves an earlier
    // request as it was. The caller keeps its own buffer.
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(size));
    if (!copy) return std::fprintf(stderr, "savestate: load_blob malloc(%zu) failed\n", size), 0;
    std::memcpy(copy, image, size);
    std::free(r.blob);
    r.blob = copy, r.blob_len = size;
    r.load_failed = r.load_completed = false;
    r.load_pending = 0;
    update_pending_flag();
    return 1;
}

int savestate_request_load_blob_quiet(const uint8_t* image, size_t size) {
    if (!savestate_request_load_blob_protocol(image, size)) return 0;
    r.quiet = true;
    return 1;
}

int savestate_request_anchor(void) {
    if (!psx_hle_scheduler_enabled() || anchor_busy() || r.save_pending >= 0 || r.load_pending >= 0) return 0;
    // Slot 0 merely satisfies the slot check: serve_save sees anchor_pending and writes to memory,
    // leaving that slot's file alone.
    if (!request_save(0)) return 0;
    // This clears both stage flags along with any untaken image, so anchor_pending has to be set
    // after it.
    drop_anchor(0);
    r.anchor_pending = true;
    return 1;
}

// Gives 0 while there is nothing to take, -1 after a failure, and 1 when the image passes to the
// caller, who must free it. A failure stays readable until the next anchor request; a success can
// be taken once.
int savestate_take_anchor(uint8_t** image, size_t* size) {
    if (r.anchor_result == 0 || anchor_busy()) return 0;
    if (r.anchor_result < 0) return -1;
    if (!r.anchor) return 0;
    *image = r.anchor, *size = r.anchor_len;
    r.anchor = nullptr, r.anchor_len = 0, r.anchor_result = 0;
    return 1;
}

int savestate_pending(void) { return r.save_pending >= 0 || r.load_pending >= 0; }
// Reading clears the flag, so one finished load is reported to one caller.
int savestate_take_load_completed(void) { return std::exchange(r.load_completed, false); }
int savestate_take_load_failed(void) { return std::exchange(r.load_failed, false); }
int savestate_take_save_failed(void) { return std::exchange(r.save_failed, false); }
const char* savestate_last_failure(void) { return r.failure.c_str(); }
const char* savestate_last_load_note(void) { return r.note.c_str(); }
uint32_t savestate_last_save_pc(void) { return r.last_save_pc; }

void savestate_get_status(SavestateStatus* out) {
    if (!out) return;
    *out = SavestateStatus{r.generation, savestate_pending(), r.last_ok, r.last_op, r.last_slot};
}

// Writes the members without surrounding braces, for the caller to place inside an object.
int savestate_status_json(char* buf, size_t size) {
    if (!buf || !size) return 0;
    const int n = std::snprintf(buf, size,
                                "\"generation\":%u,\"pending\":%d,\"last_ok\":%d,\"last_op\":\"%s\",\"last_slot\":%d,"
                                "\"polls\":%u,\"wait\":\"%s\"",
                                r.generation, savestate_pending(), r.last_ok, r.last_op ? "load" : "save", r.last_slot,
                                r.polls, savestate_pending() ? r.wait : "");
    // snprintf returns the length it needed. With a size of 100 a return of 100 means the
    // terminating zero pushed out the last character, so the text was cut and the result is 0.
    return n > 0 && (size_t)n < size;
}

void cancel_pending_states(void) {
    // A cancelled request counts as failed, so a caller waiting on the take functions is not left
    // waiting.
    if (r.save_pending >= 0 || r.defer_slot >= 0) r.save_failed = true;
    if (r.load_pending >= 0) r.load_failed = true;
    r.save_pending = r.defer_slot = r.load_pending = -1;
    r.last_save_pc = 0;
    update_pending_flag();
    std::free(r.blob);
    r.blob = nullptr, r.blob_len = 0;
    // Even a finished anchor nobody has taken yet is freed, and its taker then gets -1.
    if (r.anchor_pending || r.anchor_wait_load || r.anchor) drop_anchor(-1);
    r.quiet = false;
}

void savestate_poll(CPUState* cpu, uint32_t hint) {
    if (r.save_pending < 0 && r.load_pending < 0) return;
    if (!cpu) return;
    ++r.polls;
    const IrqServiceHooks* hooks = irq_service_hooks_get();
    // These tests run from a mod callback in progress, to frozen guest time, to a mod that is not
    // ready. Each leaves the request queued and records the reason for the status text.
    if (hooks->mod_entry_active && hooks->mod_entry_active()) return void(r.wait = "mod_callback");
    if (psx_cycles_time_frozen()) return void(r.wait = "host_continuation");
    if (!boot_state_mod_ready()) return wait_for_mods();
    r.wait = "resume_pc";
    // The save goes first so that it captures the machine before a queued load replaces it. The
    // load must be last because a success does not return here.
    if (r.save_pending >= 0) serve_save(cpu, hint);
    if (r.load_pending >= 0) serve_load(cpu, hint);
}

void savestate_install_hooks(void) {
    // Starts from the table in force and changes two entries, so hooks installed by others
    // survive.
    IrqServiceHooks h = *irq_service_hooks_get();
    h.savestate_poll = savestate_poll;
    h.rewind_poll = psx_rewind_poll;
    irq_service_set_hooks(&h);
}

}  // extern "C"
