// Post-effect chains as text: the built-in shaders and presets, the "pfx 1" parser and the shader
// loaders (built-in only, or files beside the chain). gl_post.cpp renders the parsed chains.
#include "render_gl/gl_post.h"

#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cop/gte.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_present_internal.h"
#include "platform/regular_file.h"

namespace fs = std::filesystem;

namespace {

// ---- built-in shaders ----

const char* const kFxaa = R"(float pfx_l(vec2 p) { return dot(texture(u_tex, p).rgb, vec3(0.299, 0.587, 0.114)); }
void main() {
    vec2 uv = v_uv, px = u_rcp;
    vec3 cm = texture(u_tex, uv).rgb;
    float M = dot(cm, vec3(0.299, 0.587, 0.114));
    float N = pfx_l(uv + vec2(0.0, px.y)), S = pfx_l(uv - vec2(0.0, px.y));
    float E = pfx_l(uv + vec2(px.x, 0.0)), W = pfx_l(uv - vec2(px.x, 0.0));
    float mx = max(M, max(max(N, S), max(E, W))), mn = min(M, min(min(N, S), min(E, W)));
    float range = mx - mn;
    float thr = u_quality > 0.5 ? 0.0417 : 0.0625;
    if (range < max(thr, 0.125 * mx)) { o = vec4(cm, 1.0); return; }
    float NW = pfx_l(uv + vec2(-px.x, px.y)), NE = pfx_l(uv + px);
    float SW = pfx_l(uv - px), SE = pfx_l(uv + vec2(px.x, -px.y));
    float eH = abs(NW + NE - 2.0 * N) + 2.0 * abs(W + E - 2.0 * M) + abs(SW + SE - 2.0 * S);
    float eV = abs(NW + SW - 2.0 * W) + 2.0 * abs(N + S - 2.0 * M) + abs(NE + SE - 2.0 * E);
    bool horz = eH >= eV;
    float l1 = horz ? S : W, l2 = horz ? N : E;
    float g1 = l1 - M, g2 = l2 - M;
    bool neg = abs(g1) >= abs(g2);
    float grad = 0.25 * max(abs(g1), abs(g2));
    float st = horz ? px.y : px.x;
    float local;
    if (neg) { st = -st; local = 0.5 * (l1 + M); } else local = 0.5 * (l2 + M);
    vec2 cur = uv;
    if (horz) cur.y += 0.5 * st; else cur.x += 0.5 * st;
    vec2 off = horz ? vec2(px.x, 0.0) : vec2(0.0, px.y);
    vec2 u1 = cur - off, u2 = cur + off;
    float d1 = pfx_l(u1) - local, d2 = pfx_l(u2) - local;
    bool r1 = abs(d1) >= grad, r2 = abs(d2) >= grad;
    int steps = u_quality > 0.5 ? 11 : 7;
    for (int i = 0; i < steps && !(r1 && r2); i++) {
        float q = i < 2 ? 1.0 : (i < 5 ? 1.5 : (i < 8 ? 2.0 : 4.0));
        if (!r1) { u1 -= off * q; d1 = pfx_l(u1) - local; r1 = abs(d1) >= grad; }
        if (!r2) { u2 += off * q; d2 = pfx_l(u2) - local; r2 = abs(d2) >= grad; }
    }
    float a = horz ? uv.x - u1.x : uv.y - u1.y, b = horz ? u2.x - uv.x : u2.y - uv.y;
    bool near1 = a < b;
    float edge = 0.5 - min(a, b) / (a + b);
    bool smaller = M - local < 0.0;
    float fe = (((near1 ? d1 : d2) < 0.0) != smaller) ? edge : 0.0;
    float sub = clamp(abs((2.0 * (N + S + E + W) + NE + NW + SE + SW) / 12.0 - M) / range, 0.0, 1.0);
    sub = (3.0 - 2.0 * sub) * sub * sub;
    sub = 0.75 * sub * sub;
    float f = max(fe, sub);
    vec2 fu = uv;
    if (horz) fu.y += f * st; else fu.x += f * st;
    o = vec4(texture(u_tex, fu).rgb, 1.0);
}
)";

