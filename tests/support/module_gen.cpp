// Test-only module maker (see module_gen.h). Each guest function becomes one C function that
// runs a switch over guest PCs; a branch runs its delay slot first, as the CPU does. Guest
// cycles are charged per instruction as the interpreter charges them: one through the module's
// local count unless a load in flight absorbs it (the load-use countdown in the CPU record), and
// loads through the host's timed loads, which take their own step. The local count is flushed by
// overlay_flush_cycles, before every timed load and at every call and return.
#include "tests/support/module_gen.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/crc32.h"
#include "platform/child_process.h"

namespace psx_test {

namespace {

// The result has no colon, so insn_body can put it last in a colon-separated branch text and
// function_c can split it off again.
std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08Xu", v);
    return b;
}

// The C text that opens every module. CPUState is shared by layout, so its field order and sizes
// must agree with the host's record. step() adds one to `pending` unless the countdown of
// load_wait_reg is still running, in which case it lowers that instead; then it clears the
// countdowns of the named registers and starts that of a newly issued load. Register 32 means no
// load, hence 33 entries in load_ready. overlay_flush_cycles zeroes `pending` before the callback,
// so a flush made from inside it charges nothing twice.
const char* kPrelude = R"(#include <stdint.h>
typedef uint32_t (*RdFn)(uint32_t);
typedef void (*WrFn)(uint32_t, uint32_t);
typedef struct CPUState {
    uint32_t gpr[32], pc, hi, lo, cop0[32], gte_data[32], gte_ctrl[32];
    RdFn read_word; WrFn write_word; RdFn read_half; WrFn write_half; RdFn read_byte; WrFn write_byte;
    uint64_t muldiv_ready_cycle, gte_ready_cycle;
    uint8_t load_ready[33], load_wait_reg, load_last_reg, load_issue_reg;
    uint32_t load_issue_cycles, delay_reg, delay_value, delay_aged;
} CPUState;
static void* const* cb;
static uint32_t pending;
typedef void (*CallFn)(CPUState*, uint32_t, uint32_t);
typedef void (*ChargeFn)(uint32_t);
typedef uint32_t (*LoadFn)(CPUState*, uint32_t, uint32_t, uint32_t);
#define R(n) c->gpr[n]
static inline void step(CPUState* c, uint32_t named) {
    uint8_t* w = &c->load_ready[c->load_wait_reg];
    if (*w) --*w; else pending += 1;
    for (named &= ~1u; named; named &= named - 1) c->load_ready[__builtin_ctz(named)] = 0;
    uint8_t is = c->load_issue_reg;
    c->load_ready[is] = (uint8_t)c->load_issue_cycles;
    c->load_last_reg = is;
    if (is != 32) { c->load_wait_reg |= is & 31; c->load_issue_reg = 32; }
}
uint32_t overlay_abi(void) { return ABI_TAG; }
void overlay_init(void* const* table) { cb = table; }
void overlay_flush_cycles(void) { if (pending) { uint32_t n = pending; pending = 0; ((ChargeFn)cb[3])(n); } }
static void call_guest(CPUState* c, uint32_t target, uint32_t ra) {
    overlay_flush_cycles();
    c->pc = 0;
    ((CallFn)cb[0])(c, target, ra);
}
)";

// The registers an instruction names, which end a load's overlap: bit r for register r.
uint32_t named_registers(uint32_t w) {
    // Each register field becomes a one-bit mask: ADDU r3, r1, r2 gives bits 1, 2 and 3, which is
    // 0x0000000E. Register 0 gives bit 0, which step() masks off.
    const uint32_t op = w >> 26, rs = 1u << ((w >> 21) & 31), rt = 1u << ((w >> 16) & 31), rd = 1u << ((w >> 11) & 31);
    if (op == 0) {
        const uint32_t fn = w & 63;
        // Shifts by a constant use only rt and rd; their amount sits in the sh field.
        if (fn <= 0x03) return rt | rd;
        if (fn == 0x08) return rs;
        return rs | rt | rd;
    }
    // These branches compare rs with zero. For opcode 1 the rt field selects the condition, so it
    // must not be taken for a register.
    if (op == 0x01 || op == 0x06 || op == 0x07) return rs;
    if (op == 0x02) return 0;
    // JAL names no register in its word but writes the link to r31.
    if (op == 0x03) return 1u << 31;
    if (op == 0x0F) return rt;
    // With bit 25 set the word is a GTE command and has no CPU register fields; otherwise it is a
    // move, which touches rt alone.
    if (op == 0x12) return (w >> 25) & 1 ? 0 : rt;
    return rs | rt;
}

