// Disc, menu, mod and game-option commands of the debug server: the multi-disc tray and its log,
// the runtime disc menu, the mod runtime's counters, plug-in commands, resident packs and host
// overrides, the persistent game options and the translation diagnostics. The services live
// above the debug server and reach it through debug_game.h. Emulation thread, inside a command.
#include "debug/debug_game.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "core/psx_video_timing.h"
#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"

namespace {

using ull = unsigned long long;
// A copy of the host's table, empty until debug_game_set_services runs. The handlers below test a
// slot before calling it and answer with a default (false, 0, an empty list or an empty object)
// when it is null, so a command may arrive before the host has filled the table.
DebugGameServices s_svc{};

const char* tf(int v) { return v ? "true" : "false"; }
// A missing slot and a null returned for a code both end as "unknown", because the callers pass
// the result straight to a %s format.
const char* name_or(const char* (*fn)(int), int code) {
    const char* n = fn ? fn(code) : nullptr;
    return n ? n : "unknown";
}

void handle_cd_reinsert(int id, const char*) {
    // The tray returns 0 for success, so the comparison turns it into a true/false value; an empty
    // slot counts as failure. Disc 0 asks for a reinsert. The origin is 4 here and 3 in
    // disc_select, which lets the tray log tell the two commands apart.
    const int ok = s_svc.tray_cycle ? s_svc.tray_cycle(0, 4) == 0 : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"has_disc\":%s}", id, tf(ok), tf(cdrom_has_disc()));
}

void handle_disc_select(int id, const char* line) {
    const int count = cdrom_disc_roster_count();
    if (count <= 0) return debug_server_send_error(id, "no multi-disc roster registered");
    const int n = json_get_int(line, "n", 0);
    int ok = 1;
    // With n absent or 0 the tray is left alone and ok stays 1, so the command also serves as a
    // plain listing. Whether n names a real disc is left to the tray, whose result becomes ok. The
    // swap comes before the reply is built, so selected, has_disc and the counts describe the
    // state after it.
    if (n != 0) ok = s_svc.tray_cycle ? s_svc.tray_cycle(n, 3) == 0 : 0;
    std::string out;
    debug_text_add(out, "{\"id\":%d,\"ok\":%s,\"count\":%d,\"selected\":%d,\"discs\":[", id, tf(ok), count, cdrom_disc_selected());
    // A new path is started only while the text is shorter than 30656 characters, which keeps room
    // for one more escaped path. On a long roster the list can therefore end early while count
    // still gives the full number.
    for (int d = 1; d <= count && out.size() < 32768 - 2048 - 64; ++d) {
        char path[2048];
        json_escape_string(path, sizeof path, cdrom_disc_roster_path(d));
        debug_text_add(out, "%s\"%s\"", d > 1 ? "," : "", path);
    }
    debug_text_add(out, "],\"has_disc\":%s,\"sectors\":%u,\"tracks\":%d}", tf(cdrom_has_disc()), cdrom_mounted_sector_count(),
                   cdrom_mounted_track_count());
    debug_server_send_line(out.c_str());
}

// The tray log's latest events, oldest first; returns the total ever logged.
uint64_t tray_events(std::vector<DebugTrayEvent>* out) {
    // Left uninitialised on purpose of the loop below: it reads just the slots of events that were
    // logged, and none when the service is missing.
    DebugTrayEvent ring[32];
    const uint64_t total = s_svc.tray_log ? s_svc.tray_log(ring) : 0;
    const uint64_t n = total < 32 ? total : 32;
    // Event s is expected in slot s % 32. With 5 events the loop reads slots 0 to 4; with 40 it
    // runs s from 8 to 39, reading slots 8 to 31 and then 0 to 7, which gives oldest first.
    for (uint64_t s = total - n; s < total; ++s) out->push_back(ring[s % 32]);
    return total;
}

