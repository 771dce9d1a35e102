// The "pfx 1" chain parser, its file loader's folder rule and the presets, plus the window fit:
// none of it needs a GL context.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "render_gl/gl_post.h"
#include "render_gl/gl_present.h"

namespace fs = std::filesystem;

namespace {

// Feeds short texts, small files and single numbers to the post-effect chain parser, the fit
// arithmetic and the stored settings, and compares the results with tables worked out by hand.
// Parser tests pass text straight in, while the PfxFiles fixture writes a chain file and its
// shaders to a temporary folder and goes through the file loader. Both routes answer 1 or 0 and
// give the reason as text, which is mostly compared whole, so rewording a message means changing
// the table too. The settings tests write to state that outlives each call, so their order counts.
struct Bad {
    const char* what;
    const char* text;
    const char* error;
};

const Bad kBad[] = {
    {"pass first", "pass a\nshader builtin:fxaa\n", "line 1: expected 'pfx 1' first"},
    {"version 2", "pfx 2\n", "line 1: expected 'pfx 1' first"},
    {"comment and blank lines count", "# c\n\npass a\n", "line 3: expected 'pfx 1' first"},
    {"empty text", "", "line 0: empty preset"},
    {"no passes", "pfx 1\n", "line 1: no passes"},
    {"scale 0", "pfx 1\npass a\nscale 0\n", "line 3: scale must be in (0, 4]"},
    {"scale 4.5", "pfx 1\npass a\nscale 4.5\n", "line 3: scale must be in (0, 4]"},
    {"stray letter in a number", "pfx 1\npass a\nuniform u 1x\n", "line 3: bad number '1x'"},
    {"uniform without values", "pfx 1\npass a\nuniform u\n", "line 3: uniform 'u' needs 1..4 values"},
    {"previous in the first pass", "pfx 1\npass a\ninput t previous\n", "line 3: the first pass has no previous"},
    {"input naming its own pass", "pfx 1\npass a\ninput t a\n",
     "line 3: unknown input 'a' (source, mask, depth, history, previous or an earlier pass)"},
    {"fifth input", "pfx 1\npass a\ninput a source\ninput b source\ninput c source\ninput d source\ninput e source\n",
     "line 7: more than 4 inputs"},
    {"directive before a pass", "pfx 1\nscale 1\n", "line 2: 'scale' outside a pass"},
    {"second pfx line", "pfx 1\npfx 1\n", "line 2: unknown directive 'pfx'"},
    {"duplicate pass", "pfx 1\npass a\npass a\n", "line 3: duplicate pass 'a'"},
    {"pass without shader", "pfx 1\npass a\n", "pass 'a' has no shader"},
    {"middle pass blends", "pfx 1\npass a\nshader builtin:blur\nblend screen\npass b\nshader builtin:blur\n",
     "pass 'a': only the last pass may blend"},
    {"file reference in a preset", "pfx 1\npass a\nshader x.glsl\n",
     "line 3: built-in presets take built-in shaders only: 'x.glsl'"},
    {"unknown built-in", "pfx 1\npass a\nshader builtin:nope\n", "line 3: unknown built-in shader 'nope'"},
};

TEST(PfxChain, MalformedTextIsRefusedWithItsLine) {
    for (const Bad& c : kBad) {
        PostFxChain chain;
        std::string err;
        // Called with these arguments the parser holds the text to the rules for built-in presets,
        // which is why the x.glsl case is refused for its kind and not for a missing file.
        EXPECT_EQ(pfx_chain_parse(c.text, "t", nullptr, "", &chain, &err), 0) << c.what;
        EXPECT_EQ(err, c.error) << c.what;
        // A refused text must not leave half a chain behind: the duplicate pass case has already
        // read one good pass when it fails, and the count must still be 0.
        EXPECT_EQ(chain.pass_count, 0) << c.what;
    }
}

TEST(PfxChain, LimitsAndDefaults) {
    PostFxChain chain;
    std::string err;
    ASSERT_EQ(pfx_chain_parse("pfx 1\npass a\nshader builtin:fxaa\n", "t", nullptr, "", &chain, &err), 1) << err;
    // A reference into chain, which the parses below reuse, so its checks have to come before
    // them.
    const PostFxPass& p = chain.passes[0];
    EXPECT_EQ(p.scale, 1.0f);
    // One sum covers six defaults: as none of them is negative, it is 0 only when each of them is.
    EXPECT_EQ(p.format + p.filter + p.generated + p.blend + p.input_count + p.uniform_count, 0);

    std::string text = "pfx 1\r\n";
    for (int i = 0; i < 17; i++) text += "pass p" + std::to_string(i) + "\r\nshader builtin:blur\r\n";
    EXPECT_EQ(pfx_chain_parse(text.c_str(), "t", nullptr, "", &chain, &err), 0);
    EXPECT_EQ(err, "line 34: more than 16 passes");

    text = "pfx 1\npass a\nshader builtin:blur\n";
    for (int i = 0; i < 9; i++) text += "uniform u" + std::to_string(i) + " 1\n";
    EXPECT_EQ(pfx_chain_parse(text.c_str(), "t", nullptr, "", &chain, &err), 0);
    EXPECT_EQ(err, "line 12: more than 8 uniforms");

    // Five numbers keep four; the last pass is forced to scale 1 and to run on every frame;
    // carriage returns and stray letters after a scale are accepted.
    ASSERT_EQ(pfx_chain_parse("pfx 1\r\npass a\r\nshader builtin:blur\r\nscale 0.5zz\r\n"
                              "pass b\r\nshader builtin:blur\r\ninput t a\r\nscale 0.5\r\ngenerated reuse\r\n"
                              "uniform u 1 2 3 4 5\r\n",
                              "t", nullptr, "", &chain, &err),
              1)
        << err;
    // Scale reads the leading number and drops the zz, unlike a uniform, where 1x is refused as a
    // bad number.
    EXPECT_EQ(chain.passes[0].scale, 0.5f);
    EXPECT_EQ(chain.passes[1].scale, 1.0f);
    EXPECT_EQ(chain.passes[1].generated, 0);
    // The input names pass a, and is stored as that pass's index, 0.
    EXPECT_EQ(chain.passes[1].inputs[0].source, 0);
    EXPECT_EQ(chain.passes[1].uniforms[0].count, 4);
    EXPECT_EQ(chain.passes[1].uniforms[0].values[3], 4.0f);
}

TEST(PfxChain, PresetsParse) {
    const struct {
        const char* name;
        int passes, mask;
    } kPresets[] = {{"bloom", 8, 1}, {"fxaa", 1, 0}, {"fxaa_hq", 1, 0}};
    for (const auto& p : kPresets) {
        PostFxChain chain;
        std::string err;
        // Stops the test on failure, since the counts below mean nothing for a chain that did not
        // parse.
        ASSERT_EQ(pfx_chain_builtin(p.name, &chain, &err), 1) << p.name << ": " << err;
        EXPECT_EQ(chain.pass_count, p.passes) << p.name;
        EXPECT_EQ(chain.reads_mask, p.mask) << p.name;
    }
    PostFxChain chain;
    std::string err;
    EXPECT_EQ(pfx_chain_builtin("sepia", &chain, &err), 0);
    EXPECT_EQ(err, "unknown preset 'sepia'");
}

// Gives each test its own tree: a chain folder with a shader in a subfolder, a real shader beside
// that folder, and a link inside it that points to the one outside.
class PfxFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side out of each other's folders.
        root = fs::temp_directory_path() / ("pfx_files_" + std::to_string(getpid()));
        fs::create_directories(root / "chain" / "sub");
        write(root / "outside.glsl", "void main() { o = vec4(1.0); }\n");
        write(root / "chain" / "sub" / "in.glsl", "void main() { o = vec4(0.5); }\n");
        // Throws if the link is already there, so the tree has to be removed after each test
        // before the next one builds it again.
        fs::create_symlink(root / "outside.glsl", root / "chain" / "link.glsl");
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code form reports a failed removal through ec instead of throwing out of the
        // teardown.
        fs::remove_all(root, ec);
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // loader opens the file.
    static void write(const fs::path& p, const std::string& t) { std::ofstream(p, std::ios::binary) << t; }
    // The error of a one-pass chain file naming `ref` ("" when it loads).
    std::string load(const std::string& ref) {
        write(root / "chain" / "c.pfx", "pfx 1\npass a\nshader " + ref + "\n");
        PostFxChain chain;
        std::string err;
        return pfx_chain_load_file((root / "chain" / "c.pfx").c_str(), &chain, &err) ? "" : err;
    }
    fs::path root;
};