std::string insn_body(uint32_t pc, uint32_t w, const ModuleRecipe& recipe, bool* is_branch);

// The register mask is worked out here, at generation time, so the module only carries a constant.
std::string step_text(uint32_t w) {
    char st[40];
    std::snprintf(st, sizeof st, "step(c, 0x%08Xu); ", named_registers(w));
    return st;
}

// One instruction as C statements with its cycle step; `slot` is the delay-slot text of a branch
// (already built). A load's step is taken by the timed load itself.
std::string insn(uint32_t pc, uint32_t w, const ModuleRecipe& recipe, bool* is_branch) {
    const std::string body = insn_body(pc, w, recipe, is_branch);
    const uint32_t op = w >> 26;
    if (op >= 0x20 && op <= 0x26) return body;
    // A branch body is tagged text and not yet C, so no step can be put before it here; function_c
    // emits the branch's step itself.
    return *is_branch ? body : step_text(w) + body;
}


// Gives plain C statements for an ordinary instruction. For a branch it sets *is_branch and
// returns a tagged text for function_c to assemble around the delay slot: "JR:register",
// "J:target", "JAL:target" or "BR:condition:target". An instruction without a case throws, which
// module_compiler uses to skip the function that contains it.
std::string insn_body(uint32_t pc, uint32_t w, const ModuleRecipe& recipe, bool* is_branch) {
    const uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31, sh = (w >> 6) & 31, fn = w & 63;
    // The same 16 bits are needed in two forms: 0xFFFF is -1 as simm, for arithmetic, addresses
    // and branches, and 65535 as uimm, for the logical operations.
    const int32_t simm = int16_t(w & 0xFFFF);
    const uint32_t uimm = w & 0xFFFF;
    std::ostringstream o;
    // An assignment to register 0 is dropped, so it keeps its value. A NOP, the word 0, is a shift
    // into r0 and leaves only its cycle step.
    auto set = [&](uint32_t r, const std::string& e) {
        if (r) o << "R(" << r << ") = " << e << ";";
    };
    auto S = [](uint32_t r) { return "R(" + std::to_string(r) + ")"; };
    // The cast makes the sum wrap in 32 bits: base 0x80010000 with offset -4 gives 0x8000FFFC.
    const std::string addr = "(" + S(rs) + " + (uint32_t)" + std::to_string(simm) + ")";
    *is_branch = false;
    switch (op) {
    case 0:
        switch (fn) {
        case 0x00: set(rd, S(rt) + " << " + std::to_string(sh)); break;
        case 0x02: set(rd, S(rt) + " >> " + std::to_string(sh)); break;
        case 0x03: set(rd, "(uint32_t)((int32_t)" + S(rt) + " >> " + std::to_string(sh) + ")"); break;
        // Variable shifts use the low five bits of rs, as the CPU does. The mask also keeps the C
        // shift defined, since shifting a 32-bit value by 32 or more is not.
        case 0x04: set(rd, S(rt) + " << (" + S(rs) + " & 31)"); break;
        case 0x06: set(rd, S(rt) + " >> (" + S(rs) + " & 31)"); break;
        case 0x07: set(rd, "(uint32_t)((int32_t)" + S(rt) + " >> (" + S(rs) + " & 31))"); break;
        case 0x08: *is_branch = true; return "JR:" + S(rs);
        // One chosen ADDU can be turned into a subtraction. The manifest's checksum is taken from
        // the guest words, so it does not change with it.
        case 0x21:
            set(rd, S(rs) + (pc == recipe.corrupt_addu_at ? " - " : " + ") + S(rt));
            break;
        case 0x23: set(rd, S(rs) + " - " + S(rt)); break;
        case 0x24: set(rd, S(rs) + " & " + S(rt)); break;
        case 0x25: set(rd, S(rs) + " | " + S(rt)); break;
        case 0x26: set(rd, S(rs) + " ^ " + S(rt)); break;
        case 0x27: set(rd, "~(" + S(rs) + " | " + S(rt) + ")"); break;
        case 0x2A: set(rd, "(int32_t)" + S(rs) + " < (int32_t)" + S(rt)); break;
        case 0x2B: set(rd, S(rs) + " < " + S(rt)); break;
        default: throw std::runtime_error("untranslated special " + std::to_string(fn));
        }
        break;
    case 0x01:
        *is_branch = true;
        // Offsets count words from the delay slot: a branch at 0x80010000 with offset -1 gives
        // 0x80010004 - 4, its own address.
        if (rt == 0) return "BR:(int32_t)" + S(rs) + " < 0:" + hex(pc + 4 + uint32_t(simm << 2));
        if (rt == 1) return "BR:(int32_t)" + S(rs) + " >= 0:" + hex(pc + 4 + uint32_t(simm << 2));
        throw std::runtime_error("untranslated regimm");
    // The upper four bits come from the delay slot's address and the rest from the word:
    // 0x08026000 at 0x80010000 gives 0x26000 * 4 = 0x98000, hence 0x80098000.
    case 0x02: *is_branch = true; return "J:" + hex(((pc + 4) & 0xF0000000u) | ((w & 0x03FFFFFFu) << 2));
    case 0x03: *is_branch = true; return "JAL:" + hex(((pc + 4) & 0xF0000000u) | ((w & 0x03FFFFFFu) << 2));
    case 0x04: *is_branch = true; return "BR:" + S(rs) + " == " + S(rt) + ":" + hex(pc + 4 + uint32_t(simm << 2));
    case 0x05: *is_branch = true; return "BR:" + S(rs) + " != " + S(rt) + ":" + hex(pc + 4 + uint32_t(simm << 2));
    case 0x06: *is_branch = true; return "BR:(int32_t)" + S(rs) + " <= 0:" + hex(pc + 4 + uint32_t(simm << 2));
    case 0x07: *is_branch = true; return "BR:(int32_t)" + S(rs) + " > 0:" + hex(pc + 4 + uint32_t(simm << 2));
    case 0x09: set(rt, S(rs) + " + (uint32_t)" + std::to_string(simm)); break;
    case 0x0A: set(rt, "(int32_t)" + S(rs) + " < " + std::to_string(simm)); break;
    // The immediate is sign-extended first and then compared unsigned, so 0xFFFF stands for
    // 0xFFFFFFFF.
    case 0x0B: set(rt, S(rs) + " < (uint32_t)" + std::to_string(simm)); break;
    case 0x0C: set(rt, S(rs) + " & " + std::to_string(uimm) + "u"); break;
    case 0x0D: set(rt, S(rs) + " | " + std::to_string(uimm) + "u"); break;
    case 0x0E: set(rt, S(rs) + " ^ " + std::to_string(uimm) + "u"); break;
    case 0x0F: set(rt, hex(uimm << 16)); break;
    case 0x20: case 0x21: case 0x23: case 0x24: case 0x25: {  // timed through the host's load model
        static const char* const value[6] = {"(uint32_t)(int8_t)v", "(uint32_t)(int16_t)v", "", "v", "v & 0xFFu", "v & 0xFFFFu"};
        // Slot 17 loads words, 18 halfwords (odd opcodes) and 19 bytes. Opcode 0x25, for example,
        // uses slot 18 and then value[5], "v & 0xFFFFu". Entry 2 is empty because opcode 0x22 has
        // no case.
        const int slot = op == 0x23 ? 17 : (op & 1) ? 18 : 19;
        // The cycles counted so far are handed over first, so the host times the load from the
        // right moment. The call is emitted even when rt is 0: the read still takes place and only
        // its result is dropped.
        o << "{ overlay_flush_cycles(); uint32_t v = ((LoadFn)cb[" << slot << "])(c, " << addr << ", " << rt << "u, " << hex(1u << rs)
          << "); ";
        set(rt, value[op - 0x20]);
        o << " }";
        break;
    }
    case 0x12:  // the GTE, through the host's callbacks as the interpreter calls it
        o << "overlay_flush_cycles(); ";
        // Bit 25 marks a command, passed on as its low 25 bits. In the moves, rs picks the
        // direction and the register set: 0 and 2 read through slots 29 and 30, 4 and 6 write
        // through slots 31 and 32.
        if ((w >> 25) & 1) {
            o << "((void (*)(CPUState*, uint32_t))cb[4])(c, " << hex(w & 0x1FFFFFFu) << ");";
        } else if (rs == 0 || rs == 2) {
            o << "((void (*)(CPUState*, uint8_t))cb[27])(c, " << rt << "); ";
            set(rt, std::string("((uint32_t (*)(CPUState*, uint32_t))cb[") + (rs ? "30" : "29") + "])(c, " +
                        std::to_string(rd) + "u)");
        } else if (rs == 4 || rs == 6) {
            o << "((void (*)(CPUState*))cb[26])(c); ((void (*)(CPUState*, uint32_t, uint32_t))cb[" << (rs == 4 ? 31 : 32)
              << "])(c, " << rd << "u, " << S(rt) << ");";
        } else {
            throw std::runtime_error("untranslated COP2 move " + std::to_string(rs));
        }
        break;
    // Slot 46 holds the address of a variable, not a function. The store's guest PC goes there
    // before the write, so that code run by the write can already see it.
    case 0x28: o << "*(uint32_t*)cb[46] = " << hex(pc) << "; c->write_byte(" << addr << ", " << S(rt) << " & 0xFFu);"; break;
    case 0x29: o << "*(uint32_t*)cb[46] = " << hex(pc) << "; c->write_half(" << addr << ", " << S(rt) << " & 0xFFFFu);"; break;
    case 0x2B: o << "*(uint32_t*)cb[46] = " << hex(pc) << "; c->write_word(" << addr << ", " << S(rt) << ");"; break;
    default: throw std::runtime_error("untranslated opcode " + std::to_string(op));
    }
    return o.str();
}

