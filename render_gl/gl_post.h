// Post effects: "pfx 1" chain files and the built-in presets (bloom, FXAA, high-quality FXAA), run
// over the window rectangle the picture occupies after every presented game picture. A chain is
// up to 16 passes, each a GLSL fragment body with its inputs, target size, format and filter.
// Chain files may name only shader files inside their own folder.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
#include <string>

enum { PFX_MAX_PASSES = 16, PFX_MAX_INPUTS = 4, PFX_MAX_UNIFORMS = 8 };
// Input sources; 0..15 is an earlier pass.
enum { PFX_SRC_SOURCE = -1, PFX_SRC_MASK = -2, PFX_SRC_SOURCE_DOWN = -3, PFX_SRC_DEPTH = -4, PFX_SRC_HISTORY = -5 };

struct PostFxPass {
    char name[32] = {};
    std::string shader;  // fragment body
    float scale = 1.0f;
    int format = 0;     // 0 rgba8, 1 rgba16f
    int filter = 0;     // 0 linear, 1 nearest
    int generated = 0;  // 0 run, 1 reuse
    int blend = 0;      // 0 replace, 1 screen
    int input_count = 0, uniform_count = 0;
    struct Input {
        char sampler[32];
        int source;
    } inputs[PFX_MAX_INPUTS] = {};
    struct Uniform {
        char name[32];
        int count;
        float values[4];
    } uniforms[PFX_MAX_UNIFORMS] = {};
};

struct PostFxChain {
    char name[32] = {};
    int pass_count = 0;
    int reads_mask = 0, reads_depth = 0;
    PostFxPass passes[PFX_MAX_PASSES];
};

// Loads a shader reference relative to base; false with the message in *error.
typedef bool (*PfxLoader)(const char* ref, const char* base, std::string* text, std::string* error);
bool pfx_file_loader(const char* ref, const char* base, std::string* text, std::string* error);
bool pfx_builtin_only(const char* ref, const char* base, std::string* text, std::string* error);

// 1 parsed; 0 with "line N: message" (or a bare message for end-of-text checks) in error and the
// chain left without passes. A null loader takes built-in shaders only.
int pfx_chain_parse(const char* text, const char* name, PfxLoader loader, const char* base, PostFxChain* chain,
                    std::string* error);
int pfx_chain_load_file(const char* path, PostFxChain* chain, std::string* error);
int pfx_chain_builtin(const char* preset, PostFxChain* chain, std::string* error);
int pfx_chain_set_uniform(PostFxChain* chain, const char* name, int count, const float* values);
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Selects the user chain file (PSX_POST_SHADER, when set, wins for the whole run); null or "" none.
void gl_renderer_set_post_shader(const char* path);
int gl_renderer_post_shader_loaded(void);
// "path", "status" and "uniforms" JSON members (no braces); the length written, 0 when it did not fit.
int gl_renderer_post_shader_debug(char* buf, int size);
int gl_renderer_set_bloom(float strength);
float gl_renderer_get_bloom(void);
int gl_renderer_set_post_aa(int mode);  // 0 off, 1 FXAA, 2 high-quality FXAA
int gl_renderer_post_aa(void);
uint64_t gl_renderer_post_aa_passes(void);
void gl_renderer_set_post_gamma(float gamma);
float gl_renderer_get_post_gamma(void);
// Overrides every chain uniform of that name (up to 16 names); any thread.
void psx_host_set_post_uniform(const char* name, float x, float y, float z, float w);

// Mean GPU microseconds of the anti-aliasing passes timed so far (0 before any result).
double gl_renderer_post_aa_gpu_us(void);

// Bloom tuning and statistics for diagnostics: a strength within 0..2 is stored, a threshold
// above 0 is stored (0.55 until changed); then *out, when given, receives the figures: the GPU
// time of the bloom passes on real frames and on generated ones since the previous call.
typedef struct GlBloomDebug {
    float strength, threshold;
    uint64_t runs, timed;
    double us_mean;
    uint64_t gen_timed;
    double gen_us_mean;
    uint64_t reused;
} GlBloomDebug;
void gl_renderer_bloom_debug(float strength, float threshold, GlBloomDebug* out);

typedef struct GlPostStats {
    uint64_t builds, reused, bloom_runs, aa_runs, user_runs;
} GlPostStats;
void gl_renderer_post_stats(GlPostStats* out);

#ifdef __cplusplus
}
#endif