const char* const kBloomBright = R"(void main() {
    vec2 d = 0.25 / u_size;
    float m = 0.25 * (texture(u_mask, v_uv + vec2(d.x, d.y)).r + texture(u_mask, v_uv + vec2(-d.x, d.y)).r +
                      texture(u_mask, v_uv + vec2(d.x, -d.y)).r + texture(u_mask, v_uv - d).r);
    vec3 c = texture(u_tex, v_uv).rgb * m;
    float l = max(c.r, max(c.g, c.b));
    const float k = 0.15;
    float s = clamp(l - u_thr + k, 0.0, 2.0 * k);
    s = s * s / (4.0 * k + 1e-5);
    float w = max(s, l - u_thr) / max(l, 1e-4);
    o = vec4(c * w, 1.0);
}
)";

// One direction of a separable blur: a horizontal and a vertical pass together make the full one.
// The offsets fall between texels on purpose, so with linear filtering five fetches weigh nine
// texels; nearest filtering would break the weights. They sum to 1 (0.2270 + 2 * 0.3162 + 2 *
// 0.0703), so brightness is kept. u_dir also scales the offsets: a value of 2 reaches twice as far
// with the same fetches.
const char* const kBlur = R"(void main() {
    vec2 d = u_dir * u_rcp;
    vec3 c = texture(u_tex, v_uv).rgb * 0.2270270;
    c += (texture(u_tex, v_uv + 1.3846154 * d).rgb + texture(u_tex, v_uv - 1.3846154 * d).rgb) * 0.3162162;
    c += (texture(u_tex, v_uv + 3.2307692 * d).rgb + texture(u_tex, v_uv - 3.2307692 * d).rgb) * 0.0702703;
    o = vec4(c, 1.0);
}
)";

// u_org shifts the window position of the fragment to the mask's own texel. Discarding outside the
// mask leaves those picture pixels untouched by the blend.
const char* const kBloomComposite = R"(void main() {
    if (texelFetch(u_mask, ivec2(gl_FragCoord.xy) - u_org, 0).r < 0.5) discard;
    o = vec4(clamp(texture(u_bloom, v_uv).rgb * u_strength, 0.0, 1.0), 0.0);
}
)";

// A name as written after "builtin:" and the fragment body it stands for.
struct Builtin {
    const char* name;
    const char* text;
};
const Builtin kBuiltins[] = {
    {"fxaa", kFxaa}, {"bloom_bright", kBloomBright}, {"blur", kBlur}, {"bloom_composite", kBloomComposite}};

// Both FXAA presets run the same body and differ only in u_quality, which the shader compares with
// 0.5: 0 takes the 0.0625 contrast floor and up to 7 search steps, 1 takes 0.0417 and up to 11.
const char* const kPresetFxaa = "pfx 1\npass fxaa\nshader builtin:fxaa\ninput u_tex source\nuniform u_quality 0\n";
const char* const kPresetFxaaHq = "pfx 1\npass fxaa\nshader builtin:fxaa\ninput u_tex source\nuniform u_quality 1\n";
// The order of the passes matters, because "previous" means the pass just above. Three horizontal
// and vertical blur pairs with strides 1, 2 and 3 widen the glow at quarter size. u_thr and
// u_strength are starting values that pfx_chain_set_uniform can replace by name.
const char* const kPresetBloom = R"(pfx 1
# The glow comes only from 3D and additive primitives (the mask). Generated frames reuse the real
# frame's bright and blur passes and run only the masked composite over their own picture; no pass
# copies the full-size image: the bright pass reads it already reduced and the composite blends.
pass bright
shader builtin:bloom_bright
input u_tex source_down
input u_mask mask
scale 0.25
format rgba16f
generated reuse
uniform u_thr 0.55
pass h1
shader builtin:blur
input u_tex previous
scale 0.25
format rgba16f
generated reuse
uniform u_dir 1 0
pass v1
shader builtin:blur
input u_tex previous
scale 0.25
format rgba16f
generated reuse
uniform u_dir 0 1
pass h2
shader builtin:blur
input u_tex previous
scale 0.25
format rgba16f
generated reuse
uniform u_dir 2 0
pass v2
shader builtin:blur
input u_tex previous
scale 0.25
format rgba16f
generated reuse
uniform u_dir 0 2
pass h3
shader builtin:blur
input u_tex previous
scale 0.25
format rgba16f
generated reuse
uniform u_dir 3 0
pass v3
shader builtin:blur
input u_tex previous
scale 0.25
format rgba16f
generated reuse
uniform u_dir 0 3
pass composite
shader builtin:bloom_composite
input u_bloom previous
input u_mask mask
blend screen
uniform u_strength 1.0
)";