// Straight-line code falls from one case into the next, while a branch sets `pc` and goes round
// the loop to its target's case. A target without a case here, such as one in another function,
// reaches the default and is handed to the host through slot 16.
std::string function_c(const GuestFunction& f, const ModuleRecipe& recipe) {
    std::ostringstream o;
    char name[32];
    std::snprintf(name, sizeof name, "func_%08X", f.entry | (recipe.segment == 0x80000000u ? 0 : 0));
    o << "void " << name << "(CPUState* c) {\n  uint32_t pc = " << hex(f.entry) << ";\n  for (;;) switch (pc) {\n";
    const uint32_t n = uint32_t(f.words.size());
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t pc = f.entry + 4 * i;
        bool br = false;
        const std::string s = insn(pc, f.words[i], recipe, &br);
        o << "  case " << hex(pc) << ": " << (br ? step_text(f.words[i]) : "");
        if (!br) {
            o << s << "\n";
            continue;
        }
        bool slot_br = false;
        // The slot text carries its own cycle step, which thus runs after the branch's step, in
        // guest order.
        const std::string slot = i + 1 < n ? insn(pc + 4, f.words[i + 1], recipe, &slot_br) : "";
        if (slot_br) throw std::runtime_error("branch in a delay slot");
        const std::string kind = s.substr(0, s.find(':'));
        const std::string rest = s.substr(s.find(':') + 1);
        if (kind == "JR") {
            // The target is read before the slot runs, since the slot may change that register. A
            // return to r31 leaves c->pc at 0; another target is stored there for the caller to
            // continue from.
            o << "{ uint32_t t = " << rest << "; " << slot << " overlay_flush_cycles(); c->pc = 0; if (t != R(31)) c->pc = t; return; }\n";
        } else if (kind == "J") {
            o << slot << " pc = " << rest << "; continue;\n";
        } else if (kind == "JAL") {
            // The link is set before the slot, which may already read r31. A JAL at 0x80098000
            // links 0x80098008, and the function goes on at that case once call_guest returns.
            o << "R(31) = " << hex(pc + 8) << "; " << slot << " call_guest(c, " << rest << ", " << hex(pc + 8)
              << "); pc = " << hex(pc + 8) << "; continue;\n";
        } else {
            const size_t k = rest.rfind(':');
            // The condition is settled before the slot runs: in a loop that tests r8 and lowers it
            // in the delay slot, the old value decides.
            o << "{ int taken = " << rest.substr(0, k) << "; " << slot << " pc = taken ? " << rest.substr(k + 1)
              << " : " << hex(pc + 8) << "; continue; }\n";
        }
        // The slot therefore gets no case of its own, and a jump straight to its address goes to
        // the default.
        ++i;  // the delay slot was emitted with its branch
    }
    o << "  default: ((void (*)(CPUState*, uint32_t, uint32_t))cb[16])(c, 0, pc); return;\n  }\n}\n";
    return o.str();
}

