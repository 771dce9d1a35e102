/* The sample native plug-in, built with the project as sample-probe.so: what a mod package's
 * plug-in looks like, and what the tests load. It takes over the guest function named by its
 * feature's "function" option (a guest address, "0x..."): the function answers value * 1000 +
 * calls, where "value" is a live option and calls counts the takeovers. The count is the
 * plug-in's own state and travels in save states under the package id "sample-probe". It also
 * watches player 1's pad through a pad transform that leaves the pad as it is, and says on
 * standard output whenever the buttons it sees change. With its "scene" and "hook" options (guest
 * addresses of a drawing function and of a function the game calls after drawing) it renders a
 * stereo pair at every call of the hook: both eyes run the drawing function again as a render pass,
 * shifted by "eye_offset" camera units to either side, and the pair is shown side by side. With
 * "frames" set it renders in-between frames instead: presentation goes to "rate" presents a second
 * and each call of the hook runs the drawing function again as one frame pass per planned phase.
 * Each takeover first runs the guest's own function (counted in "sample-probe.originals").
 * For a modder's scripts it counts its takeovers in the counter "sample-probe.takeovers" and
 * answers the command "sample-probe" with its count and value. With its "block_saves" option set
 * it turns save states and rewind off for the session, as a title whose mode cannot be restored;
 * with "disc" it asks the drive for that disc of the game's set; with "tone" it plays a square wave
 * of its own sample bank on a private voice; with "backface" and "backface_word" it lists that
 * guest branch as a native-wide backface site; with "bank_packet" it takes that guest function over
 * to answer a packet of its own, a triangle drawn from its texture bank 1 at the sub-pixel
 * corners its precision trailer gives. After every state load its observer says the
 * state's size. It also guards saves for the companion package "sample-probe-hold", which keeps
 * no state of its own: while that package is enabled a save waits until a script runs the command
 * with "release". The command also sets the scene answers its world and retained scene
 * predicates give the widescreen picture ("world 1", "retained 1").
 * The host functions it calls by name (the counter, the blocks, the GPU-DMA arena, the override
 * calls) are bound by the loader against the executable's exports; the rest it reaches through
 * the host table.
 * Every callback runs on the emulation thread. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "mods/mod_function_overrides.h"
#include "mods/mod_guest_services.h"
#include "mods/mod_host_api.h"
#include "mods/mod_snapshot.h"
#include "mods/mod_texture_banks.h"
#include "mods/mod_plugin_api.h"

#ifndef SAMPLE_API_VERSION
#define SAMPLE_API_VERSION PSX_PLUGIN_API_VERSION
#endif

#ifdef SAMPLE_NO_REGISTER
/* The refused variant says whether any of its code ran: loading a library runs its constructors,
 * and this one touches the file SAMPLE_PROBE_LOAD_MARKER names. */
__attribute__((constructor)) static void sample_loaded(void) {
    const char* marker = getenv("SAMPLE_PROBE_LOAD_MARKER");
    FILE* f = marker && *marker ? fopen(marker, "w") : NULL;
    if (f) fclose(f);
}
#endif

PSX_PLUGIN_EXPORT uint32_t psx_plugin_api_version(void) { return SAMPLE_API_VERSION; }

// The variant without a register export keeps only the version: the rest would be unused.
#ifndef SAMPLE_NO_REGISTER
static const PsxModHostApi* s_host;
static char s_id[97];
static uint32_t s_value, s_calls;

static uint32_t option_number(const char* option, uint32_t fallback) {
    char text[32];
    if (!s_host->current_option_value(option, text, (int32_t)sizeof text)) return fallback;
    char* end = NULL;
    const unsigned long v = strtoul(text, &end, 0);
    return end && *end == '\0' ? (uint32_t)v : fallback;
}

static int probe_takeover(CPUState* cpu, uint32_t address) {
    (void)address;
    ++s_calls;
    /* The guest's own function still runs first, as a mod that only adjusts a result would have
     * it; "sample-probe.originals" counts the calls in which it gave its own answer. */
    cpu->gpr[2] = 0;
    func_override_call_original(cpu);
    if (func_override_active() && cpu->gpr[2] == 7u) psx_mod_counter_add("sample-probe.originals", 1);
    cpu->gpr[2] = s_value * 1000u + s_calls;
    psx_mod_counter_add("sample-probe.takeovers", 1);
    return 1;
}

/* Scene answers a modder sets from a script ("world 0|1", "retained 0|1|2"), as a mod that knows
 * the game's scenes would give them: the world scene keeps the native-wide picture, the retained
 * kind holds the 4:3 decision (1: the first one; 2: while the picture stays where it is). The
 * widescreen layer's predicate setters are bound by name like the others. */