// ---- parser ----

void cut(char* dst, size_t cap, const std::string& tok) { snprintf(dst, cap, "%s", tok.substr(0, cap - 1).c_str()); }

// Reads the words of a single line; p moves forward with each token. A '#' or '\r' ends a token
// but is not consumed, so every later call on that line returns "" too: this is how comments and
// CRLF endings are ignored.
struct Lexer {
    const char* p;
    const char* end;
    // Next token of the current line, cut to max characters; "" at the line's end.
    std::string token(size_t max) {
        while (p < end && (*p == ' ' || *p == '\t')) p++;
        const char* b = p;
        while (p < end && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != '#') p++;
        // The whole word has been consumed even when only max characters are returned, so the tail
        // of an overlong word does not turn up as the next token.
        return std::string(b, std::min<size_t>(p - b, max));
    }
};

// Accepts a token only when strtof uses all of it: "1.5" passes, "1.5x" fails and leaves *out
// alone.
bool parse_float_whole(const std::string& t, float* out) {
    // For an empty string strtof stops at once on the terminator, which the test below would take
    // for a complete number 0.
    if (t.empty()) return false;
    char* e = nullptr;
    const float v = strtof(t.c_str(), &e);
    if (!e || *e) return false;
    *out = v;
    return true;
}

}  // namespace

// Has the PfxLoader signature so the parser can use it in place of pfx_file_loader; the base
// folder plays no part. On failure *text is not written.
bool pfx_builtin_only(const char* ref, const char*, std::string* text, std::string* error) {
    // The prefix is 8 characters long, so ref + 8 is the bare table name: "builtin:blur" looks up
    // "blur".
    if (strncmp(ref, "builtin:", 8) != 0) {
        *error = std::string("built-in presets take built-in shaders only: '") + ref + "'";
        return false;
    }
    for (const Builtin& b : kBuiltins)
        if (strcmp(ref + 8, b.name) == 0) {
            *text = b.text;
            return true;
        }
    *error = std::string("unknown built-in shader '") + (ref + 8) + "'";
    return false;
}

namespace {

// Chain files and their shaders are named from outside: a FIFO there must not hang the start.
bool read_file(const std::string& path, std::string* text, std::string* error) {
    std::string why;
    // Files over 1 MiB (1 << 20 bytes) are refused.
    if (psx_read_regular_file(path.c_str(), *text, &why, 1 << 20)) return true;
    // The branches match the reason text given by psx_read_regular_file. If its wording changes,
    // the load still fails but the message falls through to the general form.
    if (why == "does not exist") *error = "cannot open '" + path + "'";
    else if (why.rfind("is larger", 0) == 0) *error = "'" + path + "' too large";
    else *error = "'" + path + "' " + why;
    return false;
}

}  // namespace