uint32_t words_crc(const std::vector<uint32_t>& w) {
    return crc32_compute(w.data(), w.size() * 4);
}

}  // namespace

// ABI_TAG has to be defined ahead of the prelude that uses it. Errors from untranslatable words
// pass through to the caller, so a call can also serve as a trial run.
std::string module_c_source(const ModuleRecipe& recipe) {
    std::ostringstream o;
    o << "#define ABI_TAG " << recipe.abi << "u\n" << kPrelude;
    if (recipe.with_pair) o << "uint64_t overlay_pair_id(void) { return " << recipe.pair << "ull; }\n";
    for (const GuestFunction& f : recipe.functions) o << function_c(f, recipe);
    // Adds an exported function that returns at once and that module_manifest does not list; 0
    // means none.
    if (recipe.extra_export) {
        char name[32];
        std::snprintf(name, sizeof name, "func_%08X", recipe.extra_export);
        o << "void " << name << "(CPUState* c) { c->pc = 0; }\n";
    }
    return o.str();
}

std::string module_manifest(const ModuleRecipe& recipe) {
    std::ostringstream o;
    char line[128];
    std::snprintf(line, sizeof line, "S %08X\n", recipe.segment);
    o << line;
    if (recipe.with_pair) {
        std::snprintf(line, sizeof line, "P %llX\n", (unsigned long long)recipe.pair);
        o << line;
    }
    // The F line has the function's address in the recipe's segment and its checksum, the R line
    // the range that checksum covers, with the length in hex bytes. Four words at 0x80098000 give
    // "R 80098000 10".
    for (const GuestFunction& f : recipe.functions) {
        std::snprintf(line, sizeof line, "F %08X %08X\nR %08X %X\n", (f.entry & 0x1FFFFFFFu) | recipe.segment, words_crc(f.words),
                      0x80000000u | (f.entry & 0x1FFFFFFFu), uint32_t(f.words.size() * 4));
        o << line;
    }
    return o.str();
}

