// BIOS modules: identifying the image, the one-time build through a toolchain folder of the
// test's own (its "interpreter" is sh, its build script writes a small module and compiles it
// with cc), the progress lines, loading with the interface checks, and the cache.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "exec/psx_bios_module.h"
#include "tests/exec/bios_image_fixture.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

// Runs the BIOS module path with real compiles: an image is identified by size and CRC, looked up
// in the cache, built if allowed, then loaded and registered. module_c supplies the C source of a
// tiny module whose interface number and image CRC the caller picks, so that matching and
// mismatching modules can be made. The fixture lays out the image, the toolchain and the cache in
// one temporary folder, and psx_bios_module_acquire is then called on it. Progress lines are also
// checked alone, without a build.
std::string module_c(uint32_t abi, uint32_t crc) {
    char head[256];
    std::snprintf(head, sizeof head, "#define ABI %uu\n#define CRC 0x%08Xu\n", abi, crc);
    // The module is compiled without the project's headers, so these structs restate the interface
    // and have to keep the host's field order and types. Only the two defines vary; keeping them
    // in the formatted head spares the source below any printf escaping.
    return std::string(head) + R"(#include <stdint.h>
typedef struct { uint32_t lo, hi, rom, shell, ret, size, crc32, sum; const char* sha; const char* id; int32_t bundled; } Img;
typedef struct { const Img* image; void (*d)(void*, uint32_t); void (*dc)(void*, uint32_t, uint32_t);
                 const void* kb; uint32_t kbn; const void* kp; uint32_t kpn; int (*is_entry)(uint32_t); } Backend;
static const Img img = {0, 0, 0, 0, 0, 0x80000, CRC, 0, "", "RETAIL-TEST", 0};
static void d(void* c, uint32_t pc) { (void)c; (void)pc; }
static void dc(void* c, uint32_t t, uint32_t r) { (void)c; (void)t; (void)r; }
static const Backend be = {&img, d, dc, 0, 0, 0, 0, 0};
uint32_t psx_bios_module_abi(void) { return ABI; }
uint32_t psx_bios_module_codegen_hash(void) { return 0x976CEF21u; }
int psx_bios_module_init(const void* cb, const uint32_t* host) { return cb && host[0] == 192; }
const Backend* psx_bios_module_backend(void) { return &be; }
)";
}

// Records the progress calls in order. The callback is a plain function with a context pointer, so
// fn is static and gets its object back from ctx; the object has to stay alive for as long as it
// is registered.
struct Progress {
    std::vector<std::pair<float, std::string>> seen;
    static void fn(void* ctx, float f, const char* text) { static_cast<Progress*>(ctx)->seen.emplace_back(f, text); }
};

class BiosModule : public ::testing::Test {
protected:
    psx_test::TempDir exe;
    // Initialised from exe, so it has to be declared after it.
    fs::path tc = exe / "overlay_toolchain";

    // The toolchain: sh as its interpreter, a build script that does what `body` says.
    void toolchain(const std::string& body) {
        fs::create_directories(tc / "python");
        // The interpreter is really sh, so the script named .py below holds shell code.
        // create_symlink throws if the link exists, so a test can call toolchain only once.
        fs::create_symlink("/bin/sh", tc / "python" / "python");
        std::ofstream(tc / "ambertide-bios") << "";
        // Walks the arguments one at a time and keeps the one after --out: "--a 1 --out /t/m.so"
        // leaves out=/t/m.so. The body can then write its module to "$out".
        std::ofstream(tc / "bios_module_build.py") << "while [ $# -gt 0 ]; do case $1 in --out) out=$2;; esac; shift; done\n" << body;
    }
    std::string bios(uint32_t crc, const char* name) {
        // The image is made to have the wanted CRC, so identification can be tested without a real
        // BIOS.
        const std::vector<uint8_t> img = image_with_crc(crc);
        const fs::path p = exe / name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(img.data()), std::streamsize(img.size()));
        return p.string();
    }
    std::string cache_path(const char* token, uint32_t crc) {
        char buf[1400];
        // EXPECT, because ASSERT returns without a value and does not compile in a function that
        // returns a string.
        EXPECT_EQ(psx_bios_module_cache_path(exe.path().c_str(), token, crc, buf, sizeof buf), 1);
        return buf;
    }
};