TEST_F(PfxFiles, ShadersComeOnlyFromTheChainsFolder) {
    EXPECT_EQ(load("sub/in.glsl"), "");
    EXPECT_EQ(load("builtin:blur"), "");
    // The file exists and can be read, so only the folder rule can refuse it.
    EXPECT_EQ(load("../outside.glsl"), "line 3: shader '../outside.glsl' must be a file inside the chain's folder");
    // Goes down into sub and up twice, ending beside the chain folder: starting with an inner
    // folder is not enough.
    EXPECT_EQ(load("sub/../../outside.glsl"),
              "line 3: shader 'sub/../../outside.glsl' must be a file inside the chain's folder");
    const std::string abs = (root / "outside.glsl").string();
    EXPECT_EQ(load(abs), "line 3: shader '" + abs + "' must be a file inside the chain's folder");
    // The name itself stays inside the folder and only following the link leads out, so this has
    // its own message.
    EXPECT_EQ(load("link.glsl"), "line 3: shader 'link.glsl' leads outside the chain's folder");
    EXPECT_NE(load("absent.glsl").find("cannot open"), std::string::npos);
}

// A missing shader and one over 1 MiB are named with the file the chain asked for.
TEST_F(PfxFiles, MissingAndOversizedShadersAreNamed) {
    const fs::path big = root / "chain" / "big.glsl";
    // 1048577 bytes, one more than the limit.
    write(big, std::string((1 << 20) + 1, ' '));
    EXPECT_EQ(load("big.glsl"), "line 3: '" + big.string() + "' too large");
    EXPECT_EQ(load("absent.glsl"), "line 3: cannot open '" + (root / "chain" / "absent.glsl").string() + "'");
}