// Returns an empty string on success and otherwise a message. The C source is written beside the
// module and removed again on both the failed-start and the finished path.
std::string module_compile(const ModuleRecipe& recipe, const std::filesystem::path& so_path, const std::string& compiler,
                           bool own_group) {
    std::filesystem::create_directories(so_path.parent_path());
    const std::filesystem::path c_path = so_path.string() + ".c";
    // The temporary stream closes at the end of this statement, so the source is complete on disk
    // before the compiler starts.
    std::ofstream(c_path) << module_c_source(recipe);
    psx::ChildSpawn job;
    job.argv = {compiler, "-shared", "-fPIC", "-O1", "-w", "-o", so_path.string(), c_path.string()};
    job.capture_output = true;
    job.own_group = own_group;
    std::string out;
    psx::ChildProcess child;
    if (!psx::child_spawn(job, &child)) {
        std::filesystem::remove(c_path);
        return "cannot start " + compiler;
    }
    // Output is drained before the wait; a compiler blocked on a full pipe would otherwise never
    // exit.
    psx::child_read_lines(child, [&](const std::string& l) { out += l + "\n"; });
    const int rc = psx::child_wait(child);
    std::filesystem::remove(c_path);
    // A failure without output still needs some text, because an empty result means success.
    if (rc != 0) return out.empty() ? compiler + " failed" : out;
    return "";
}

std::string module_build(const ModuleRecipe& recipe, const std::filesystem::path& so_path) {
    const std::string err = module_compile(recipe, so_path, "cc");
    if (!err.empty()) return err;
    std::string ranges = so_path.string();
    // Cuts the last three characters, so the path must end in ".so": "a.so" becomes "a.ranges".
    ranges.replace(ranges.size() - 3, 3, ".ranges");
    std::ofstream(ranges) << module_manifest(recipe);
    return "";
}

// Only composes the path and creates nothing. The hash is padded to eight lowercase digits: 0x1A2B
// appears as "gc00001a2b".
std::filesystem::path module_tier_dir(const std::filesystem::path& root, const std::string& game, const char* tier, uint32_t config_hash) {
    char tail[64];
    std::snprintf(tail, sizeof tail, "cg19_976cef21_gc%08x_f0", config_hash);
    return root / game / tier / "linux-x64" / tail;
}

}  // namespace psx_test
