// Primitive tags and roles: tables probed from a home slot by key, written by the tagging
// operations and read by the GPU's draw paths through the hook table while a command executes.
#include "enhance/widescreen_tags.h"
#include "enhance/widescreen_tags_internal.h"

#include <math.h>
#include <string.h>

#include "cop/gte_hooks.h"
#include "core/cpu_state.h"
#include "core/dma.h"
#include "core/memory.h"
#include "core/memory_arenas.h"
#include "core/psx_ram_geometry.h"
#include "core/psx_video_timing.h"
#include "enhance/widescreen_mode.h"
#include "enhance/widescreen_mode_internal.h"
#include "gpu/gpu.h"
#include "gpu/gpu_ws_hooks.h"

// Remembers how individual GPU packets should be treated on a wide screen, from the moment they
// are tagged until the GPU executes them. A tagging call reads the packet from guest memory,
// hashes its command words and stores both with the frame number in a small probed table. When a
// command runs, the lookups derive the same key from its source address and accept an entry only
// while it is fresh and, for most kinds, only if the words still hash the same. Attaching connects
// the lookups, the GTE position stamps and the list callbacks to the DMA, GPU and GTE hook tables.
WidescreenTagTables g_ws_tag_tables;

namespace {

TagStats s_hud_stats, s_bg_stats;
// GTE screen-position stamps: 512 rows of 1024, (frame AND 0x7FFF) OR 0x8000; 0 is never.
uint16_t s_sxy[512 * 1024];
// A setting, not runtime state: ws_tags_reset_runtime keeps it and ws_tags_reset turns it off.
bool s_sxy_tracking = false;
// Lets a reset skip clearing the 1 MiB stamp array when nothing was stamped.
bool s_sxy_written = false;
// Shifts the position so that small negative coordinates get cells of their own, then wraps: (0,
// 0) is row 256, column 512. X repeats every 1024 pixels and Y every 512, so far-off positions
// share cells.
uint32_t sxy_cell(int x, int y) { return (uint32_t)((y + 256) & 0x1FF) * 1024u + (uint32_t)((x + 512) & 0x3FF); }
bool s_hud_written = false;  // lets every draw skip the probe until a HUD tag exists

uint32_t frame_now() { return (uint32_t)psx_video_timing_frame_count(); }
// True for the frame of writing and the next two. The subtraction is unsigned, so a frame number
// ahead of the current one gives a huge age and is not fresh.
bool fresh(uint32_t frame) { return frame_now() - frame <= 2; }
bool wide_native() { return gpu_ws_params()->ws_mode == 2 && ws_wider_than_43(); }
bool no_source() { return gpu_ws_command_source() == 0xFFFFFFFFu; }
int8_t edge(int anchor) { return (int8_t)(anchor < 0 ? -1 : anchor > 0 ? 1 : 0); }

// A packet's command words as the GPU will see them; false when they cannot be a drawing command.
struct Packet {
    // Twelve words hold the longest polygon command, a shaded textured quad.
    uint32_t words[12];
    int count;
    uint8_t op;
};
bool inside_ram_or_arena(uint32_t addr, uint32_t len) {
    const uint32_t masked = addr & 0x1FFFFFFFu;
    // The RAM test uses the physical address, the arena test the address as given.
    return (masked + len <= psx_ram_size()) || psx_mod_gpu_dma_memory_contains(addr, len);
}
// node is the address of the packet's link word; the command words start 4 bytes later. On false,
// p may be partly filled and must not be used.
bool read_packet(uint32_t node, Packet* p) {
    // The second test stops node + 4 from wrapping round to address 0.
    if ((node & 3) || node == 0xFFFFFFFCu) return false;
    const uint32_t cmd = node + 4;
    if (!inside_ram_or_arena(cmd, 4)) return false;
    const uint32_t first = psx_read_word(cmd);
    p->op = (uint8_t)(first >> 24);
    // 0x20 to 0x7F covers polygons, lines and rectangles; other commands carry nothing to tag.
    if (p->op < 0x20 || p->op > 0x7F) return false;
    p->count = gp0_command_word_count(p->op);
    // The first check covered one word only; the full length is known now, so the whole packet is
    // checked before the rest is read.
    if (p->count < 1 || p->count > 12 || !inside_ram_or_arena(cmd, (uint32_t)p->count * 4)) return false;
    for (int i = 0; i < p->count; i++) p->words[i] = psx_read_word(cmd + 4u * (uint32_t)i);
    return true;
}

template <class Entry> uint32_t key_of(const Entry& e) { return e.key; }
template <class Entry> uint32_t frame_of(const Entry& e) { return e.frame; }
// The radial entry keeps its key and frame in a nested tag; these overloads are preferred to the
// templates above.
uint32_t key_of(const RadialMaskTag& e) { return e.tag.key; }
uint32_t frame_of(const RadialMaskTag& e) { return e.tag.frame; }

// The probe rule: home slot and the next `probes` slots; the first free or same-key slot, else the
// farthest slot at least 3 frames old, else the home slot. `*was_free` tells the caller which.
template <class Entry, class Free>
Entry* probe_slot(Entry* table, uint32_t mask, uint32_t key, int probes, Free is_free, bool* was_free,
                  bool* was_victim) {
    // Drops the two low bits, so keys 4 apart start in neighbouring slots: key 0x1000 with mask
    // 0xFFF starts at slot 0x400.
    const uint32_t home = (key >> 2) & mask;
    *was_free = *was_victim = false;
    for (int i = 0; i <= probes; i++) {
        Entry& e = table[(home + (uint32_t)i) & mask];
        // A free slot ends the search, so a key is never placed beyond a gap.
        if (is_free(e)) { *was_free = true; return &e; }
        if (key_of(e) == key) return &e;
    }
    *was_victim = true;
    for (int i = probes; i >= 1; i--) {
        Entry& e = table[(home + (uint32_t)i) & mask];
        if (frame_now() - frame_of(e) >= 3) return &e;
    }
    // With every slot of the run still in recent use, the home entry is overwritten, and a tag
    // that may still be wanted is lost.
    return &table[home];
}
// Seven further probes make eight slots, the same run the lookups scan. Change both together, or
// stored tags would not be found.
template <class Entry>
Entry* probe_in_use(Entry* table, uint32_t mask, uint32_t key) {
    bool f, v;
    return probe_slot(table, mask, key, 7, [](const Entry& e) { return !e.in_use; }, &f, &v);
}

// Sets every field a lookup compares, so a reused slot keeps nothing of its earlier owner. The
// word count and hash tie the tag to the packet's present contents; if the game rewrites the
// packet, the tag stops matching.
void write_packet_tag(PacketTag* t, uint32_t key, int8_t anchor, uint8_t projected, const Packet& p) {
    t->key = key;
    t->frame = frame_now();
    t->anchor = anchor;
    t->in_use = 1;
    t->projected = projected;
    t->word_count = (uint32_t)p.count;
    t->guard_hash = ws_guard_hash(p.words, p.count);
}

// A plain packet tag keyed by the command address; false when rejected.
bool packet_tag(PacketTag* table, uint32_t node, bool accept_op(const Packet&)) {
    Packet p;
    // All tests come before a slot is claimed, so a rejected packet cannot push out an existing
    // tag.
    if (!wide_native() || !read_packet(node, &p) || !accept_op(p)) return false;
    const uint32_t key = psx_gpu_packet_key(node + 4);
    if (!key) return false;
    write_packet_tag(probe_in_use(table, 0xFFF, key), key, 0, 0, p);
    return true;
}
// 0x64 and 0x65 are opaque textured rectangles of variable size; 0x66 and 0x67, the
// semi-transparent ones, are left out.
bool rect_64_65(const Packet& p) { return p.op == 0x64 || p.op == 0x65; }

// Keys the tag by the node address, not the command address as packet_tag does, so lookups
// subtract 4 from the command source. The entry is marked verify and must match by hash. Returns
// null when nothing was stored, and callers that add fields must test for that.
WidescreenTagEntry* ws_tag_screen_packet(uint32_t node, int anchor, int period, int tile_width) {
    Packet p;
    if (gpu_ws_params()->ws_mode == 0 || !read_packet(node, &p)) return nullptr;
    const uint32_t key = psx_gpu_packet_key(node);
    if (!key) return nullptr;
    bool f, v;
    WidescreenTagEntry* e = probe_slot(g_ws_tag_tables.tags, 0xFFF, key, 7, [](const WidescreenTagEntry& t) { return t.key == 0; }, &f, &v);
    *e = WidescreenTagEntry{key, frame_now(), anchor, period, tile_width, 1, (uint32_t)p.count,
                            ws_guard_hash(p.words, p.count), 0, 0, 0, 0};
    return e;
}

// Must cover the same words in the same order as the hash made at tagging time, or no tag would
// match.
uint64_t executing_hash() { return ws_guard_hash(gpu_ws_command_words(), gpu_ws_command_word_count()); }

// The two passes over g_ws_tag_tables.tags: node key first (guarded matches in mode 1), then command key.
const WidescreenTagEntry* tagged_entry() {
    const uint32_t keys[2] = {psx_gpu_packet_key(gpu_ws_command_source() - 4),
                              psx_gpu_packet_key(gpu_ws_command_source())};
    for (int pass = 0; pass < 2; pass++) {
        const uint32_t key = keys[pass];
        if (!key) continue;
        for (uint32_t i = 0; i < 8; i++) {
            const WidescreenTagEntry& e = g_ws_tag_tables.tags[((key >> 2) + i) & 0xFFF];
            if (e.key != key || !fresh(e.frame)) continue;
            // Entries without verify come from psx_ws_sprite_tag, which hashes nothing; key and
            // age are enough for them.
            if (!e.verify) return &e;
            // A failed guard does not end the scan; the remaining slots and the second key are
            // still tried.
            if (pass == 0 && gpu_ws_params()->ws_mode == 1 && e.word_count == (uint32_t)gpu_ws_command_word_count() &&
                e.guard_hash == executing_hash())
                return &e;
        }
    }
    return nullptr;
}

bool scene_narrowed() {
    return (s_ws_native_scene_predicate && s_ws_native_scene_predicate()) || gpu_ws_present_native_43();
}

void ws_tag_hud_prim(uint32_t node, int anchor, uint8_t projected) {
    s_hud_stats.tag_calls++;
    Packet p;
    const uint32_t key = psx_gpu_packet_key(node + 4);
    // Besides native wide mode, any aspect ratio other than 1:1 between ws_xnum and ws_xden allows
    // the tag.
    if (!(wide_native() || gpu_ws_params()->ws_xnum != gpu_ws_params()->ws_xden) || !read_packet(node, &p) || !key) {
        s_hud_stats.tag_rejected++;
        return;
    }
    write_packet_tag(probe_in_use(g_ws_tag_tables.hud_anchor_tags, 0xFFF, key), key, edge(anchor), projected, p);
    s_hud_stats.last_tag_frame = frame_now();
    // Set only once a tag is stored; until then ws_explicit_hud_anchor_ex_impl returns at its
    // first test.
    s_hud_written = true;
}

// Returns the entry for this packet, creating it if needed, or null without a key. Three further
// probes make the four slots that ws_primitive_role scans.
PrimitiveRole* role_slot(uint32_t node) {
    const uint32_t key = psx_gpu_packet_key(node);
    if (!key) return nullptr;
    // Either flag means the slot did not hold this key. Without them a packet taking over
    // another's slot in the same frame would inherit that packet's roles.
    bool was_free, was_victim;
    PrimitiveRole* r = probe_slot(g_ws_tag_tables.primitive_roles, 0xFFF, key, 3, [](const PrimitiveRole& e) { return e.key == 0; },
                                  &was_free, &was_victim);
    // Roles given in one frame combine; one from an earlier frame does not survive.
    if (was_free || was_victim || r->frame != frame_now()) r->hud_anchor = 0, r->world = 0;
    r->key = key;
    r->frame = frame_now();
    return r;
}

// Hook-table adapters: the GPU passes the command address it is executing.
int hook_screen_tag(uint32_t, int* anchor, int* tile_w, int* period) {
    // The address argument is ignored, since the lookup asks the GPU for the command source
    // itself. All three outputs are set to 0 when there is no tag.
    const WidescreenTagEntry* e = ws_screen_tag_entry();
    *anchor = e ? e->anchor : 0;
    *tile_w = e ? e->tile_width : 0;
    *period = e ? e->period : 0;
    return e != nullptr;
}
int hook_tagged_anchor(uint32_t, int* anchor) { return ws_tagged_anchor_impl(anchor); }
int hook_explicit_hud_anchor(uint32_t, int* anchor) { return ws_explicit_hud_anchor_ex_impl(anchor, nullptr); }

}  // namespace