void handle_disc_tray_log(int id, const char*) {
    std::vector<DebugTrayEvent> events;
    const uint64_t total = tray_events(&events);
    std::string out;
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, (ull)total);
    for (size_t i = 0; i < events.size(); ++i) {
        const DebugTrayEvent& e = events[i];
        debug_text_add(out, "%s{\"seq\":%llu,\"cycle\":%llu,\"origin\":\"%s\",\"requested\":%d,\"from\":%d,\"to\":%d,\"result\":\"%s\",\"rewind_dropped\":%d}",
                       i ? "," : "", (ull)e.sequence, (ull)e.cycle, name_or(s_svc.tray_origin_name, e.origin), e.requested, e.before,
                       e.after, name_or(s_svc.tray_result_name, e.result), e.history_discarded);
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

void handle_runtime_menu(int id, const char* line) {
    char op[32] = "status";
    json_get_str(line, "op", op, sizeof op);
    const int n = json_get_int(line, "n", 0), button = json_get_int(line, "button", -1);
    int ok = 1;
    // open, select and insert take ok from their service, 0 when the slot is empty. close and
    // input return nothing, so ok stays 1 for them. An unknown op does nothing and is answered
    // with ok false rather than an error line.
    if (std::strcmp(op, "open") == 0) ok = s_svc.menu_open ? s_svc.menu_open() : 0;
    else if (std::strcmp(op, "close") == 0) { if (s_svc.menu_close) s_svc.menu_close(); }
    else if (std::strcmp(op, "select") == 0) ok = s_svc.menu_select ? s_svc.menu_select(n) : 0;
    else if (std::strcmp(op, "insert") == 0) ok = s_svc.menu_insert ? s_svc.menu_insert() : 0;
    else if (std::strcmp(op, "input") == 0) { if (s_svc.menu_input) s_svc.menu_input(button, 0); }
    else if (std::strcmp(op, "status") != 0) ok = 0;
    // Read after the operation, so that an insert just made is already in last_result. With no
    // events last_result is 0, so tray_events has to be looked at as well to tell an empty log
    // from a logged 0.
    std::vector<DebugTrayEvent> events;
    const uint64_t total = tray_events(&events);
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"open\":%s,\"selected\":%d,\"mounted\":%d,\"tray_events\":%llu,\"last_result\":%d}", id,
                          tf(ok), tf(s_svc.menu_is_open ? s_svc.menu_is_open() : 0), s_svc.menu_selected ? s_svc.menu_selected() : 0,
                          s_svc.tray_mounted ? s_svc.tray_mounted() : 0, (ull)total, events.empty() ? 0 : events.back().result);
}

void handle_mod_counters(int id, const char*) {
    std::vector<DebugModCounter> counters(128);
    uint64_t overflow = 0;
    // The service returns how many counters exist, which may be more than it copied: with 200
    // existing, listed is 128. Without the limit the loop would read past the vector.
    const size_t listed = s_svc.mod_counters ? std::min<size_t>(s_svc.mod_counters(counters.data(), 128, &overflow), 128) : 0;
    std::string out;
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"frame\":%llu,\"counters\":[", id, (ull)psx_video_timing_frame_count());
    // Allows 160 characters for each counter plus 256. With 2 listed the budget is 576, and an
    // entry is started only while the text is shorter than 416.
    const size_t budget = listed * 160 + 256;
    for (size_t i = 0; i < listed && out.size() + 160 < budget; ++i) {
        std::string name;
        // Quotes, backslashes and control bytes are dropped, not escaped, so the name can go
        // between quotes as it is and stays within 94 characters.
        for (const char* p = counters[i].name; *p && name.size() < 94; ++p)
            if (*p != '"' && *p != '\\' && uint8_t(*p) >= 0x20) name += *p;
        debug_text_add(out, "%s{\"name\":\"%s\",\"count\":%llu,\"last_frame\":%llu}", i ? "," : "", name.c_str(), (ull)counters[i].count,
                       (ull)counters[i].last_frame);
    }
    debug_text_add(out, "],\"overflow\":%llu}", (ull)overflow);
    debug_server_send_line(out.c_str());
}

void handle_mod_cmd(int id, const char* line) {
    char name[64], args[1024] = "";
    if (!json_get_str(line, "name", name, sizeof name)) return debug_server_send_error(id, "name required");
    json_get_str(line, "args", args, sizeof args);
    char reply[1024] = "";
    // Only -1 means that no such command exists, and an empty slot gives the same value. Other
    // results, negative ones included, are passed on in the result member with ok true.
    const int result = s_svc.mod_command ? s_svc.mod_command(name, args, reply, sizeof reply) : -1;
    if (result == -1) return debug_server_send_error(id, "unknown mod command");
    // Quote and backslash escaped, line feeds as \n, other control bytes dropped.
    std::string text;
    // One input byte adds at most two characters. A full reply of 1023 quotes grows to 2046: the
    // last one starts at length 2044, still below the limit, so a complete reply is not cut.
    for (const char* p = reply; *p && text.size() < 2045; ++p) {
        // The comma joins both appends into one statement; as two statements without braces the
        // else below would no longer compile.
        if (*p == '"' || *p == '\\') text += '\\', text += *p;
        else if (*p == '\n') text += "\\n";
        else if (uint8_t(*p) >= 0x20) text += *p;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"result\":%d,\"reply\":\"%s\"}\n", id, result, text.c_str());
}

// Asks a JSON service with a buffer four times larger each time it reports the text did not fit.
template <class Ask>
bool grow_json(size_t first, int sizes, std::string* out, Ask ask) {
    // Tries at most `sizes` buffers, starting at `first`. The service is asked again from the
    // start each time, so it must be able to produce its whole text repeatedly.
    for (size_t size = first; sizes-- > 0; size *= 4) {
        std::string buf;
        try {
            buf.assign(size, '\0');
        } catch (...) {
            // Running out of memory ends like a text that never fits: the caller sends its "too
            // large" error and no exception leaves the command.
            return false;
        }
        const size_t need = ask(&buf[0], size);
        // Strictly smaller, because the terminating zero needs a byte too: a text of 4096
        // characters does not fit a buffer of 4096 and goes on to 16384.
        if (need < size) {
            buf.resize(need);
            *out = std::move(buf);
            return true;
        }
    }
    return false;
}