// A chain file or a shader that is a FIFO (no writer) or a folder is refused at once and named:
// opened for reading in the ordinary way, a FIFO would hang the start.
TEST_F(PfxFiles, FifosAndFoldersAreRefusedWithoutWaiting) {
    ASSERT_EQ(::mkfifo((root / "chain" / "pipe.glsl").c_str(), 0600), 0);
    fs::create_directories(root / "chain" / "dir.glsl");
    EXPECT_EQ(load("pipe.glsl"), "line 3: '" + (root / "chain" / "pipe.glsl").string() +
                                     "' is a named pipe (FIFO), not a file");
    // The folder carries a shader's extension, so it is refused for what it is and not for its
    // name.
    EXPECT_EQ(load("dir.glsl"), "line 3: '" + (root / "chain" / "dir.glsl").string() + "' is a folder, not a file");
    ASSERT_EQ(::mkfifo((root / "chain" / "pipe.pfx").c_str(), 0600), 0);
    PostFxChain chain;
    std::string err;
    // Called directly because load() writes a regular chain file of its own. No line is named, as
    // the chain itself could not be read.
    EXPECT_EQ(pfx_chain_load_file((root / "chain" / "pipe.pfx").c_str(), &chain, &err), 0);
    EXPECT_EQ(err, "'" + (root / "chain" / "pipe.pfx").string() + "' is a named pipe (FIFO), not a file");
}

TEST(PresentFit, LetterboxAndPillarbox) {
    // At 1280x720 a 4:3 picture is 720 * 4 / 3 = 960 wide, leaving (1280 - 960) / 2 = 160 on each
    // side. At 641x480 it would be 640 wide, and the odd column is filled instead of left as a
    // bar. An aspect with a zero or negative term fills the window.
    const struct {
        int W, H, a, b;
        GlFitRect want;
    } kCases[] = {
        {1280, 720, 4, 3, {160, 0, 960, 720}},
        {1024, 1024, 4, 3, {0, 128, 1024, 768}},
        {641, 480, 4, 3, {0, 0, 641, 480}},
        {1920, 1080, 16, 9, {0, 0, 1920, 1080}},
        {800, 600, 0, 0, {0, 0, 800, 600}},
        {800, 600, -1, 3, {0, 0, 800, 600}},
    };
    for (const auto& c : kCases) {
        const GlFitRect r = gl_present_fit(c.W, c.H, c.a, c.b);
        EXPECT_EQ(r.x, c.want.x) << c.W << "x" << c.H;
        EXPECT_EQ(r.y, c.want.y) << c.W << "x" << c.H;
        EXPECT_EQ(r.w, c.want.w) << c.W << "x" << c.H;
        EXPECT_EQ(r.h, c.want.h) << c.W << "x" << c.H;
    }
}

