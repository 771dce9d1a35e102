// SPU and audio commands of the debug server: mixer and register state, the 24 voices, SPU RAM,
// the SPU's event ring, and the audio trace's taps and events with the host output's figures.
// Emulation thread, inside a command (the SPU runs there too; the host output's counters belong
// to the audio thread and are read through the slot start-up fills; the audio trace is read as
// it records). Their failures name the error under "err", unlike the other families.
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "debug/debug_spu.h"
#include "diag/audio_trace.h"
#include "platform/text_number.h"
#include "spu/spu.h"

namespace {

using ull = unsigned long long;
// Limit for the "addr" argument of spu_ram: 524288 is 0x80000, so the last readable byte is
// 0x7FFFF.
constexpr uint32_t kSpuRamBytes = 524288;

// Stays null until debug_spu_set_audio_out runs. handle_audio_stats tests it before calling and
// otherwise reports its own starting values.
DebugAudioOutStats s_out_stats = nullptr;

// Bounds request arguments before they size a buffer or are converted to unsigned. A count of -5
// becomes 1 rather than a huge size_t.
int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
// The text is placed between the JSON quotes as it is, so it must hold no quote or backslash. The
// callers here pass plain literals.
void send_err(int id, const char* text) { debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"err\":\"%s\"}", id, text); }

// The table is indexed by the stored kind, so its order must match the SPU's numbering. Kind 5
// gives "IRQ"; kind 0 and anything from 6 up give "?", so an unknown kind cannot read past the
// table.
const char* spu_event_name(uint8_t kind) {
    static const char* const kNames[] = {"?", "KEYON", "KEYOFF", "END_STOP", "END_LOOP", "IRQ"};
    return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "?";
}

// Joins two snapshots: spu_debug_info supplies the volumes and frame counters,
// spu_get_global_state the voice masks, IRQ, reverb and sweep fields. The voice masks are cut to
// 24 bits, one per voice. The CD volumes go through int16_t to print as signed numbers, so 0xC000
// shows as -16384. The "reverb_on" key carries reverb_writes.
void handle_spu_status(int id, const char*) {
    SpuDebugInfo i{};
    spu_debug_info(&i);
    SpuGlobalState g{};
    spu_get_global_state(&g);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"active_mask\":\"0x%06X\",\"main_l\":%d,\"main_r\":%d,\"cd_l\":%d,"
        "\"cd_r\":%d,\"key_on_count\":%u,\"render_frames\":%llu,\"nonzero_frames\":%llu,\"last_peak\":%d,\"peak\":%d,"
        "\"cd_frames\":%u,\"cd_push_frames\":%llu,\"cd_overflow_frames\":%llu,\"cd_underflow_frames\":%llu,\"pmon\":\"0x%06X\","
        "\"non\":\"0x%06X\",\"eon\":\"0x%06X\",\"endx\":\"0x%06X\",\"irq_flag\":%u,\"irq_addr\":\"0x%05X\",\"reverb_on\":%u,"
        "\"reverb_mbase\":\"0x%05X\",\"reverb_cur\":\"0x%05X\",\"capture_pos\":\"0x%03X\",\"noise_lfsr\":\"0x%04X\","
        "\"sweep_l_mask\":\"0x%06X\",\"sweep_r_mask\":\"0x%06X\",\"sweep_main\":%u}",
        id, i.spucnt & 0xFFFFu, i.voices_on & 0xFFFFFFu, i.main_vol_l, i.main_vol_r, int16_t(i.cd_vol_l), int16_t(i.cd_vol_r),
        i.key_on_count, (ull)i.frames, (ull)i.nonzero_frames, int32_t(i.last_peak), int32_t(i.peak), i.cd_frames_waiting,
        (ull)i.cd_frames_pushed, (ull)i.cd_overflow_frames, (ull)i.cd_underflow_frames, g.pmon & 0xFFFFFFu,
        g.non & 0xFFFFFFu, g.eon & 0xFFFFFFu, g.endx & 0xFFFFFFu, g.irq_flag, g.irq_addr & 0xFFFFFu, g.reverb_writes,
        g.reverb_base & 0xFFFFFu, g.reverb_cur & 0xFFFFFu, g.capture_pos & 0xFFFu, g.noise_lfsr, g.sweep_l_voices & 0xFFFFFFu,
        g.sweep_r_voices & 0xFFFFFFu, g.main_sweep_modes & 3u);
}