// A chain file may name only files inside its own folder: no absolute names, no "..", and the
// resolved file (links followed) must still lie under the folder's resolved path.
bool pfx_file_loader(const char* ref, const char* base, std::string* text, std::string* error) {
    // Built-in names are taken before the path rules, so a chain file may mix them with its own
    // shaders.
    if (strncmp(ref, "builtin:", 8) == 0) return pfx_builtin_only(ref, base, text, error);
    const fs::path r(ref);
    bool up = false;
    // Compares whole path components: "a/../b" is refused, while a file called "a..b" is allowed.
    for (const fs::path& part : r)
        if (part == "..") up = true;
    // The root name test catches Windows drive-relative names such as "C:x", which are not
    // absolute. On POSIX systems a backslash is an ordinary character, so the component loop would
    // not split "..\x"; refusing it keeps the rule the same on every platform.
    if (r.is_absolute() || r.has_root_name() || up || strchr(ref, '\\')) {
        *error = std::string("shader '") + ref + "' must be a file inside the chain's folder";
        return false;
    }
    // An empty base comes from a chain path without a folder part and means the current directory.
    const fs::path folder = base && base[0] ? fs::path(base) : fs::path(".");
    std::error_code ec;
    const fs::path root = fs::canonical(folder, ec);
    if (ec) {
        *error = "cannot open '" + folder.string() + "'";
        return false;
    }
    // canonical follows links and needs an existing file, so a missing shader is reported here.
    // The error_code form returns the failure instead of throwing.
    const fs::path target = fs::canonical(folder / r, ec);
    if (ec) {
        *error = "cannot open '" + (folder / r).string() + "'";
        return false;
    }
    // Compared by components, not as a string prefix: with root /a/fx, the target /a/fx/sub/x
    // gives sub/x, while /a/fx2/x gives ../fx2/x and is refused. An empty result means the two
    // paths have no relative form.
    const auto rel = target.lexically_relative(root);
    if (rel.empty() || *rel.begin() == "..") {
        *error = std::string("shader '") + ref + "' leads outside the chain's folder";
        return false;
    }
    return read_file(target.string(), text, error);
}