// A display aspect whose native-wide surface would pass the texture limit is lowered to the
// widest that fits, or to 4:3 when not even the 4:3 picture leaves room.
TEST(PresentFit, WideAspectWithinTheTextureLimit) {
    // The width wanted is width * (num / den) / (4 / 3), and the room is max_dim / scale: 320 at
    // 21:9 needs 560 columns, but 1600 / 3 leaves 533. The lowered aspect, 4 * 532 : 3 * 320 =
    // 2128:960, is reduced by 16 to 133:60.
    const struct {
        int max_dim, scale, width, num, den;
        int lowered, want_num, want_den;
    } kCases[] = {
        {16384, 4, 320, 16, 9, 0, 16, 9},  // 426 columns of 4096
        {1600, 4, 320, 16, 9, 1, 4, 3},    // 512 rows at 4x already pass the limit
        {1600, 3, 320, 16, 9, 0, 16, 9},   // 426 of 533
        {1600, 3, 320, 21, 9, 1, 133, 60}, // 560 of 533: 4 x 532 : 3 x 320
        {1600, 3, 320, 4, 3, 0, 4, 3},     // not wider than 4:3
        {0, 1, 320, 16, 9, 0, 16, 9},      // no limit known
    };
    for (const auto& c : kCases) {
        // Copies, because the call writes the lowered aspect back through the pointers; when
        // nothing is lowered they must keep their values.
        int num = c.num, den = c.den;
        EXPECT_EQ(gl_present_fit_wide_aspect(c.max_dim, c.scale, c.width, &num, &den), c.lowered)
            << c.max_dim << " at " << c.scale << "x, " << c.num << ":" << c.den;
        EXPECT_EQ(num, c.want_num) << c.max_dim << " at " << c.scale << "x, " << c.num << ":" << c.den;
        EXPECT_EQ(den, c.want_den) << c.max_dim << " at " << c.scale << "x, " << c.num << ":" << c.den;
    }
}

TEST(PostSettings, ClampedAsStored) {
    // The range is 0.5 to 3; a value very near 1 becomes exactly 1, and so does NaN.
    const struct {
        float in, want;
    } kGamma[] = {{0.998f, 1.0f}, {0.2f, 0.5f}, {4.0f, 3.0f}, {NAN, 1.0f}, {2.2f, 2.2f}};
    for (const auto& c : kGamma) {
        gl_renderer_set_post_gamma(c.in);
        EXPECT_EQ(gl_renderer_get_post_gamma(), c.want) << c.in;
    }
    // Back to neutral, since the setting outlives this test.
    gl_renderer_set_post_gamma(1.0f);
    // Keeps the bloom checks independent of the environment the tests were started in.
    unsetenv("PSX_BLOOM");
    gl_renderer_set_bloom(2.5f);
    EXPECT_EQ(gl_renderer_get_bloom(), 2.0f);
    gl_renderer_set_bloom(-1.0f);
    EXPECT_EQ(gl_renderer_get_bloom(), 0.0f);
    // An unknown mode becomes 0 instead of being clamped to the nearest one.
    gl_renderer_set_post_aa(3);
    EXPECT_EQ(gl_renderer_post_aa(), 0);
    // The diagnostics entry stores only values in range; out-of-range ones leave what was there.
    const struct {
        // The rows depend on their order: the second and third are refused and must still show the
        // 1.5 and 0.7 stored by the first. A threshold of 0 is out of range while a strength of 0
        // is accepted, as the last row shows.
        float strength, threshold, want_strength, want_threshold;
    } kBloom[] = {{1.5f, 0.7f, 1.5f, 0.7f}, {2.5f, 0.0f, 1.5f, 0.7f}, {NAN, -1.0f, 1.5f, 0.7f}, {0.0f, 0.55f, 0.0f, 0.55f}};
    for (const auto& c : kBloom) {
        GlBloomDebug d{};
        gl_renderer_bloom_debug(c.strength, c.threshold, &d);
        EXPECT_EQ(d.strength, c.want_strength) << c.strength;
        EXPECT_EQ(d.threshold, c.want_threshold) << c.threshold;
        EXPECT_EQ(d.us_mean, 0.0) << "no context: nothing was timed";
    }
    // 32-character names and infinite values change nothing; a 17th name is ignored.
    psx_host_set_post_uniform(std::string(32, 'n').c_str(), 1, 2, 3, 4);
    psx_host_set_post_uniform("u_inf", INFINITY, 0, 0, 0);
    // The names run from u0 to u16 and sixteen are kept. The two refused names above must not have
    // taken a place, or u15 would be missing below.
    for (int i = 0; i < 17; i++) psx_host_set_post_uniform(("u" + std::to_string(i)).c_str(), (float)i, 0, 0, 0);
    char json[2048];
    ASSERT_GT(gl_renderer_post_shader_debug(json, sizeof json), 0);
    const std::string j = json;
    EXPECT_NE(j.find("\"u15\":[15,0,0,0]"), std::string::npos) << j;
    EXPECT_EQ(j.find("\"u16\""), std::string::npos) << j;
    EXPECT_EQ(j.find("u_inf"), std::string::npos) << j;
    // A buffer too short for the text gives 0, not the length of a cut text.
    EXPECT_EQ(gl_renderer_post_shader_debug(json, 8), 0);
}

}  // namespace