void psx_mod_set_world_scene_predicate(int (*fn)(void));
void psx_mod_set_retained_scene_predicate(int (*fn)(void));
static int s_world_scene, s_retained_kind, s_world_set, s_retained_set;
static int world_scene(void) { return s_world_scene; }
static int retained_scene(void) { return s_retained_kind; }

/* The companion package's hold lifts when a script says "release", as a mode whose progress
 * becomes restorable at a checkpoint would. */
static int s_hold_released;

static int status_command(const char* argument, char* reply, uint32_t reply_size) {
    int n = 0;
    if (argument && sscanf(argument, "world %d", &n) == 1) {
        s_world_scene = n;
        if (!s_world_set) psx_mod_set_world_scene_predicate(world_scene), s_world_set = 1;
    } else if (argument && sscanf(argument, "retained %d", &n) == 1) {
        s_retained_kind = n;
        /* Installed once: installing again would drop the hold this command is there to show. */
        if (!s_retained_set) psx_mod_set_retained_scene_predicate(retained_scene), s_retained_set = 1;
    } else if (argument && strcmp(argument, "release") == 0) {
        s_hold_released = 1;
    }
    snprintf(reply, reply_size, "calls %u value %u", s_calls, s_value);
    return (int)s_calls;
}

static uint32_t s_pad_seen = 0xFFFFu;

static int watch_pad(DAREruPadFrame frame, DAREruPadOutput* work) {
    (void)work;
    if (frame.buttons != s_pad_seen) {
        s_pad_seen = frame.buttons;
        printf("sample-probe: pad 0x%04X\n", (unsigned)frame.buttons);
        fflush(stdout);
    }
    return 0; /* the pad goes on unchanged */
}

static void activate_stereo(void);

/* With its "disc" option the plug-in asks for that disc in the drive, as a game's disc-change
 * helper would; its frame hook counts the host frames it has seen. */
static int s_disc_wanted, s_frame_hook_set;
static int want_disc(int* armed) {
    *armed = 1;
    return s_disc_wanted;
}
static void count_host_frame(void) { psx_mod_counter_add("sample-probe.host_frames", 1); }

/* With its "tone" option it plays a square wave of its own sample bank on private voice 0, beside
 * whatever the game plays: one looping sound block, half at the top and half at the bottom. A
 * sound-unit reset drops every bank (the bank epoch moves on), so the tone starts again at the
 * first VBlank after one, as it does at the first of the session. */
static int s_tone;
static uint32_t s_tone_epoch;
static void start_tone(void) {
    static const uint8_t block[16] = {0x00, 0x07, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77,
                                      0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88};
    /* Volumes, pitch (one sample per output sample), start, envelope (fastest attack, full
     * sustain held), unused, repeat: the registers of a voice as the game would write them. */
    static const uint16_t voice[8] = {0x3FFF, 0x3FFF, 0x1000, 0, 0x000F, 0x1FC0, 0, 0};
    if (psx_mod_spu_sample_bank(1, block, (int32_t)sizeof block) && psx_mod_spu_private_voice_play(0, 1, voice, 0))
        psx_mod_counter_add("sample-probe.tones", 1);
    else
        printf("sample-probe: the tone was refused\n");
}

static void on_vblank(void) {
    if (!s_tone || psx_mod_spu_sample_bank_epoch() == s_tone_epoch) return;
    s_tone_epoch = psx_mod_spu_sample_bank_epoch();
    start_tone();
    fflush(stdout);
}

/* The bank triangle: a linked-list node in texture packet memory, taken at the first call because
 * the machine's start empties the mod arenas after activation. Its integer corners are (20, 20),
 * (60, 20), (20, 60); the trailer moves them 20.5 pixels right. */