// The build's lines drive the progress display; known stages get the player's texts.
TEST(BiosModuleProgress, StageLinesBecomeFractionsAndTexts) {
    // Leading blanks and line ends are dropped before matching. A line of no known stage passes
    // its own text with fraction -1, while blank lines and warnings make no call.
    struct Case {
        const char* line;
        float fraction;
        const char* text;  // null: no call
    } cases[] = {
        {"  compile: shard 3", 0.30f, "Compiling the BIOS backend (this is the long step)…"},
        {"emit:", 0.15f, "Recompiling your BIOS image…"},
        {"dump: 512 KiB\r\n", 0.05f, "dump: 512 KiB"},
        {"self-check: ok", 0.90f, "Checking the built backend…"},
        {"PSX_BIOS_MODULE_PUBLISHED /x.so", 1.0f, "BIOS backend ready."},
        {"some other line", -1.0f, "some other line"},
        {"   ", 0, nullptr},
        {"warning: opcode 0x2F skipped", 0, nullptr},
    };
    Progress p;
    psx_bios_module_set_progress(Progress::fn, &p);
    for (const Case& c : cases) {
        p.seen.clear();
        psx_bios_module_parse_progress(c.line);
        if (!c.text) {
            EXPECT_TRUE(p.seen.empty()) << c.line;
            continue;
        }
        ASSERT_EQ(p.seen.size(), 1u) << c.line;
        EXPECT_FLOAT_EQ(p.seen[0].first, c.fraction) << c.line;
        EXPECT_EQ(p.seen[0].second, c.text);
    }
    psx_bios_module_set_progress(nullptr, nullptr);
}

TEST_F(BiosModule, OnlyKnownImagesAreAccepted) {
    char err[256];
    // Building is allowed (the 1) but the folder has no toolchain. The errors here still speak of
    // the file or the image, so identification comes before the build.
    EXPECT_EQ(psx_bios_module_acquire((exe / "none.bin").c_str(), exe.path().c_str(), 1, err, sizeof err), nullptr);
    EXPECT_STREQ(err, "cannot read the BIOS file");
    EXPECT_EQ(psx_bios_module_acquire(bios(0x12345678u, "odd.bin").c_str(), exe.path().c_str(), 1, err, sizeof err), nullptr);
    EXPECT_STREQ(err, "no shipped profile matches this image (size/CRC)");
    std::vector<uint8_t> longer = image_with_crc(0x37157331u);
    longer.push_back(0);
    std::ofstream(exe / "long.bin", std::ios::binary).write(reinterpret_cast<const char*>(longer.data()), std::streamsize(longer.size()));
    EXPECT_EQ(psx_bios_module_acquire((exe / "long.bin").c_str(), exe.path().c_str(), 1, err, sizeof err), nullptr);
    EXPECT_STREQ(err, "no shipped profile matches this image (size/CRC)") << "the size must be 512 KiB exactly";
}