// The global state is taken once for the header, then each voice is fetched in turn. The text is
// gathered in one string and sent as a single line, because the reply is too long to format in one
// call.
void handle_spu_voices(int id, const char*) {
    SpuGlobalState g{};
    spu_get_global_state(&g);
    std::string out;
    out.reserve(16384);
    debug_text_add(out,
                   "{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"main_l\":\"0x%04X\",\"main_r\":\"0x%04X\",\"kon\":\"0x%06X\","
                   "\"koff\":\"0x%06X\",\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\",\"endx\":\"0x%06X\","
                   "\"active_mask\":\"0x%06X\",\"voices\":[",
                   id, g.spucnt, g.main_vol_l, g.main_vol_r, g.kon_latch & 0xFFFFFFu, g.koff_latch & 0xFFFFFFu, g.pmon & 0xFFFFFFu,
                   g.non & 0xFFFFFFu, g.eon & 0xFFFFFFu, g.endx & 0xFFFFFFu, g.voices_on & 0xFFFFFFu);
    for (int v = 0; v < 24; ++v) {
        SpuVoiceState s{};
        spu_get_voice_state(v, &s);
        // The start and repeat registers count units of 8 bytes, so they are multiplied to give
        // byte addresses: 0x0200 is shown as 0x01000. cur_addr and repeat_addr are printed without
        // scaling, only masked to 20 bits, so "loop" and "repeat_addr" can be compared directly.
        debug_text_add(out,
                       "%s{\"v\":%d,\"active\":%u,\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\",\"pitch\":\"0x%04X\",\"start\":\"0x%05X\","
                       "\"loop\":\"0x%05X\",\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\",\"cur_addr\":\"0x%05X\","
                       "\"repeat_addr\":\"0x%05X\",\"flags\":\"0x%02X\",\"sample_idx\":\"0x%04X\",\"phase\":\"0x%04X\","
                       "\"env\":\"0x%04X\",\"env_phase\":%u,\"vol_cur_l\":%d,\"vol_cur_r\":%d}",
                       v ? "," : "", v, s.on ? 1u : 0u, s.vol_l, s.vol_r, s.pitch, uint32_t(s.start) * 8u, uint32_t(s.repeat) * 8u,
                       s.adsr1, s.adsr2, s.cur_addr & 0xFFFFFu, s.repeat_addr & 0xFFFFFu, s.block_flags, s.sample_index,
                       s.pitch_counter, s.env_level, s.phase, s.cur_vol_l, s.cur_vol_r);
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

void handle_spu_ram(int id, const char* line) {
    const uint32_t addr = uint32_t(json_get_int(line, "addr", 0));
    // The upper bound equals the size of buf below; raise both together or the peek could write
    // past the buffer.
    const int len = clamp(json_get_int(line, "len", 16), 1, 4096);
    uint8_t buf[4096];
    // A negative "addr" turns into a large unsigned value and fails this test like any other
    // address from 0x80000 up. The reply is then still ok, with "len" 0 and empty hex. In range,
    // "len" is the count the peek returned, which callers should use instead of the length they
    // asked for. Only that many bytes of buf are read, as the rest is uninitialised.
    const uint32_t got = addr < kSpuRamBytes ? spu_ram_peek(addr, buf, uint32_t(len)) : 0;
    std::string out;
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"addr\":\"0x%05X\",\"len\":%u,\"hex\":\"", id, addr, got);
    text_append_hex(&out, buf, got, true);
    out += "\"}";
    debug_server_send_line(out.c_str());
}

void handle_spu_events(int id, const char* line) {
    const int count = clamp(json_get_int(line, "count", 256), 1, 4096);
    // The nothrow form returns null when memory runs out, so the command answers with an error
    // instead of throwing out of the handler.
    std::unique_ptr<SpuEvent[]> ev(new (std::nothrow) SpuEvent[size_t(count)]);
    if (!ev) return send_err(id, "alloc");
    const uint32_t n = spu_event_get(ev.get(), uint32_t(count));
    std::string out;
    // Allows 256 bytes for each event plus one share for the header: 256 events reserve 65792
    // bytes. This only saves regrowth; the string can still grow past it.
    out.reserve(size_t(n + 1) * 256);
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%u,\"events\":[", id, (ull)spu_event_total(), n);
    for (uint32_t i = 0; i < n; ++i) {
        const SpuEvent& e = ev[i];
        // adsr packs both envelope registers in one word, low half first: 0x1FC080FF is printed as
        // adsr_lo 0x80FF and adsr_hi 0x1FC0.
        debug_text_add(out,
                       "%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"v\":%u,\"pitch\":\"0x%04X\",\"addr\":\"0x%05X\","
                       "\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\",\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\"}",
                       i ? "," : "", (ull)e.sequence, e.frame, spu_event_name(e.kind), e.voice, e.pitch, e.value & 0xFFFFFu,
                       e.adsr & 0xFFFFu, e.adsr >> 16, e.vol_l, e.vol_r);
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

void handle_spu_events_reset(int id, const char*) {
    spu_event_reset();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

// The kind is a signed int here, so negative values need their own test before indexing. Kind 10
// gives "SINK_DROP", and 11 or -1 gives "?". The order must follow the audio trace's numbering.
const char* audio_event_name(int kind) {
    static const char* const kNames[] = {"?",   "REG",     "RENDER",  "SKIP",     "UNDERRUN", "MUTE",
                                         "UNMUTE", "CD_PUSH", "DMA", "XA_ZERO", "SINK_DROP"};
    return kind >= 0 && kind < int(sizeof kNames / sizeof kNames[0]) ? kNames[kind] : "?";
}

// The audio trace's taps and event counters beside the host output's figures and the SPU
// output ring.
void handle_audio_stats(int id, const char*) {
    // These values are what the reply shows when no callback is set: zero figures, mode
    // "legacy-push" and rate 44100, with "active" 0. Clients should look at "active" before
    // trusting the rest of "out".
    double fill = 0, target = 0, correction = 0;
    uint64_t underruns = 0, drops = 0;
    int legacy = 1, rate = 44100;
    const int active = s_out_stats ? s_out_stats(&fill, &target, &underruns, &drops, &correction, &legacy, &rate) : 0;
    AudioTraceStats st{};
    audio_trace_get_stats(&st);
    std::string out;
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"taps\":[", id);
    // The position in this list is the tap number used for the statistics arrays and for
    // audio_trace_tap_rate, so the order must stay in step with the trace.
    static const char* const kTaps[] = {"spu_out", "cd_in", "host"};
    for (int t = 0; t < 3; ++t)
        debug_text_add(out, "%s{\"name\":\"%s\",\"frames\":%llu,\"nonzero\":%llu,\"audible\":%llu,\"peak\":%d,\"rate\":%d}",
                       t ? "," : "", kTaps[t], (ull)st.total[t], (ull)st.nonzero[t], (ull)st.above256[t], st.peak[t],
                       audio_trace_tap_rate(t));
    // "underruns" appears twice on purpose of its source: the outer one is counted by the audio
    // trace, the one inside "out" by the host output's callback. They need not agree.
    debug_text_add(out,
                   "],\"pump_calls\":%llu,\"pump_skips\":%llu,\"underruns\":%llu,\"queue_hiwater\":%d,\"queue_lowater\":%d,"
                   "\"mutes\":%llu,\"unmutes\":%llu,\"events_total\":%llu,\"out\":{\"active\":%d,\"mode\":\"%s\","
                   "\"host_rate\":%d,\"fill_ms\":%.1f,\"target_ms\":%.1f,\"underruns\":%llu,\"overflow_drops\":%llu,"
                   "\"correction\":%.5f},\"spu_out\":{\"queued\":%u,\"drops\":%llu}}",
                   (ull)st.pump_calls, (ull)st.pump_skips, (ull)st.underruns, st.queue_hiwater, st.queue_lowater, (ull)st.mutes,
                   (ull)st.unmutes, (ull)st.events, active ? 1 : 0, legacy ? "legacy-push" : "bridge-pull", rate, fill, target,
                   (ull)underruns, (ull)drops, correction, spu_output_available(), (ull)spu_output_overflow_drops());
    debug_server_send_line(out.c_str());
}

// The trace keeps no samples to write (its dump always refuses); the reply shape stays for a
// dump that would.
void handle_audio_wav(int id, const char* line) {
    char path[512];
    // The path only has to be present and fit the buffer; the dump call below receives just the
    // tap number.
    if (!json_get_str(line, "path", path, sizeof path)) return send_err(id, "missing path");
    const int tap = json_get_int(line, "tap", 0);
    const int frames = audio_trace_dump_wav(tap);
    // A negative result is the failure signal, and the one message covers all its causes. Zero
    // frames would still count as success.
    if (frames < 0) return send_err(id, "dump failed (bad tap/path or empty ring)");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"tap\":%d,\"frames\":%d,\"rate\":%d,\"tap_total\":%llu}", id, tap, frames,
                          audio_trace_tap_rate(tap), (ull)audio_trace_tap_total(tap));
}

void handle_audio_events(int id, const char* line) {
    const int count = clamp(json_get_int(line, "count", 256), 1, 8192);
    std::unique_ptr<AudioTraceEvent[]> ev(new (std::nothrow) AudioTraceEvent[size_t(count)]);
    if (!ev) return send_err(id, "alloc");
    const int n = audio_trace_events_get(ev.get(), count);
    std::string out;
    out.reserve(size_t(n) * 192 + 256);
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%d,\"events\":[", id,
                   (ull)audio_trace_events_total(), n);
    for (int i = 0; i < n; ++i) {
        const AudioTraceEvent& e = ev[i];
        // "smp" is the frame count of tap 0, the one audio_stats names "spu_out", which lets an
        // event be placed in the output stream. value and argument are shown as unsigned hex, so
        // -1 reads 0xFFFFFFFF.
        debug_text_add(out, "%s{\"seq\":%llu,\"smp\":%llu,\"frame\":%d,\"kind\":\"%s\",\"a\":\"0x%X\",\"b\":\"0x%X\"}",
                       i ? "," : "", (ull)e.sequence, (ull)e.tap0_frames, e.frame, audio_event_name(e.type), uint32_t(e.value),
                       uint32_t(e.argument));
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

}  // namespace

// The last call wins, and passing null returns audio_stats to its inactive reply.
void debug_spu_set_audio_out(DebugAudioOutStats stats) { s_out_stats = stats; }

// Builds the command name and the handler name from one word, so CMD(spu_ram) needs a function
// called handle_spu_ram.
#define CMD(name) {#name, handle_##name}
// The null pair marks the end of the table and must stay last; new commands go above it.
const DebugCommand debug_spu_commands[] = {
    CMD(spu_status), CMD(spu_voices), CMD(spu_ram), CMD(spu_events), CMD(spu_events_reset),
    CMD(audio_stats), CMD(audio_wav), CMD(audio_events),
    {nullptr, nullptr},
};
#undef CMD