// Goes through the text once, each directive filling the most recent pass, and then makes the
// checks that need the whole chain. A null text counts as empty, and *error is written only on
// failure.
int pfx_chain_parse(const char* text, const char* name, PfxLoader loader, const char* base, PostFxChain* chain,
                    std::string* error) {
    *chain = PostFxChain{};
    cut(chain->name, sizeof chain->name, name ? name : "");
    if (!loader) loader = pfx_builtin_only;
    int line = 0;
    bool seen = false;
    // Every failure leaves through here: line is captured by reference, so the message carries the
    // line being read, and the reset keeps a half-filled chain from reaching the caller.
    auto fail = [&](const std::string& msg, bool numbered) {
        *error = numbered ? "line " + std::to_string(line) + ": " + msg.substr(0, 199) : msg;
        *chain = PostFxChain{};
        return 0;
    };
    const char* p = text ? text : "";
    const char* end = p + strlen(p);
    while (p < end) {
        const char* eol = (const char*)memchr(p, '\n', end - p);
        if (!eol) eol = end;
        line++;
        Lexer lx{p, eol};
        // Moved on before the line is examined, so each continue below goes to the next line. A
        // last line without a newline ends at end.
        p = eol < end ? eol + 1 : end;
        const std::string dir = lx.token(31);
        if (dir.empty()) continue;
        // Blank and comment lines may stand before the header, but the first word found must be
        // "pfx" followed by 1.
        if (!seen) {
            if (dir != "pfx" || lx.token(15) != "1") return fail("expected 'pfx 1' first", true);
            seen = true;
            continue;
        }
        // Null until the first pass line. The passes live in a fixed array inside the chain, so
        // the pointer stays valid while the line is handled.
        PostFxPass* cur = chain->pass_count ? &chain->passes[chain->pass_count - 1] : nullptr;
        // Lets a misspelt word be told apart from a known one outside a pass. A new directive
        // needs both an entry here and a branch below: the final else treats any listed word
        // without its own branch as uniform.
        static const char* const kPassWords[] = {"shader", "input", "scale", "format", "filter",
                                                 "blend",  "generated", "uniform"};
        bool in_pass = false;
        for (const char* w : kPassWords) in_pass |= dir == w;
        if (dir == "pass") {
            if (chain->pass_count >= PFX_MAX_PASSES)
                return fail("more than " + std::to_string(PFX_MAX_PASSES) + " passes", true);
            const std::string n = lx.token(31);
            if (n.empty()) return fail("pass needs a name", true);
            // Inputs refer to passes by name, so names must be unique. They are compared after the
            // cut to 31 characters.
            for (int i = 0; i < chain->pass_count; i++)
                if (n == chain->passes[i].name) return fail("duplicate pass '" + n + "'", true);
            PostFxPass& np = chain->passes[chain->pass_count++];
            np = PostFxPass{};
            cut(np.name, sizeof np.name, n);
        } else if (!in_pass) {
            return fail("unknown directive '" + dir + "'", true);
        } else if (!cur) {
            return fail("'" + dir + "' outside a pass", true);
        } else if (dir == "shader") {
            const std::string ref = lx.token(511);
            if (ref.empty()) return fail("shader needs an argument", true);
            std::string body, err;
            if (!loader(ref.c_str(), base, &body, &err)) return fail(err, true);
            // A second shader line in the same pass replaces the first. An empty body is not
            // refused here but by the check after the loop.
            cur->shader = body;
        } else if (dir == "input") {
            // The declarators are evaluated left to right, so the sampler is read before the
            // source.
            const std::string sampler = lx.token(31), src = lx.token(31);
            if (sampler.empty() || src.empty()) return fail("input <sampler> <source>", true);
            if (cur->input_count >= PFX_MAX_INPUTS)
                return fail("more than " + std::to_string(PFX_MAX_INPUTS) + " inputs", true);
            // The index of the pass being filled. Only passes below it are searched, so a pass can
            // read neither itself nor a later one.
            const int idx = chain->pass_count - 1;
            int code;
            // The keywords are tested before pass names, so a pass called "mask" cannot be read by
            // that name, only as "previous". Reading the mask or depth also sets a flag on the
            // whole chain.
            if (src == "source") code = PFX_SRC_SOURCE;
            else if (src == "source_down") code = PFX_SRC_SOURCE_DOWN;
            else if (src == "mask") code = PFX_SRC_MASK, chain->reads_mask = 1;
            else if (src == "depth") code = PFX_SRC_DEPTH, chain->reads_depth = 1;
            else if (src == "history") code = PFX_SRC_HISTORY;
            else if (src == "previous") {
                if (idx == 0) return fail("the first pass has no previous", true);
                code = idx - 1;
            } else {
                // Marks "not found": it lies outside both the PFX_SRC_ values (-5..-1) and the
                // pass indices.
                code = -100;
                for (int i = 0; i < idx; i++)
                    if (src == chain->passes[i].name) code = i;
                if (code == -100)
                    return fail("unknown input '" + src +
                                    "' (source, mask, depth, history, previous or an earlier pass)",
                                true);
            }
            PostFxPass::Input& in = cur->inputs[cur->input_count++];
            cut(in.sampler, sizeof in.sampler, sampler);
            in.source = code;
        } else if (dir == "scale") {
            const std::string t = lx.token(31);
            const float v = t.empty() ? 0.0f : strtof(t.c_str(), nullptr);
            // The test is written negated so that NaN, for which both comparisons are false, is
            // refused too. A missing or non-numeric argument arrives as 0 and fails as well.
            if (!(v > 0.0f && v <= 4.0f)) return fail("scale must be in (0, 4]", true);
            cur->scale = v;
        } else if (dir == "format") {
            const std::string t = lx.token(15);
            if (t != "rgba8" && t != "rgba16f") return fail("format must be rgba8 or rgba16f", true);
            // The comparison's 0 or 1 is the stored code, as with filter, blend and generated
            // below.
            cur->format = t == "rgba16f";
        } else if (dir == "filter") {
            const std::string t = lx.token(15);
            if (t != "linear" && t != "nearest") return fail("filter must be linear or nearest", true);
            cur->filter = t == "nearest";
        } else if (dir == "blend") {
            const std::string t = lx.token(15);
            if (t != "replace" && t != "screen") return fail("blend must be replace or screen", true);
            cur->blend = t == "screen";
        } else if (dir == "generated") {
            const std::string t = lx.token(15);
            if (t != "reuse" && t != "run") return fail("generated must be reuse or run", true);
            cur->generated = t == "reuse";
        } else {  // uniform
            if (cur->uniform_count >= PFX_MAX_UNIFORMS)
                return fail("more than " + std::to_string(PFX_MAX_UNIFORMS) + " uniforms", true);
            const std::string n = lx.token(31);
            if (n.empty()) return fail("uniform needs a name", true);
            PostFxPass::Uniform u{};
            cut(u.name, sizeof u.name, n);
            // Reads to the end of the line. Numbers after the fourth must still parse but are not
            // stored.
            for (;;) {
                const std::string t = lx.token(31);
                if (t.empty()) break;
                float v = 0;
                if (!parse_float_whole(t, &v)) return fail("bad number '" + t + "'", true);
                if (u.count < 4) u.values[u.count++] = v;
            }
            if (u.count < 1) return fail("uniform '" + n + "' needs 1..4 values", true);
            // Copied in only when complete, so uniform_count covers finished entries only.
            cur->uniforms[cur->uniform_count++] = u;
        }
    }
    // Reached with only blank or comment lines; line is then the number of lines read, 0 for an
    // empty text.
    if (!seen) return fail("empty preset", true);
    if (!chain->pass_count) return fail("no passes", true);
    for (int i = 0; i < chain->pass_count; i++)
        if (chain->passes[i].shader.empty())
            return fail(std::string("pass '") + chain->passes[i].name + "' has no shader", false);
    // Known only once all passes are read. Its settings are overridden without an error: a last
    // pass written with scale 0.5 and generated reuse ends up with scale 1 and run.
    PostFxPass& last = chain->passes[chain->pass_count - 1];
    last.scale = 1.0f;
    last.generated = 0;
    for (int i = 0; i + 1 < chain->pass_count; i++)
        if (chain->passes[i].blend)
            return fail(std::string("pass '") + chain->passes[i].name + "': only the last pass may blend", false);
    return 1;
}