// The first acquire builds, loads and registers; progress runs from the start to "ready"; the
// second acquire returns the registered backend without the cache.
TEST_F(BiosModule, BuildsOnceThenReturnsTheRegisteredBackend) {
    const uint32_t crc = 0x37157331u;
    const std::string c = module_c(2, crc);
    // The quoted 'EOF' keeps the shell from expanding anything in the C source, and the source
    // ends in a newline so that the closing EOF starts a line. A failed compile exits 5 before the
    // published line is printed.
    toolchain("echo '  dump: reading'; echo 'emit: translating'; echo 'compile: backend'\ncat > \"$out.c\" <<'EOF'\n" + c +
              "EOF\ncc -shared -fPIC -o \"$out\" \"$out.c\" || exit 5\necho PSX_BIOS_MODULE_PUBLISHED \"$out\"\n");
    const std::string path = bios(crc, "retail.bin");
    EXPECT_EQ(psx_bios_module_is_cached(path.c_str(), exe.path().c_str()), 0);
    EXPECT_EQ(psx_bios_module_supported(exe.path().c_str()), 1);
    Progress p;
    psx_bios_module_set_progress(Progress::fn, &p);
    char err[256] = "";
    const PsxBiosBackend* b = psx_bios_module_acquire(path.c_str(), exe.path().c_str(), 1, err, sizeof err);
    // Unregistered before the assertion below, which may return and destroy p while the callback
    // still points at it.
    psx_bios_module_set_progress(nullptr, nullptr);
    ASSERT_NE(b, nullptr) << err;
    EXPECT_STREQ(b->image->image_id, "RETAIL-TEST");
    // The start at 0.02, then dump 0.05, emit 0.15, compile 0.30 and published 1.0 make five.
    ASSERT_GE(p.seen.size(), 5u);
    EXPECT_FLOAT_EQ(p.seen.front().first, 0.02f);
    EXPECT_FLOAT_EQ(p.seen.back().first, 1.0f);
    EXPECT_EQ(psx_bios_module_is_cached(path.c_str(), exe.path().c_str()), 1);
    EXPECT_NE(cache_path("SCPH1001", crc).find("/cache/bios/linux-x64/bm2_976cef21_f0/SCPH1001_37157331.so"), std::string::npos);
    // With the file gone and building switched off, only the registration can still give an
    // answer, and it has to be the same pointer.
    fs::remove(cache_path("SCPH1001", crc));
    EXPECT_EQ(psx_bios_module_acquire(path.c_str(), exe.path().c_str(), 0, err, sizeof err), b);
}

// A cached module of another interface is refused, named and deleted; without building the
// acquire then ends "not built yet". A builder that claims success without a module, or fails, is
// reported as such.
TEST_F(BiosModule, BadCachedModulesAndBuildersAreReported) {
    // Not the CRC of the build test: the fixture does not unregister backends, and a registered
    // one would be returned before the cache is looked at.
    const uint32_t crc = 0xFF3EEB8Cu;
    const std::string module = cache_path("SCPH5500", crc);
    fs::create_directories(fs::path(module).parent_path());
    // Interface 1 where the host expects 2, compiled straight into the cache path as if an earlier
    // build had left it.
    std::ofstream(module + ".c") << module_c(1, crc);
    ASSERT_EQ(std::system(("cc -shared -fPIC -o '" + module + "' '" + module + ".c'").c_str()), 0);
    const std::string path = bios(crc, "retail.bin");
    char err[256] = "";
    testing::internal::CaptureStdout();
    EXPECT_EQ(psx_bios_module_acquire(path.c_str(), exe.path().c_str(), 0, err, sizeof err), nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_STREQ(err, "not built yet");
    EXPECT_NE(out.find("rejected: ABI tag 00000001 != host 00000002 (rebuilding)"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(module));

    // The refused module is deleted by now, so this call gets as far as the build and finds no
    // toolchain.
    EXPECT_EQ(psx_bios_module_acquire(path.c_str(), exe.path().c_str(), 1, err, sizeof err), nullptr);
    EXPECT_STREQ(err, "no overlay toolchain beside the executable (or no compiler)");
    toolchain("echo building; exit 0\n");
    EXPECT_EQ(psx_bios_module_acquire(path.c_str(), exe.path().c_str(), 1, err, sizeof err), nullptr);
    EXPECT_STREQ(err, "builder reported success but wrote no module");
    // Replaces only the script, since the rest of the toolchain folder is already in place. The
    // earlier failure is not remembered: the builder runs again.
    std::ofstream(tc / "bios_module_build.py") << "exit 3\n";
    EXPECT_EQ(psx_bios_module_acquire(path.c_str(), exe.path().c_str(), 1, err, sizeof err), nullptr);
    EXPECT_STREQ(err, "bios_module_build.py exited 3 (see log above)");
}

}  // namespace