static uint32_t s_bank_node;
static void float_words(uint32_t* out, const float* in, int n) {
    for (int i = 0; i < n; i++) {
        union {
            float f;
            uint32_t u;
        } v = {in[i]};
        out[i] = v.u;
    }
}
static int bank_takeover(CPUState* cpu, uint32_t address) {
    (void)address;
    uint32_t node[20] = {0x09FFFFFFu, 0x34808080u, 20u | 20u << 16, 0, 0x01808080u, 60u | 20u << 16,
                         15u | 0x100u << 16, 0x00808080u, 20u | 60u << 16, 15u << 8, 0x48545031u};
    static const float trailer[9] = {1.0f, 1.0f, 1.0f, 40.5f, 20.0f, 80.5f, 20.0f, 40.5f, 60.0f};
    float_words(node + 11, trailer, 9);
    if (!s_bank_node) s_bank_node = psx_mod_alloc_texture_packet_memory(128, 16);
    for (uint32_t i = 0; i < 20; i++) psx_mod_write_word(s_bank_node + 4 * i, node[i]);
    cpu->gpr[2] = psx_mod_read_word(s_bank_node + 4) == node[1] ? s_bank_node : 0;
    psx_mod_counter_add(cpu->gpr[2] ? "sample-probe.bank_packets" : "sample-probe.bank_refused", 1);
    return 1;
}
static void activate_bank(void) {
    static uint16_t green[16 * 16];
    const uint32_t function = option_number("bank_packet", 0);
    if (!function) return;
    for (int i = 0; i < 16 * 16; i++) green[i] = 0x03E0u;
    s_bank_node = 0;
    if (!psx_mod_define_texture_bank(1, 16, 16, green) ||
        !s_host->set_function_replacement(function, bank_takeover))
        printf("sample-probe: the bank triangle was refused\n");
    else
        printf("sample-probe: bank triangle from 0x%08X\n", function);
}

/* The widescreen layer's host function for backface sites, bound by name like the others. */
int psx_mod_set_native_wide_nclip_sites(const uint32_t* addrs, const uint32_t* words, int count);

static void activate(void) {
    static const DAREruPadTransform pad_watch = {sizeof(DAREruPadTransform), 0xFu, 0u, {0}, watch_pad};
    if (!s_host->set_pad_transform(0, &pad_watch)) printf("sample-probe: the pad watch was refused\n");
    s_calls = 0;
    /* The session start removed the scene predicates; the hold is the new session's. */
    s_world_scene = s_retained_kind = s_world_set = s_retained_set = s_hold_released = 0;
    s_value = option_number("value", 1);
    const uint32_t function = option_number("function", 0);
    if (!function || !s_host->set_function_replacement(function, probe_takeover))
        printf("sample-probe: no guest function to take over\n");
    else
        printf("sample-probe: took over 0x%08X with value %u\n", function, s_value);
    if (option_number("block_saves", 0)) {
        psx_mod_set_savestate_blocked(1);
        psx_mod_set_rewind_blocked(1);
        printf("sample-probe: save states and rewind are off for this session\n");
    }
    s_disc_wanted = (int)option_number("disc", 0);
    if (s_disc_wanted) psx_mod_set_disc_request_provider(want_disc);
    if (!s_frame_hook_set) mod_register_frame_hook(count_host_frame), s_frame_hook_set = 1;
    s_tone = (int)option_number("tone", 0);
    s_tone_epoch = 0;
    /* A scratch buffer the GPU can read by DMA, as a plug-in building its own packets would need. */
    if (psx_mod_alloc_gpu_dma_memory(256, 16)) psx_mod_counter_add("sample-probe.gpu_dma_buffers", 1);
    const uint32_t backface = option_number("backface", 0), backface_word = option_number("backface_word", 0);
    if (backface)
        printf("sample-probe: backface site 0x%08X %s\n", backface,
               psx_mod_set_native_wide_nclip_sites(&backface, &backface_word, 1) ? "listed" : "refused");
    activate_bank();
    activate_stereo();
    fflush(stdout);
}

/* Stereo pairs. */
static uint32_t s_scene, s_scene_end;
static int32_t s_eye_offset;
static int s_pairs_said, s_refusal_said, s_scene_tried, s_frames;

/* An in-between frame: the scene drawn again as the game draws it. */
static int frame_pass(CPUState* cpu, void* user, uint32_t phase) {
    (void)user, (void)phase;
    return s_host->run_guest_span(cpu, s_scene, s_scene_end);
}

static int eye_pass(CPUState* cpu, void* user, uint32_t eye) {
    (void)user;
    if (!s_host->render_view_offset(eye ? s_eye_offset : -s_eye_offset, 0, 0)) return 0;
    return s_host->run_guest_span(cpu, s_scene, s_scene_end);
}

/* The drawing function runs as a span up to its return instruction (jr ra), found at the first
 * call of the hook, when the game's code is in memory. */
static int find_scene_end(void) {
    for (uint32_t i = 0; i < 1024 && !s_scene_end; i++)
        if (s_host->read_word(s_scene + 4 * i) == 0x03E00008u) s_scene_end = s_scene + 4 * i;
    if (s_scene_end)
        printf("sample-probe: stereo pairs over 0x%08X..0x%08X, eyes %d apart\n", s_scene, s_scene_end,
               (int)(2 * s_eye_offset));
    else
        printf("sample-probe: no return found in the scene function 0x%08X\n", s_scene);
    return s_scene_end != 0;
}