void handle_resident_status(int id, const char*) {
    std::string text;
    // Six sizes from 4096 reach 4 MiB before the command gives up.
    const bool ok = grow_json(4096, 6, &text, [](char* b, size_t n) -> size_t {
        if (s_svc.resident_status_json) return s_svc.resident_status_json(b, n);
        return size_t(std::snprintf(b, n, "[]"));
    });
    if (!ok) return debug_server_send_error(id, "resident status too large");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"packs\":%s}", id, text.c_str());
}

void handle_resident_events(int id, const char* line) {
    int lo = json_get_int(line, "frame_lo", 0), hi = json_get_int(line, "frame_hi", -1);
    // A negative lower bound becomes 0, and any negative upper bound becomes -1, the value an
    // absent one has.
    lo = lo < 0 ? 0 : lo, hi = hi < 0 ? -1 : hi;
    const int count = json_get_int(line, "count", 4096);
    if (count <= 0) return debug_server_send_error(id, "count must be positive");
    std::string text;
    // Five sizes from 65536 reach 16 MiB before the command gives up.
    const bool ok = grow_json(65536, 5, &text, [&](char* b, size_t n) -> size_t {
        if (s_svc.resident_events_json) return s_svc.resident_events_json(lo, hi, count, b, n);
        return size_t(std::snprintf(b, n, "{\"total\":0,\"events\":[]}"));
    });
    if (!ok) return debug_server_send_error(id, "resident events too large");
    // The service writes a whole object, whose members are spliced into the reply by skipping its
    // opening brace; its closing brace ends the reply. {"total":0,"events":[]} for id 7 gives
    // {"id":7,"ok":true,"total":0,"events":[]}.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s", id, text.empty() || text[0] != '{' ? "}" : text.c_str() + 1);
}

void handle_func_override(int id, const char*) {
    const int count = s_svc.func_override_count ? s_svc.func_override_count() : 0;
    std::string out;
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"count\":%d,\"overrides\":[", id, count);
    DebugFuncOverride o{};
    // The list ends when the service refuses an index or the text passes 16127 characters. count
    // comes from a separate call, so it can be larger than the number of entries sent.
    for (int i = 0; s_svc.func_override_get && s_svc.func_override_get(i, &o) && out.size() <= 16127; ++i) {
        char name[6 * sizeof o.name];
        json_escape_string(name, sizeof name, o.name);
        char credit[32];
        // A client must accept two types here: the string "self" for a negative credit, a plain
        // number otherwise, 0 included.
        if (o.credit < 0) std::snprintf(credit, sizeof credit, "\"self\"");
        else std::snprintf(credit, sizeof credit, "%lld", (long long)o.credit);
        debug_text_add(out, "%s{\"id\":\"%s\",\"addr\":\"0x%08X\",\"calls\":%llu,\"guard_misses\":%llu,\"guarded\":%d,\"credit\":%s}",
                       i ? "," : "", name, o.addr, (ull)o.calls, (ull)o.guard_misses, o.guarded, credit);
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

void handle_game_options(int id, const char*) {
    char text[3072] = "";
    const int n = s_svc.game_options_json ? s_svc.game_options_json(text, sizeof text) : -1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"go\":%s}", id, n > 0 ? text : "{}");
}

void handle_xlate(int id, const char* line) {
    char sub[32] = "stats";
    json_get_str(line, "sub", sub, sizeof sub);
    // Kept between calls, so the handler must not run twice at once. The assign below brings it
    // back to the full 1 MiB and clears the previous answer before the service writes.
    static std::string text;
    text.assign(1048576, '\0');
    const int n = s_svc.xlate_json ? s_svc.xlate_json(sub, &text[0], 1048576) : -1;
    // An empty text would leave the reply without a value: it reads as an empty object.
    text.resize(n < 0 ? 0 : std::min(n, 1048575));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"xlate\":%s}", id, text.empty() ? "{}" : text.c_str());
}

}  // namespace

// The table is copied, so the caller's need not outlive the call, though the functions it points
// to must stay callable. Null empties all slots again.
void debug_game_set_services(const DebugGameServices* services) { s_svc = services ? *services : DebugGameServices{}; }
// The address stays the same for the whole run; a later set call changes what is seen through it.
const DebugGameServices* debug_game_services(void) { return &s_svc; }

// Command and handler come from one word, so CMD(xlate) needs a function named handle_xlate, and
// renaming a handler renames the command clients send.
#define CMD(name) {#name, handle_##name}
const DebugCommand debug_game_commands[] = {
    CMD(xlate), CMD(game_options), CMD(mod_counters), CMD(mod_cmd), CMD(resident_status), CMD(resident_events), CMD(func_override),
    CMD(runtime_menu), CMD(disc_tray_log), CMD(disc_select), CMD(cd_reinsert), {nullptr, nullptr},
};
#undef CMD