extern "C" {

// 64-bit FNV-1a over the words, low byte first whatever the host's byte order, with the word count
// mixed in last.
uint64_t ws_guard_hash(const uint32_t* words, int count) {
    const uint64_t prime = 0x100000001B3ull;
    uint64_t h = 0xCBF29CE484222325ull;
    for (int i = 0; i < count; i++)
        for (int b = 0; b < 4; b++) {
            h ^= (words[i] >> (8 * b)) & 0xFF;
            h *= prime;
        }
    h ^= (uint64_t)(uint32_t)count;
    return h * prime;
}

void gpu_ws_tag_screen_prim(uint32_t node, int anchor) { ws_tag_screen_packet(node, anchor, 0, 0); }
void gpu_ws_tag_tiled_strip(uint32_t node, int anchor, int period, int tile_width) {
    // A period shorter than the tile would make copies overlap, so a tile of 64 with a period of
    // 32 is refused; nothing is tagged then.
    if (tile_width < 1 || tile_width > 256 || period < tile_width || period > 4096) return;
    ws_tag_screen_packet(node, anchor, period, tile_width);
}
void gpu_ws_tag_stretched_prim(uint32_t node, int low, int high, int left_anchor, int right_anchor) {
    // An empty or reversed span stores no tag at all, not even the plain anchor.
    if (high <= low) return;
    WidescreenTagEntry* e = ws_tag_screen_packet(node, left_anchor, 0, 0);
    if (!e) return;
    // These come after the tagging call because it rewrites the whole entry and zeroes them.
    e->stretch_low = low;
    e->stretch_high = high;
    e->left_anchor = left_anchor;
    e->right_anchor = right_anchor;
}
void gpu_ws_tag_hud_prim(uint32_t node, int anchor) { ws_tag_hud_prim(node, anchor, 0); }
void gpu_ws_tag_hud_prim_projected(uint32_t node, int anchor) { ws_tag_hud_prim(node, anchor, 1); }

uint32_t gpu_ws_tag_background_prim(uint32_t node) {
    s_bg_stats.tag_calls++;
    const bool ok = packet_tag(g_ws_tag_tables.background_tags, node, [](const Packet& p) {
        // Bit 0x02 marks a semi-transparent polygon: 0x2C is accepted and 0x2E refused.
        return (p.op >= 0x20 && p.op <= 0x3F && !(p.op & 0x02)) || rect_64_65(p);
    });
    if (!ok) return (uint32_t)++s_bg_stats.tag_rejected;
    // The flag and the latest tag frame let ws_background_tag_hit turn most commands away without
    // hashing or probing.
    g_ws_tag_tables.background_tags_used = 1;
    g_ws_tag_tables.background_tag_frame = s_bg_stats.last_tag_frame = frame_now();
    return frame_now();
}
void gpu_ws_tag_black_reveal_rect(uint32_t node) { packet_tag(gpu_ws_reveal_clear_tags(), node, rect_64_65); }
// Accepts only the flat untextured quad, opaque (0x28) or semi-transparent (0x2A), which takes
// five words.
void gpu_ws_tag_screen_mask_quad(uint32_t node) {
    packet_tag(gpu_ws_screen_mask_tags(), node,
               [](const Packet& p) { return p.count == 5 && (p.op == 0x28 || p.op == 0x2A); });
}

// Tags a textured rectangle to be repeated every period pixels. This table has 256 slots, so the
// mask is 0xFF here and in ws_repeat_rect_tag.
void gpu_ws_tag_repeat_rect(uint32_t node, int period) {
    Packet p;
    if (!wide_native() || period < 1 || period > 4096 || !read_packet(node, &p) || !rect_64_65(p)) return;
    // Word 3 holds width and height in its two halves; the low byte of word 2 is the texture's U
    // coordinate.
    const int w = (int)(p.words[3] & 0xFFFF), h = (int)(p.words[3] >> 16), u = (int)(p.words[2] & 0xFF);
    // The texels must lie within one 256-texel row without wrapping: u = 200 with w = 64 reaches
    // 264 and is refused.
    if (w < 1 || w > 256 || u + w > 256 || h < 1 || h > 511) return;
    const uint32_t key = psx_gpu_packet_key(node + 4);
    if (!key) return;
    RectRepeatTag* t = probe_in_use(g_ws_tag_tables.repeat_rect_tags, 0xFF, key);
    *t = RectRepeatTag{key, frame_now(), (uint32_t)period, 1, (uint32_t)p.count, ws_guard_hash(p.words, p.count)};
}
// Also takes the semi-transparent forms 0x66 and 0x67. The period field has no use for this kind
// and is stored as 1.
void gpu_ws_tag_feedback_rect(uint32_t node) {
    Packet p;
    if (!wide_native() || !read_packet(node, &p) || p.op < 0x64 || p.op > 0x67) return;
    const uint32_t key = psx_gpu_packet_key(node + 4);
    if (!key) return;
    RectRepeatTag* t = probe_in_use(gpu_ws_feedback_rect_tags(), 0xFF, key);
    *t = RectRepeatTag{key, frame_now(), 1, 1, (uint32_t)p.count, ws_guard_hash(p.words, p.count)};
}
void gpu_ws_tag_radial_screen_mask_quad(uint32_t node, float scale) {
    Packet p;
    // isfinite is needed for NaN, which would pass both range comparisons.
    if (!wide_native() || !isfinite(scale) || scale < 1.0f || scale > 64.0f || !read_packet(node, &p)) return;
    // The flat quad takes five words; the shaded one has a colour per vertex and takes eight.
    const bool quad = p.count == 5 && (p.op == 0x28 || p.op == 0x2A);
    const bool shaded = p.count == 8 && (p.op == 0x38 || p.op == 0x3A);
    const uint32_t key = psx_gpu_packet_key(node + 4);
    if (!(quad || shaded) || !key) return;
    bool f, v;
    RadialMaskTag* t = probe_slot(g_ws_tag_tables.radial_screen_mask_tags, 0xFFF, key, 7,
                                  [](const RadialMaskTag& e) { return !e.tag.in_use; }, &f, &v);
    memset(t, 0, sizeof *t);
    write_packet_tag(&t->tag, key, 0, 0, p);
    t->scale = scale;
}

// Changes only the HUD half of the entry, so a world role given to the same packet in the same
// frame is kept, and the other way round below.
void gpu_ws_tag_hud_primitive(uint32_t node, int anchor) {
    if (PrimitiveRole* r = role_slot(node)) r->hud_anchor = edge(anchor);
}
void gpu_ws_tag_world_primitive(uint32_t node, int flag) {
    if (PrimitiveRole* r = role_slot(node)) r->world = flag != 0;
}

// Returns the tag of the executing command in mode 1 only. Sprite tags have verify 0 and are
// passed over, so each entry returned has been matched by word count and hash.
const WidescreenTagEntry* ws_screen_tag_entry(void) {
    if (gpu_ws_params()->ws_mode != 1 || gpu_ws_params()->ws_xnum == gpu_ws_params()->ws_xden || scene_narrowed() || no_source())
        return nullptr;
    const uint32_t key = psx_gpu_packet_key(gpu_ws_command_source() - 4);
    if (!key) return nullptr;
    for (uint32_t i = 0; i < 8; i++) {
        const WidescreenTagEntry& e = g_ws_tag_tables.tags[((key >> 2) + i) & 0xFFF];
        if (e.key == key && e.verify && fresh(e.frame) && e.word_count == (uint32_t)gpu_ws_command_word_count() &&
            e.guard_hash == executing_hash())
            return &e;
    }
    return nullptr;
}

int ws_tagged_anchor_impl(int* anchor) {
    *anchor = 0;
    if (gpu_ws_params()->ws_xnum == gpu_ws_params()->ws_xden || (gpu_ws_params()->ws_mode != 0 && scene_narrowed()) || no_source())
        return 0;
    int edge_anchor;
    // A packet with an explicit HUD tag reports no plain anchor here, so the two placements are
    // not both applied. The call also updates the HUD statistics.
    if (ws_explicit_hud_anchor_ex_impl(&edge_anchor, nullptr)) return 0;
    const WidescreenTagEntry* e = tagged_entry();
    if (!e) return 0;
    *anchor = e->anchor;
    return 1;
}

int psx_ws_prim_is_tagged_impl(void) {
    if (gpu_ws_params()->ws_mode == 0 || no_source()) return 0;
    return tagged_entry() != nullptr;
}

// anchor is written only on a hit, and projected may be null. A tag that is too old or whose words
// changed is counted under its cause and treated as no tag.
int ws_explicit_hud_anchor_ex_impl(int* anchor, int* projected) {
    const uint32_t addr = gpu_ws_command_source();
    if (!s_hud_written || no_source() || gpu_ws_command_word_count() < 1 || gpu_ws_command_word_count() > 12 || (addr & 3)) return 0;
    if ((addr & 0x1FFFFFFFu) >= psx_ram_size() && !psx_mod_gpu_dma_memory_contains(addr, 4)) return 0;
    const uint32_t key = psx_gpu_packet_key(addr);
    if (!key) return 0;
    for (uint32_t i = 0; i < 8; i++) {
        const PacketTag& t = g_ws_tag_tables.hud_anchor_tags[((key >> 2) + i) & 0xFFF];
        // The first entry in use with this key decides; slots after it are not searched.
        if (!t.in_use || t.key != key) continue;
        if ((int32_t)(frame_now() - t.frame) < 0 || !fresh(t.frame)) {
            s_hud_stats.stale++;
            return 0;
        }
        if (t.word_count != (uint32_t)gpu_ws_command_word_count() || t.guard_hash != executing_hash()) {
            s_hud_stats.guard_mismatch++;
            return 0;
        }
        s_hud_stats.hit++;
        s_hud_stats.last_hit_frame = frame_now();
        *anchor = t.anchor;
        if (projected) *projected = t.projected;
        return 1;
    }
    return 0;
}

// Register 4 is $a0, which holds the packet's node address at this point. The anchor is the low
// half of a guest word at a configured address, read as signed 16 bits.
void psx_ws_sprite_tag(CPUState* cpu) {
    const uint32_t anchor_addr = ws_sprite_anchor_addr();
    if (gpu_ws_params()->ws_mode == 0 || !anchor_addr || !cpu) return;
    const uint32_t key = psx_gpu_packet_key(cpu->gpr[4]);
    if (!key) return;
    const uint32_t word = cpu->read_word ? cpu->read_word(anchor_addr) : psx_read_word(anchor_addr);
    bool f, v;
    WidescreenTagEntry* e = probe_slot(g_ws_tag_tables.tags, 0xFFF, key, 7, [](const WidescreenTagEntry& t) { return t.key == 0; }, &f, &v);
    ws_note_sprite_tag();
    e->key = key;
    e->frame = frame_now();
    e->anchor = (int16_t)word;
    e->period = e->tile_width = 0;
    // No command words are hashed here, so the entry is marked as matching by key and age alone.
    e->verify = 0;
}

// Returns the new setting as 0 or 1, not the previous one.
int gpu_ws_set_gte_sxy_tracking(int flag) { return s_sxy_tracking = flag != 0; }

void gpu_ws_note_gte_sxy(int x, int y) {
    if (!s_sxy_tracking || gpu_ws_params()->ws_xnum == gpu_ws_params()->ws_xden) return;
    if (gpu_ws_params()->ws_mode != 0 && scene_narrowed()) return;
    // Bit 15 keeps a stamp from being 0 even on frame 0, as 0 means never; frame 5 is stored as
    // 0x8005.
    s_sxy[sxy_cell(x, y)] = (uint16_t)((frame_now() & 0x7FFFu) | 0x8000u);
    s_sxy_written = true;
}

// True if a GTE result landed on this position within the last 8 frames. The age is taken modulo
// 0x8000, which removes bit 15 and survives the wrap: at frame 0x8002, a stamp from frame 0x7FFE
// is 4 frames old.
int gpu_ws_gte_sxy_recent(int x, int y) {
    if (!s_sxy_tracking) return 0;
    const uint16_t stamp = s_sxy[sxy_cell(x, y)];
    return stamp && ((frame_now() - stamp) & 0x7FFFu) <= 8;
}

int ws_background_tag_hit(void) {
    const uint32_t a = gpu_ws_command_source();
    if (!g_ws_tag_tables.background_tags_used || gpu_ws_params()->ws_mode != 2 || gpu_ws_present_native_43() || a == 0xFFFFFFFFu) return 0;
    // If no background tag at all was written in the last two frames, no entry can be fresh and
    // the probe is skipped.
    if ((int32_t)(frame_now() - g_ws_tag_tables.background_tag_frame) < 0 || !fresh(g_ws_tag_tables.background_tag_frame)) return 0;
    // The mask demands a word-aligned physical address below 2 MiB.
    if (gpu_ws_command_word_count() < 1 || gpu_ws_command_word_count() > 12 || (a & 0x1FE00003u)) return 0;
    const uint32_t key = psx_gpu_packet_key(a);
    if (!key) return 0;
    for (uint32_t i = 0; i < 8; i++) {
        const PacketTag& t = g_ws_tag_tables.background_tags[((key >> 2) + i) & 0xFFF];
        if (!t.in_use || t.key != key) continue;
        if ((int32_t)(frame_now() - t.frame) < 0 || !fresh(t.frame)) {
            s_bg_stats.stale++;
            return 0;
        }
        if (t.word_count == (uint32_t)gpu_ws_command_word_count() && t.guard_hash == executing_hash()) {
            s_bg_stats.hit++;
            s_bg_stats.last_hit_frame = frame_now();
            return 1;
        }
        s_bg_stats.guard_mismatch++;
        return 0;
    }
    return 0;
}

// Takes commands from main RAM only, not from arena memory. A slot that fails on age or hash is
// passed over and the scan goes on.
const RectRepeatTag* ws_repeat_rect_tag(void) {
    const uint32_t a = gpu_ws_command_source();
    if (a == 0xFFFFFFFFu || (a & 3) || (a & 0x1FFFFFFFu) >= psx_ram_size()) return nullptr;
    const uint32_t key = psx_gpu_packet_key(a);
    if (!key) return nullptr;
    for (uint32_t i = 0; i < 8; i++) {
        const RectRepeatTag& t = g_ws_tag_tables.repeat_rect_tags[((key >> 2) + i) & 0xFF];
        if (t.in_use && t.key == key && fresh(t.frame) && t.word_count == (uint32_t)gpu_ws_command_word_count() &&
            t.guard_hash == executing_hash())
            return &t;
    }
    return nullptr;
}

// Keyed by the command address itself, as the tagging call stored it, so nothing is subtracted
// here.
const RadialMaskTag* ws_radial_mask_tag(void) {
    if (no_source()) return nullptr;
    const uint32_t key = psx_gpu_packet_key(gpu_ws_command_source());
    if (!key) return nullptr;
    for (uint32_t i = 0; i < 8; i++) {
        const RadialMaskTag& t = g_ws_tag_tables.radial_screen_mask_tags[((key >> 2) + i) & 0xFFF];
        if (!t.tag.in_use || t.tag.key != key) continue;
        if (fresh(t.tag.frame) && t.tag.word_count == (uint32_t)gpu_ws_command_word_count() &&
            t.tag.guard_hash == executing_hash())
            return &t;
    }
    return nullptr;
}

// Roles carry no hash: the node key and an age of at most two frames are enough, so a packet
// rewritten within that time keeps its role.
const PrimitiveRole* ws_primitive_role(void) {
    if (no_source()) return nullptr;
    const uint32_t key = psx_gpu_packet_key(gpu_ws_command_source() - 4);
    if (!key) return nullptr;
    for (uint32_t i = 0; i < 4; i++) {
        const PrimitiveRole& r = g_ws_tag_tables.primitive_roles[((key >> 2) + i) & 0xFFF];
        if (r.key == key && fresh(r.frame)) return &r;
    }
    return nullptr;
}

void gpu_ws_get_tag_stats(TagStats* hud, TagStats* background) {
    if (hud) *hud = s_hud_stats;
    if (background) *background = s_bg_stats;
}
// No counters are kept for roles, so both results are zero.
void gpu_ws_get_role_stats(TagStats* hud, TagStats* world) {
    if (hud) *hud = TagStats{};
    if (world) *world = TagStats{};
}

void gpu_ws_begin_linked_list(void) { gpu_set_gp0_ot_rank(0xFFFF); }
// The rank is set back to 0xFFFF after a list as well as before it, so commands sent outside a
// list do not carry the last node's rank.
void gpu_ws_end_linked_list(void) { gpu_set_gp0_ot_rank(0xFFFF); }
void gpu_ws_restore_linked_list_rank(int32_t rank) { gpu_set_gp0_ot_rank((uint16_t)rank); }

void ws_tags_attach(void) {
    // Each hook table is copied, changed in the entries owned here and written back, so entries
    // set by others stay in place. Building a table from scratch would drop them.
    DmaHooks d = *dma_hooks();
    d.linked_list_begin = gpu_ws_begin_linked_list;
    d.linked_list_end = gpu_ws_end_linked_list;
    d.linked_list_restore_rank = gpu_ws_restore_linked_list_rank;
    dma_set_hooks(&d);
    GpuWsHooks h = *gpu_ws_hooks_get();
    h.screen_tag = hook_screen_tag;
    h.tagged_anchor = hook_tagged_anchor;
    h.prim_is_tagged = psx_ws_prim_is_tagged_impl;
    h.explicit_hud_anchor_ex = hook_explicit_hud_anchor;
    gpu_set_ws_hooks(&h);
    GteHooks g = *gte_hooks_get();
    g.ws_note_sxy = gpu_ws_note_gte_sxy;
    gte_set_hooks(&g);
}
void ws_tags_detach(void) {
    // Clears the same entries that attaching set and leaves the rest; tags already stored are not
    // erased.
    DmaHooks d = *dma_hooks();
    d.linked_list_begin = d.linked_list_end = nullptr;
    d.linked_list_restore_rank = nullptr;
    dma_set_hooks(&d);
    GpuWsHooks h = *gpu_ws_hooks_get();
    h.screen_tag = nullptr;
    h.tagged_anchor = nullptr;
    h.prim_is_tagged = nullptr;
    h.explicit_hud_anchor_ex = nullptr;
    gpu_set_ws_hooks(&h);
    GteHooks g = *gte_hooks_get();
    g.ws_note_sxy = nullptr;
    gte_set_hooks(&g);
}
// Full reset: runtime state plus the tracking setting.
void ws_tags_reset(void) {
    ws_tags_reset_runtime();
    s_sxy_tracking = false;
}

void ws_tags_reset_runtime(void) {
    ws_tags_clear();
    memset(g_ws_tag_tables.tags, 0, sizeof g_ws_tag_tables.tags);
    memset(g_ws_tag_tables.hud_anchor_tags, 0, sizeof g_ws_tag_tables.hud_anchor_tags);
    memset(g_ws_tag_tables.background_tags, 0, sizeof g_ws_tag_tables.background_tags);
    memset(g_ws_tag_tables.radial_screen_mask_tags, 0, sizeof g_ws_tag_tables.radial_screen_mask_tags);
    memset(g_ws_tag_tables.repeat_rect_tags, 0, sizeof g_ws_tag_tables.repeat_rect_tags);
    memset(g_ws_tag_tables.primitive_roles, 0, sizeof g_ws_tag_tables.primitive_roles);
    // The early-out flags and frame go together with the tables; left set, they would only send
    // lookups through empty slots.
    g_ws_tag_tables.background_tags_used = 0;
    g_ws_tag_tables.background_tag_frame = 0;
    s_hud_stats = s_bg_stats = TagStats{};
    s_hud_written = false;
    // Must be tested before the flag is cleared on the next line, or old stamps would survive and
    // could look recent once the frame count restarts.
    if (s_sxy_written) memset(s_sxy, 0, sizeof s_sxy);
    s_sxy_written = false;
}

const PsxStateRecord* ws_tags_state_records(size_t* count) {
    // Tags and roles hold for the frame of writing and the next two: rebuilt as the game draws.
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("ws_tags", g_ws_tag_tables.tags, PSX_STATE_CACHE),
        PSX_STATE_RECORD("ws_tags.hud_anchor", g_ws_tag_tables.hud_anchor_tags, PSX_STATE_CACHE),
        PSX_STATE_RECORD("ws_tags.background", g_ws_tag_tables.background_tags, PSX_STATE_CACHE),
        PSX_STATE_RECORD("ws_tags.radial_mask", g_ws_tag_tables.radial_screen_mask_tags, PSX_STATE_CACHE),
        PSX_STATE_RECORD("ws_tags.repeat_rect", g_ws_tag_tables.repeat_rect_tags, PSX_STATE_CACHE),
        PSX_STATE_RECORD("ws_tags.roles", g_ws_tag_tables.primitive_roles, PSX_STATE_CACHE),
        PSX_STATE_RECORD("ws_tags.background_used", g_ws_tag_tables.background_tags_used, PSX_STATE_CACHE),
        PSX_STATE_RECORD("ws_tags.background_frame", g_ws_tag_tables.background_tag_frame, PSX_STATE_CACHE),
        PSX_STATE_RECORD("ws_tags.sxy", s_sxy, PSX_STATE_CACHE),
        PSX_STATE_RECORD("ws_tags.sxy_written", s_sxy_written, PSX_STATE_CACHE),
        PSX_STATE_RECORD("ws_tags.hud_written", s_hud_written, PSX_STATE_CACHE),
        PSX_STATE_RECORD("ws_tags.hud_counts", s_hud_stats, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("ws_tags.background_counts", s_bg_stats, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("ws_tags.sxy_tracking", s_sxy_tracking, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

}  // extern "C"