static void on_frame_drawn(CPUState* cpu, uint32_t address) {
    (void)address;
    if (!s_scene_end && (s_scene_tried++ || !find_scene_end())) return;
    /* The pair stands in for the displayed picture, which the scene draws at the VRAM origin. */
    RenderPassRequest pair = {sizeof(RenderPassRequest), 1, 0, 0, 320, 240};
    if (s_host->display_width() && s_host->display_height()) {
        pair.width = (uint16_t)s_host->display_width();
        pair.height = (uint16_t)s_host->display_height();
    }
    if (s_frames) {
        const RenderPassFrameRequest frame = {sizeof(RenderPassFrameRequest), 1, 0, 0, 0, pair.width, pair.height};
        if (s_host->render_pass_frame(cpu, &frame, frame_pass, NULL)) {
            if (!s_pairs_said++) printf("sample-probe: in-between frame kept\n");
        } else if (!s_refusal_said++) {
            printf("sample-probe: no in-between frame yet (status %d)\n", s_host->render_pass_status());
        }
        fflush(stdout);
        return;
    }
    if (s_host->render_stereo(cpu, &pair, eye_pass, NULL)) {
        if (!s_pairs_said++) printf("sample-probe: stereo pair shown\n");
    } else if (!s_refusal_said++) {
        printf("sample-probe: stereo pair not drawn (status %d)\n", s_host->render_stereo_status());
    }
    fflush(stdout);
}

static void activate_stereo(void) {
    s_scene = option_number("scene", 0);
    const uint32_t hook = option_number("hook", 0);
    s_eye_offset = (int32_t)option_number("eye_offset", 32);
    s_frames = (int)option_number("frames", 0);
    s_scene_end = 0;
    s_scene_tried = 0;
    if (!s_scene || !hook || !s_host->render_stereo) return;
    if (s_frames) {
        if (!s_host->register_function_entry(s_id, hook, on_frame_drawn) ||
            !s_host->activate_render_pass_rate("sample-probe", "probe", "rate", 0))
            printf("sample-probe: in-between frames were refused\n");
        return;
    }
    if (!s_host->register_function_entry(s_id, hook, on_frame_drawn) || !s_host->set_stereo_presentation(1))
        printf("sample-probe: stereo pairs were refused\n");
}

static int option_changed(const char* option, const char* value) {
    (void)value;
    if (option[0] != 'v') return 0; /* only "value" applies while the game runs */
    s_value = option_number("value", s_value);
    printf("sample-probe: value is now %u\n", s_value);
    fflush(stdout);
    return 1;
}

static uint32_t state_size(void) { return 4; }
static int state_write(uint8_t* out, uint32_t size) {
    for (uint32_t i = 0; i < size; i++) out[i] = (uint8_t)(s_calls >> (8 * i));
    return 1;
}
static int state_validate(const uint8_t* payload, uint32_t size) {
    (void)payload;
    return size == 4;
}
static void state_read(const uint8_t* payload, uint32_t size) {
    (void)size;
    s_calls = (uint32_t)payload[0] | (uint32_t)payload[1] << 8 | (uint32_t)payload[2] << 16 | (uint32_t)payload[3] << 24;
    printf("sample-probe: restored %u calls\n", s_calls);
    fflush(stdout);
}

/* Told after every state load with the whole state image, as a plug-in that keeps a cache keyed
 * to the machine's state would need. */
static void state_loaded(const uint8_t* image, size_t size) {
    (void)image;
    printf("sample-probe: a state of %zu bytes was loaded\n", size);
    fflush(stdout);
}

/* The companion package stands for a mode whose progress cannot be restored until a checkpoint. */
static int hold_ready(void) { return s_hold_released; }

PSX_PLUGIN_EXPORT int psx_plugin_register(const PsxModHostApi* host, const char* plugin_id) {
    if (!host || host->size < sizeof(PsxModHostApi)) return 0;
    s_host = host;
    snprintf(s_id, sizeof s_id, "%s", plugin_id);
    static const DarEruSnapshotProvider provider = {1, state_size, state_write, state_validate, state_read, NULL};
    /* The command is a convenience: a full command table is said, not a reason to refuse. */
    if (!host->register_command("sample-probe", status_command)) printf("sample-probe: the command was refused\n");
    if (!psx_mod_register_snapshot_loaded_observer("sample-probe", state_loaded))
        printf("sample-probe: the state observer was refused\n");
    if (!psx_mod_register_snapshot_guard("sample-probe-hold", hold_ready, 0, NULL))
        printf("sample-probe: the save guard was refused\n");
    return host->register_activation(s_id, activate) && host->register_option_changed(s_id, option_changed) &&
           host->register_vblank(s_id, on_vblank) &&
           host->register_snapshot_provider("sample-probe", &provider);
}
#endif
