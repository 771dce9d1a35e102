// Fake mod provider for launcher tests (see the header).
#include "tests/support/fake_mod_provider.h"

#include <cstdio>
#include <cstring>

namespace psx_test {

namespace {

// Backs a C table of mod callbacks with plain vectors that a test fills and reads. The constructor
// installs the feature slots; with_resources(), with_quick() and packages_only() add or swap
// others. A call arrives with the user pointer, self() turns it back into the instance, a lookup
// finds the row by id, and the slot copies it into the caller's struct or changes it in place.
// Lookups and setters answer 1 when done and 0 for a miss or refusal; only a refusal writes
// last_error_.
void copy(char* dst, size_t size, const std::string& s) { std::snprintf(dst, size, "%s", s.c_str()); }

// The option at `i` of a feature's or a package's list, as the table hands it out.
int option_out(const std::vector<FakeModOption>& list, int i, VantorLauncherCModOption* out) {
    if (i < 0 || i >= static_cast<int>(list.size())) return 0;
    const FakeModOption& o = list[i];
    // Clears the whole struct first, so fields not set below read as zero whatever the caller's
    // memory held. A bad index returns earlier and leaves it untouched.
    std::memset(out, 0, sizeof *out);
    copy(out->id, sizeof out->id, o.id);
    copy(out->label, sizeof out->label, o.label);
    copy(out->value, sizeof out->value, o.value);
    out->type = o.type;
    out->choice_count = static_cast<int32_t>(o.choices.size());
    out->disabled = o.disabled;
    out->min = o.min;
    out->max = o.max;
    return 1;
}

// Takes a null option as a miss, so a slot can pass a failed lookup straight in. Only the value is
// filled; the rest of the row stays zero.
int choice_out(const FakeModOption* o, int i, VantorLauncherCModChoice* out) {
    if (!o || i < 0 || i >= static_cast<int>(o->choices.size())) return 0;
    std::memset(out, 0, sizeof *out);
    copy(out->value, sizeof out->value, o->choices[i]);
    return 1;
}

}  // namespace

FakeModProvider::FakeModProvider() {
    // The lambdas capture nothing, which lets them become plain function pointers; the instance
    // reaches them only through user, so the table is good only while this object lives.
    table_.user = this;
    // The pointer is into last_error_ and holds only until the next refusal rewrites that string.
    table_.error = [](void* u) -> const char* { return self(u)->last_error_.c_str(); };
    table_.feature_count = [](void* u) { return static_cast<int>(self(u)->features.size()); };
    table_.feature_get = [](void* u, int i, VantorLauncherCModFeature* out) {
        FakeModProvider* p = self(u);
        if (i < 0 || i >= static_cast<int>(p->features.size())) return 0;
        const FakeModFeature& f = p->features[i];
        std::memset(out, 0, sizeof *out);
        copy(out->id, sizeof out->id, f.id);
        copy(out->package_id, sizeof out->package_id, f.package);
        copy(out->name, sizeof out->name, f.name);
        copy(out->note, sizeof out->note, f.note);
        out->enabled = f.enabled;
        out->forces_vsync_off = f.forces_vsync_off;
        out->option_count = static_cast<int32_t>(f.options.size());
        copy(out->group, sizeof out->group, f.group);
        out->hidden = f.hidden;
        out->channel = f.channel;
        out->quick = f.quick;
        out->camera_controls = f.camera;
        return 1;
    };
    table_.feature_option_get = [](void* u, const char* pkg, const char* feat, int i, VantorLauncherCModOption* out) {
        const FakeModFeature* f = self(u)->feature(pkg, feat);
        return f ? option_out(f->options, i, out) : 0;
    };
    table_.feature_choice_get = [](void* u, const char* pkg, const char* feat, const char* opt, int i,
                                   VantorLauncherCModChoice* out) {
        return choice_out(self(u)->option(pkg, feat, opt), i, out);
    };
    table_.feature_enable = [](void* u, const char* pkg, const char* feat, int on) {
        FakeModProvider* p = self(u);
        FakeModFeature* f = p->feature(pkg, feat);
        if (!f) return 0;
        // A refusal goes by feature id alone, in whatever package, and comes before the count, so
        // a refused switch leaves both enables and the feature as they were.
        if (!p->refuse_feature.empty() && p->refuse_feature == feat) {
            p->last_error_ = p->refusal;
            return 0;
        }
        // Counts calls, not changes: switching an enabled feature on again still adds one.
        ++p->enables;
        f->enabled = on != 0;
        return 1;
    };
    table_.feature_set_option = [](void* u, const char* pkg, const char* feat, const char* opt, const char* value) {
        FakeModProvider* p = self(u);
        FakeModFeature* f = p->feature(pkg, feat);
        if (!f || !opt || !value) return 0;
        // Tested before the search, so a refused id fails with the refusal text even when this
        // feature has no such option.
        if (p->refuse_option == opt) {
            p->last_error_ = p->refusal;
            return 0;
        }
        for (FakeModOption& o : f->options)
            if (o.id == opt) {
                ++p->sets;
                // The text is kept as sent, unchecked against choices, min, max or disabled, so
                // value() shows exactly what the launcher asked for.
                o.value = value;
                return 1;
            }
        return 0;
    };
}

void FakeModProvider::with_resources() {
    table_.feature_resource_count = [](void* u, const char* pkg, const char* feat) {
        FakeModFeature* f = self(u)->feature(pkg, feat);
        return f ? static_cast<int>(f->resources.size()) : 0;
    };
    table_.feature_resource_get = [](void* u, const char* pkg, const char* feat, int i, VantorLauncherCModResource* out) {
        FakeModFeature* f = self(u)->feature(pkg, feat);
        if (!f || i < 0 || i >= static_cast<int>(f->resources.size())) return 0;
        const FakeModResource& r = f->resources[i];
        std::memset(out, 0, sizeof *out);
        copy(out->id, sizeof out->id, r.id);
        copy(out->label, sizeof out->label, r.label);
        copy(out->path, sizeof out->path, r.path);
        // Status and present both follow from the path, with no flag of their own: setting a path
        // gives Selected and 1, setting an empty one turns both back.
        copy(out->status, sizeof out->status, r.path.empty() ? "Not selected" : "Selected");
        copy(out->file_patterns, sizeof out->file_patterns, r.patterns);
        copy(out->file_description, sizeof out->file_description, r.description);
        copy(out->format, sizeof out->format, r.format);
        out->required = r.required;
        out->present = !r.path.empty();
        return 1;
    };
    table_.feature_resource_set_path = [](void* u, const char* pkg, const char* feat, const char* res,
                                          const char* path) {
        FakeModProvider* p = self(u);
        FakeModFeature* f = p->feature(pkg, feat);
        if (!f || !res || !path) return 0;
        if (p->refuse_resource == res) {
            p->last_error_ = p->refusal;
            return 0;
        }
        for (FakeModResource& r : f->resources)
            if (r.id == res) {
                r.path = path;
                // Accepted paths are logged in order, empty ones too, but do not add to sets.
                p->resource_sets.push_back(path);
                return 1;
            }
        return 0;
    };
}

void FakeModProvider::with_quick() {
    table_.feature_set_quick = [](void* u, const char* pkg, const char* feat, int visible) {
        FakeModFeature* f = self(u)->feature(pkg, feat);
        if (!f) return 0;
        f->quick = visible != 0;
        return 1;
    };
}

// Clears the six feature slots the constructor filled and keeps error and user. The package slots
// share the enables and sets counters but ignore the refuse_ settings, so when one of their
// lookups or setters fails, the cause is a bad index, a null argument or an unknown id.
void FakeModProvider::packages_only() {
    table_.feature_count = nullptr;
    table_.feature_get = nullptr;
    table_.feature_option_get = nullptr;
    table_.feature_choice_get = nullptr;
    table_.feature_enable = nullptr;
    table_.feature_set_option = nullptr;
    table_.package_count = [](void* u) { return static_cast<int>(self(u)->packages.size()); };
    table_.package_get = [](void* u, int i, VantorLauncherCModPackage* out) {
        FakeModProvider* p = self(u);
        if (i < 0 || i >= static_cast<int>(p->packages.size())) return 0;
        const FakeModPackage& k = p->packages[i];
        std::memset(out, 0, sizeof *out);
        copy(out->id, sizeof out->id, k.id);
        copy(out->name, sizeof out->name, k.name);
        copy(out->version, sizeof out->version, k.version);
        out->enabled = k.enabled;
        out->option_count = static_cast<int32_t>(k.options.size());
        return 1;
    };
    table_.enable = [](void* u, const char* pkg, int on) {
        FakeModProvider* p = self(u);
        FakeModPackage* k = pkg ? p->package(pkg) : nullptr;
        if (!k) return 0;
        ++p->enables;
        k->enabled = on != 0;
        return 1;
    };
    table_.option_get = [](void* u, const char* pkg, int i, VantorLauncherCModOption* out) {
        const FakeModPackage* k = pkg ? self(u)->package(pkg) : nullptr;
        return k ? option_out(k->options, i, out) : 0;
    };
    table_.choice_get = [](void* u, const char* pkg, const char* opt, int i, VantorLauncherCModChoice* out) {
        const FakeModPackage* k = pkg ? self(u)->package(pkg) : nullptr;
        // The empty temporary makes the ?: yield a value, so the loop walks a copy of the options.
        // The address of o is good only inside the loop, which is enough because choice_out copies
        // the text before it returns.
        for (const FakeModOption& o : k ? k->options : std::vector<FakeModOption>{})
            if (opt && o.id == opt) return choice_out(&o, i, out);
        return 0;
    };
    table_.set_option = [](void* u, const char* pkg, const char* opt, const char* value) {
        FakeModProvider* p = self(u);
        FakeModPackage* k = pkg ? p->package(pkg) : nullptr;
        if (!k || !opt || !value) return 0;
        for (FakeModOption& o : k->options)
            if (o.id == opt) {
                ++p->sets;
                o.value = value;
                return 1;
            }
        return 0;
    };
}

// The first match wins. The pointer is into the vector, so adding or removing a package can leave
// it dangling.
FakeModPackage* FakeModProvider::package(const std::string& id) {
    for (FakeModPackage& k : packages)
        if (k.id == id) return &k;
    return nullptr;
}

// Needs both ids, as one package may hold several features. The pointer lasts only until features
// changes size.
FakeModFeature* FakeModProvider::feature(const std::string& package, const std::string& id) {
    for (FakeModFeature& f : features)
        if (f.package == package && f.id == id) return &f;
    return nullptr;
}

const FakeModOption* FakeModProvider::option(const char* package, const char* feat, const char* id) {
    FakeModFeature* f = package && feat ? feature(package, feat) : nullptr;
    if (!f || !id) return nullptr;
    for (const FakeModOption& o : f->options)
        if (o.id == id) return &o;
    return nullptr;
}

std::string FakeModProvider::value(const std::string& package, const std::string& feat, const std::string& opt) {
    const FakeModOption* o = option(package.c_str(), feat.c_str(), opt.c_str());
    // An empty answer can mean two things: video.post_shader starts out empty, and a missing
    // option gives the same.
    return o ? o->value : std::string();
}

// Appends to features, not to packages, and does not look for earlier entries; after a second
// call, lookups by id still find the first set.
void FakeModProvider::add_preset_packages(bool with_4x) {
    FakeModProvider& p = *this;
    // The three helpers differ in type: choice sets 1, flag keeps the default 0 and holds its
    // boolean as the text true or false, and text sets 3. Each uses the id as its label.
    auto choice = [](const char* id, const char* value, std::vector<std::string> choices) {
        FakeModOption o;
        o.id = o.label = id;
        o.value = value;
        o.type = 1;
        o.choices = std::move(choices);
        return o;
    };
    auto flag = [](const char* id, const char* value) {
        FakeModOption o;
        o.id = o.label = id;
        o.value = value;
        return o;
    };
    auto text = [](const char* id, const char* value) {
        FakeModOption o;
        o.id = o.label = id;
        o.value = value;
        o.type = 3;
        return o;
    };
    // Without 4x the choice count is 2 instead of 3, so index 2 is a miss.
    std::vector<std::string> res = {"1x", "2x"};
    if (with_4x) res.push_back("4x");
    // The braces fill FakeModFeature by position, so reordering its fields would shift the values
    // in these calls.
    p.features.push_back({"psx.enhancement.internal-resolution", "internal-resolution", "Internal resolution", "", true,
                          false, {choice("resolution", "1x", res)}});
    p.features.push_back({"psx.enhancement.image-filtering", "image-filtering", "Image filtering", "", true, false,
                          {choice("smoothing", "sharp", {"sharp", "smooth"}),
                           choice("texture_filtering", "nearest", {"nearest", "bilinear"}),
                           choice("fmv_filtering", "nearest", {"nearest", "bicubic"})}});
    p.features.push_back({"psx.enhancement.pgxp", "pgxp", "PGXP", "", false, false, {}});
    p.features.push_back({"psx.enhancement.crt-filter", "crt-filter", "CRT filter", "", false, false, {}});
    p.features.push_back(
        {"psx.runtime.settings", "display", "Advanced graphics", "", true, false,
         {flag("video.geometry_correction", "false"), flag("video.perspective_texturing", "false"),
          choice("video.antialiasing_mode", "off", {"off", "fxaa", "fxaa_hq"}),
          choice("video.dithering", "on", {"off", "on", "fine"}), choice("video.texture_lod", "off", {"off", "mipmap"}),
          text("video.anisotropic_filtering", "1"), flag("video.fmv_chroma_smoothing", "false"),
          flag("video.accurate_blending", "true"), text("video.bloom", "0"),
          text("video.post_shader", ""), text("video.supersample", "1")}});
}

}  // namespace psx_test