// path must not be null. The chain is cleared first because a failed read returns before the
// parser would do it.
int pfx_chain_load_file(const char* path, PostFxChain* chain, std::string* error) {
    *chain = PostFxChain{};
    std::string text;
    if (!read_file(path, &text, error)) return 0;
    const std::string p(path);
    // Either separator counts: "fx/glow.pfx" gives the base "fx", and a bare "glow.pfx" gives "",
    // which pfx_file_loader takes as the current directory.
    const size_t cut_at = p.find_last_of("/\\");
    const std::string base = cut_at == std::string::npos ? std::string() : p.substr(0, cut_at);
    return pfx_chain_parse(text.c_str(), path, pfx_file_loader, base.c_str(), chain, error);
}

// The preset's name also becomes the chain's name. A null or unknown preset leaves the chain
// without passes, as a parse failure does.
int pfx_chain_builtin(const char* preset, PostFxChain* chain, std::string* error) {
    const char* text = nullptr;
    if (preset && strcmp(preset, "bloom") == 0) text = kPresetBloom;
    else if (preset && strcmp(preset, "fxaa") == 0) text = kPresetFxaa;
    else if (preset && strcmp(preset, "fxaa_hq") == 0) text = kPresetFxaaHq;
    if (!text) {
        *chain = PostFxChain{};
        *error = std::string("unknown preset '") + (preset ? preset : "") + "'";
        return 0;
    }
    return pfx_chain_parse(text, preset, pfx_builtin_only, "", chain, error);
}

// Sets the uniform in every pass that has it and returns how many were changed, 0 when none
// matched: "u_dir" in the bloom preset changes all six blur passes. Stored names are cut to 31
// characters, so a longer name never matches.
int pfx_chain_set_uniform(PostFxChain* chain, const char* name, int count, const float* values) {
    int n = 0;
    for (int i = 0; i < chain->pass_count; i++)
        for (int j = 0; j < chain->passes[i].uniform_count; j++) {
            PostFxPass::Uniform& u = chain->passes[i].uniforms[j];
            if (strcmp(u.name, name) != 0) continue;
            // The number of components is replaced along with the values. values must hold as many
            // floats as count says, up to the 4 that are read.
            u.count = std::min(count, 4);
            for (int k = 0; k < u.count; k++) u.values[k] = values[k];
            n++;
        }
    return n;
}
