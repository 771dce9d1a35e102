// Plan resolution: the selections of the catalog become one content plan for a game and image.
// Problems are collected, not raised, so one call reports as many as it can.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>

#include "mods/mod_packages.h"
#include "mods/mod_plugins.h"
#include "mods/mod_rules.h"

namespace AmbertideV4 {
namespace {

// The shared empty object lets callers hold a reference even for a package without a selection, so
// they need no separate null case.
const ModSelection& selection_or_empty(const std::map<std::string, ModSelection>& m, const std::string& id) {
    static const ModSelection empty;
    auto it = m.find(id);
    return it == m.end() ? empty : it->second;
}

// A legacy feature has no switch of its own and follows the package's enabled flag; others are
// decided by is_feature_enabled. An unknown feature name counts as off.
bool feature_on(const ModPackage& p, const ModSelection& s, const std::string& feature) {
    const ModFeature* f = find_feature(p, feature);
    if (!f) return false;
    return f->legacy ? s.enabled : is_feature_enabled(p, s, *f);
}

// The state an overlay's feature test reads: off unless that package is active and has the feature.
bool other_feature_on(const ModBuiltinResolverContext& c, const ModOverlay& o) {
    // context.packages holds the active packages, so an installed but inactive package is not
    // found here and its feature reads as off.
    const auto it = c.packages.find(o.when_feature_package);
    return it != c.packages.end() && feature_on(*it->second, selection_or_empty(c.selections, it->first), o.when_feature_feature);
}

// One matching target is enough. "*" accepts any game and an empty digest accepts any image, but
// within one target the three tests must hold together. A package that lists no target matches
// nothing.
bool target_matches(const ModPackage& p, const std::string& game, const std::string& exe, const std::string& disc) {
    for (const ModTarget& t : p.target)
        if ((t.game_id == "*" || t.game_id == game) && (t.exe_sha256.empty() || t.exe_sha256 == exe) &&
            (t.disc_sha256.empty() || t.disc_sha256 == disc))
            return true;
    return false;
}

// v + addend encoded little-endian in `width` bytes, or false when it does not fit.
bool encode_value(const std::string& text, int64_t addend, ModValueEncoding enc, std::vector<uint8_t>& out) {
    int64_t v = 0;
    if (!parse_canonical_int64(text, v)) return false;
    int64_t sum = 0;
    // A huge option value plus the addend could overflow a signed 64-bit number, which is
    // undefined in C++, so the sum is formed with a checked add.
    if (__builtin_add_overflow(v, addend, &sum)) return false;
    const uint64_t width = enc == MOD_ENC_MIPS_LUI_ORI_U32 ? 4 : encoding_width(enc);
    // Widths of 4 and up share the 32-bit limit, which also keeps the shift below 64. For one byte
    // the limit is 255: "300" with addend -45 gives 255 and encodes as FF, while "300" with addend
    // 0 is refused. In two bytes 300 becomes 2C 01.
    const uint64_t limit = width >= 4 ? 0xFFFFFFFFull : (1ull << (8 * width)) - 1;
    if (sum < 0 || uint64_t(sum) > limit) return false;
    out.clear();
    for (uint64_t i = 0; i < width; i++) out.push_back(uint8_t(uint64_t(sum) >> (8 * i)));
    return true;
}

// A value that is not a canonical integer fails the test whatever the operator, so even "not
// equal" is false for it.
bool integer_test(const ModPatch& patch, const std::string& value) {
    int64_t v = 0;
    if (!parse_canonical_int64(value, v)) return false;
    const int64_t w = patch.when_integer_value;
    switch (patch.when_integer_op) {
        case MOD_OP_EQ: return v == w;
        case MOD_OP_NE: return v != w;
        case MOD_OP_LT: return v < w;
        case MOD_OP_LE: return v <= w;
        case MOD_OP_GT: return v > w;
        case MOD_OP_GE: return v >= w;
    }
    return false;
}

const char* target_name(ModPatchTarget t) {
    return t == MOD_TARGET_MAIN_EXE ? "main_exe" : t == MOD_TARGET_DISC_RAW ? "disc_raw" : "disc_user";
}

// Names a single byte as a half-open range: position 0x1F on the raw disc reads
// "disc_raw:0x1f-0x20".
std::string overlap_resource(ModPatchTarget t, uint64_t pos) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s:0x%llx-0x%llx", target_name(t), (unsigned long long)pos,
                  (unsigned long long)(pos + 1));
    return buf;
}

std::string owner(const std::string& package, const std::string& feature) { return package + "/" + feature; }

// Every owned span of a write: (start, new bytes, guard bytes, length).
void for_each_owned_span(const ModResolution::Write& w,
                         const std::function<void(uint64_t, const uint8_t*, const uint8_t*, size_t)>& fn) {
    // A dense write owns its whole range. A sparse one owns just its fields, although its guard
    // spans everything around them: at address 0x100, a two-byte field at offset 4 owns 0x104 and
    // 0x105 and is paired with guard bytes 4 and 5.
    if (w.fields.empty()) {
        fn(w.address, w.bytes.data(), w.guard.data(), w.bytes.size());
        return;
    }
    for (const auto& f : w.fields) fn(w.address + f.offset, f.bytes.data(), w.guard.data() + f.offset, f.bytes.size());
}

// A write has either `bytes` as long as its guard or a list of fields, not both. The span helpers
// index the guard by these offsets without checking, so check_whole_plan must call this before it
// compares writes.
bool write_shape_ok(const ModResolution::Write& w) {
    if (w.guard.empty()) return false;
    if (w.fields.empty()) return w.bytes.size() == w.guard.size();
    if (!w.bytes.empty()) return false;
    uint64_t end = 0;
    for (const auto& f : w.fields) {
        // `end` is where the previous field stopped, so fields must ascend without overlapping.
        // Offsets 0 and 4 with two bytes each pass; a second field at offset 1 fails. The offset
        // is compared with the guard's size first so that the subtraction cannot wrap.
        if (f.bytes.empty() || f.offset < end || f.offset > w.guard.size() ||
            f.bytes.size() > w.guard.size() - f.offset)
            return false;
        end = f.offset + f.bytes.size();
    }
    return true;
}

// Records the clash twice: as text in `errors`, which makes the plan fail, and as a structured
// diagnostic naming both owners.
void collision(ModResolution& plan, const std::string& pkg, const std::string& feat, const std::string& text,
               const std::string& resource, const std::string& opkg, const std::string& ofeat) {
    ModResolution::Diagnostic d;
    d.message = owner(pkg, feat) + text + resource + " with " + owner(opkg, ofeat);
    d.resource = resource;
    d.package_id = pkg;
    d.feature_id = feat;
    d.other_package_id = opkg;
    d.other_feature_id = ofeat;
    plan.errors.push_back(d.message);
    plan.diagnostics.push_back(std::move(d));
}

// First position where two byte runs over [a, a+na) and [b, b+nb) disagree.
bool first_difference(uint64_t a, const uint8_t* pa, size_t na, uint64_t b, const uint8_t* pb, size_t nb,
                      uint64_t& at) {
    // Positions are absolute, so each pointer is indexed relative to its own start. With a at 100
    // and b at 102, four bytes each, it compares 102 and 103, that is pa[2] with pb[0]. Runs that
    // do not meet give lo >= hi and count as agreeing.
    const uint64_t lo = std::max(a, b), hi = std::min(a + na, b + nb);
    for (uint64_t x = lo; x < hi; x++)
        if (pa[x - a] != pb[x - b]) {
            at = x;
            return true;
        }
    return false;
}

// Works on owned spans, so two sparse writes whose guards cover the same region but whose fields
// interleave do not overlap.
bool writes_overlap(const ModResolution::Write& a, const ModResolution::Write& b) {
    if (a.target != b.target) return false;
    bool hit = false;
    for_each_owned_span(a, [&](uint64_t aa, const uint8_t*, const uint8_t*, size_t an) {
        for_each_owned_span(b, [&](uint64_t ba, const uint8_t*, const uint8_t*, size_t bn) {
            // The ranges are half-open: [0, 4) and [4, 8) touch but share no byte.
            if (aa < ba + bn && ba < aa + an) hit = true;
        });
    });
    return hit;
}

// First shared owned position where the new bytes or the guard bytes of a and b disagree.
bool write_overlap_mismatch(const ModResolution::Write& a, const ModResolution::Write& b, uint64_t& at) {
    // Targets are not compared here; the caller must already have matched them, or equal addresses
    // would not mean the same place.
    bool hit = false;
    for_each_owned_span(a, [&](uint64_t aa, const uint8_t* an_new, const uint8_t* an_guard, size_t an) {
        for_each_owned_span(b, [&](uint64_t ba, const uint8_t* bn_new, const uint8_t* bn_guard, size_t bn) {
            // The span walk cannot be stopped from inside, so once a mismatch is found the
            // remaining calls do nothing and `at` keeps the first position.
            if (hit) return;
            const uint64_t lo = std::max(aa, ba), hi = std::min(aa + an, ba + bn);
            for (uint64_t x = lo; x < hi; x++)
                if (an_new[x - aa] != bn_new[x - ba] || an_guard[x - aa] != bn_guard[x - ba]) {
                    at = x;
                    hit = true;
                    return;
                }
        });
    });
    return hit;
}

// Compares what the packages contributed, after they have all been resolved. Each list is rebuilt
// in order: an entry is kept if it agrees with those kept before it, an exact repeat is dropped
// silently, and a conflict is blamed on the later entry. Overlays come last because they are
// checked against the writes that remain.
void check_whole_plan(ModResolution& plan) {
    if (plan.derived_discs.size() > 1) {
        std::string ids;
        for (const auto& d : plan.derived_discs) ids += (ids.empty() ? "" : ", ") + d.package_id;
        plan.errors.push_back("more than one derived-disc provider is active: " + ids);
    }
    std::vector<ModResolution::Plugin> plugins;
    for (auto& p : plan.plugins) {
        // One plugin may enter the plan once. A second entry from the same package and feature is
        // a harmless repeat; the same id from another feature, even in the same package, is a
        // collision.
        auto it = std::find_if(plugins.begin(), plugins.end(), [&](const auto& k) { return k.plugin_id == p.plugin_id; });
        if (it == plugins.end()) {
            plugins.push_back(p);
        } else if (it->package_id != p.package_id || it->feature_id != p.feature_id) {
            collision(plan, p.package_id, p.feature_id, " collides at ", "plugin:" + p.plugin_id, it->package_id,
                      it->feature_id);
        }
    }
    plan.plugins = std::move(plugins);

    std::vector<ModResolution::Write> writes;
    for (auto& w : plan.writes) {
        // A built-in resolver puts writes straight into the plan, and declarative patches can also
        // carry a replacement of the wrong length, so the shape is tested here for both.
        if (!write_shape_ok(w)) {
            plan.errors.push_back(owner(w.package_id, w.feature_id) + ": resolver emitted invalid write");
            continue;
        }
        bool keep = true;
        for (const auto& k : writes) {
            if (k.target != w.target) continue;
            // Two packages may ask for the same change. The first keeps it and its owner names
            // stand in the plan.
            if (k.address == w.address && k.guard == w.guard && k.bytes == w.bytes && k.fields == w.fields) {
                keep = false;
                break;
            }
            uint64_t at = 0;
            // A guard states the bytes expected before patching. Two guards that disagree at a
            // shared address cannot both hold on one image, so this is refused even where neither
            // write owns the byte. The whole guards are compared, not just the owned spans.
            if (first_difference(k.address, k.guard.data(), k.guard.size(), w.address, w.guard.data(), w.guard.size(),
                                 at)) {
                collision(plan, w.package_id, w.feature_id, " has an incompatible guard at ",
                          overlap_resource(w.target, at), k.package_id, k.feature_id);
                keep = false;
                break;
            }
            // The guards are known to agree by now, so what can still clash is the new bytes.
            // Writes that put the same value on their shared positions are both kept.
            if (writes_overlap(w, k) && write_overlap_mismatch(k, w, at)) {
                collision(plan, w.package_id, w.feature_id, " collides at ", overlap_resource(w.target, at),
                          k.package_id, k.feature_id);
                keep = false;
                break;
            }
        }
        if (keep) writes.push_back(std::move(w));
    }
    plan.writes = std::move(writes);

    std::vector<ModResolution::Overlay> overlays;
    for (auto& o : plan.overlays) {
        bool keep = true;
        uint64_t at = 0;
        for (const auto& w : plan.writes) {
            if (w.target != o.target || !keep) continue;
            for_each_owned_span(w, [&](uint64_t wa, const uint8_t* wb, const uint8_t*, size_t wn) {
                // An overlay may cover a write as long as its payload holds the same new bytes
                // there; the outcome then does not depend on which is applied first.
                if (keep && first_difference(wa, wb, wn, o.offset, o.payload.data(), o.payload.size(), at)) {
                    collision(plan, o.package_id, o.feature_id, " collides at ", overlap_resource(o.target, at),
                              w.package_id, w.feature_id);
                    keep = false;
                }
            });
        }
        for (const auto& k : overlays) {
            if (!keep) break;
            if (k.target != o.target) continue;
            // The expected digest is part of the comparison: the same payload with a different
            // expectation is not a repeat. It is then kept beside the first, since the bytes do
            // not clash.
            if (k.offset == o.offset && k.payload == o.payload && k.expected_sha256 == o.expected_sha256) {
                keep = false;
            } else if (first_difference(k.offset, k.payload.data(), k.payload.size(), o.offset, o.payload.data(),
                                        o.payload.size(), at)) {
                collision(plan, o.package_id, o.feature_id, " collides at ", overlap_resource(o.target, at),
                          k.package_id, k.feature_id);
                keep = false;
            }
        }
        if (keep) overlays.push_back(std::move(o));
    }
    plan.overlays = std::move(overlays);
}

// One patch's write, or nothing; encode failures are recorded.
void patch_write(const ModPackage& p, const ModSelection& s, const ModPatch& patch, ModResolution& plan) {
    // Turns one patch into one write in one of three forms: sparse fields, a fixed replacement, or
    // a replacement computed from an option. The guard is the patch's expected bytes in each form.
    // A patch that would change nothing usually yields no write.
    ModResolution::Write w;
    w.target = patch.target;
    w.address = patch.address;
    w.guard = patch.expected;
    w.package_id = p.id;
    w.feature_id = patch.feature;
    const std::string who = owner(p.id, patch.feature);
    if (!patch.fields.empty()) {
        for (const ModPatchField& f : patch.fields) {
            std::vector<std::pair<uint64_t, std::vector<uint8_t>>> runs;
            if (!f.replace.empty()) {
                runs.push_back({f.offset, f.replace});
            } else {
                std::vector<uint8_t> b;
                // The instruction-pair encoding touches bytes 0-1 and 4-5 from the field's offset,
                // so it needs six bytes of guard although the value has four. An option's field
                // must fit here; fixed replacements are left to write_shape_ok.
                if (!encode_value(effective_option_value(p, s, patch.feature, f.option), f.addend, f.encoding, b) ||
                    (f.encoding == MOD_ENC_MIPS_LUI_ORI_U32 ? f.offset + 6 : f.offset + b.size()) > w.guard.size()) {
                    plan.errors.push_back(who + ": could not encode sparse field option " + f.option);
                    return;
                }
                if (f.encoding == MOD_ENC_MIPS_LUI_ORI_U32) {
                    // `b` is little-endian, so b[2] and b[3] are the upper half, which goes into
                    // the LUI immediate, and b[0] and b[1] the lower half for the ORI four bytes
                    // later. For 0x80123456 the first pair is 12 80 and the second 56 34. The
                    // opcode bytes between them are not owned by the write.
                    runs.push_back({f.offset, {b[2], b[3]}});
                    runs.push_back({f.offset + 4, {b[0], b[1]}});
                } else {
                    runs.push_back({f.offset, b});
                }
            }
            for (auto& [off, bytes] : runs) {
                // A run equal to the guard changes nothing and is dropped, so it does not claim
                // bytes another package may want to alter. A run that reaches past the guard is
                // kept on purpose of reporting: write_shape_ok then refuses the write.
                if (off + bytes.size() <= w.guard.size() &&
                    std::equal(bytes.begin(), bytes.end(), w.guard.begin() + std::ptrdiff_t(off)))
                    continue;
                w.fields.push_back({off, std::move(bytes)});
            }
        }
        if (w.fields.empty()) return;
        // write_shape_ok wants ascending offsets, but fields may be listed in any order, and the
        // two halves of an instruction pair can have another field between them.
        std::stable_sort(w.fields.begin(), w.fields.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; });
    } else if (patch.replace_from_option.empty()) {
        w.bytes = patch.replace;
    } else {
        const std::string v = effective_option_value(p, s, patch.feature, patch.replace_from_option);
        const ModOption* o = find_option(p, patch.feature, patch.replace_from_option);
        // Compares the option's text, before encoding, and leaves the patch out entirely, guard
        // included.
        if (patch.replace_from_omit_when_default && o && v == o->default_value) return;
        std::vector<uint8_t> b;
        // Starting from the guard keeps the expected value in the bytes that the option does not
        // set, so the write is dense and as long as its guard.
        w.bytes = w.guard;
        const bool lui = patch.replace_from_encoding == MOD_ENC_MIPS_LUI_ORI_U32;
        const uint64_t end = lui ? 6 : patch.replace_from_offset + encoding_width(patch.replace_from_encoding);
        if (!encode_value(v, patch.replace_from_addend, patch.replace_from_encoding, b) || end > w.bytes.size()) {
            plan.errors.push_back(who + ": could not encode replace_from option " + patch.replace_from_option);
            return;
        }
        if (lui) {
            w.bytes[0] = b[2], w.bytes[1] = b[3], w.bytes[4] = b[0], w.bytes[5] = b[1];
        } else {
            std::copy(b.begin(), b.end(), w.bytes.begin() + std::ptrdiff_t(patch.replace_from_offset));
        }
        // With omit-when-default set, a non-default value that happens to encode to the expected
        // bytes still yields a write, which keeps its guard in the plan.
        if (w.bytes == w.guard && !patch.replace_from_omit_when_default) return;
    }
    plan.writes.push_back(std::move(w));
}

// Verified resource bytes of one package, loaded at most once per (feature, resource).
struct ResourceBytes {
    // Both are references, so the package and its selection must outlive this object;
    // package_content creates one on its stack for a single package.
    const ModPackage& p;
    const ModSelection& s;
    std::map<std::pair<std::string, std::string>, std::shared_ptr<const std::vector<uint8_t>>> cache;

    bool load(const ModResource& r, std::shared_ptr<const std::vector<uint8_t>>& out, std::string& error) {
        auto key = std::make_pair(r.feature, r.id);
        // Only successful loads are cached, so overlays cutting pieces from one resource share its
        // bytes, while a failed load is tried again on the next request.
        if (auto it = cache.find(key); it != cache.end()) {
            out = it->second;
            return true;
        }
        const std::filesystem::path path = effective_resource_path(p, s, r.feature, r.id, {});
        if (path.empty()) {
            // An empty error with a false result means that no file is selected; callers then
            // supply their own wording.
            error.clear();
            return false;
        }
        if (!load_mod_media(path, r.format, r.size, r.sha256, out, error)) return false;
        cache[key] = out;
        return true;
    }
};

// Appends one package's content to the plan: writes or derived discs, then overlays, plugins and
// resources. A faulty item adds an error and is skipped while the rest goes on, so one call can
// report several. Nothing is compared between packages here; check_whole_plan does that
// afterwards.
void package_content(const ModPackageManager& m, const ModPackage& p, const ModSelection& s,
                     const ModBuiltinResolverContext& context, ModResolution& plan, bool preview) {
    ResourceBytes bytes{p, s, {}};
    if (p.resolver == "declarative") {
        if (is_legacy_package(p) && s.enabled)
            for (const ModDerivedDisc& d : p.derived_disc)
                if (conditions_match(p, s, "legacy", d.when))
                    plan.derived_discs.push_back({d.kind, d.patch, d.patch_sha256, d.output_size, d.output_sha256, p.id});
        std::vector<const ModPatch*> patches;
        for (const ModPatch& q : p.patch) {
            if (!feature_on(p, s, q.feature) || !conditions_match(p, s, q.feature, q.when)) continue;
            if (q.has_when_integer && !integer_test(q, effective_option_value(p, s, q.feature, q.when_integer_option)))
                continue;
            patches.push_back(&q);
        }
        // The stable sort lets patches with equal `order` keep the package's own sequence. That
        // sequence matters, because it decides which write check_whole_plan sees first and also
        // enters the fingerprint.
        std::stable_sort(patches.begin(), patches.end(), [](auto a, auto b) { return a->order < b->order; });
        for (const ModPatch* q : patches) patch_write(p, s, *q, plan);
    } else if (const ModBuiltinResolver* r = mod_find_builtin_resolver(p.resolver.substr(8))) {
        // A resolver that fails without a message gets a general one, so its failure cannot pass
        // as success. If `errors` already holds something, the plan is refused anyway.
        if (!(*r)(p, s, context, plan.writes, plan.errors) && plan.errors.empty())
            plan.errors.push_back(p.id + ": built-in resolver failed");
    }
    std::vector<const ModOverlay*> overlays;
    for (const ModOverlay& o : p.overlay) {
        // In a preview, a package with prepare steps has its resource-backed overlays skipped here
        // and its resources skipped further down, so files not yet there are not reported as
        // errors.
        if (preview && !p.prepare.empty() && !o.resource.empty()) continue;
        if (!feature_on(p, s, o.feature) || !conditions_match(p, s, o.feature, o.when)) continue;
        // The overlay can ask for the other feature to be on or to be off; when_feature_enabled
        // says which.
        if (o.has_when_feature && other_feature_on(context, o) != o.when_feature_enabled) continue;
        overlays.push_back(&o);
    }
    std::stable_sort(overlays.begin(), overlays.end(), [](auto a, auto b) { return a->order < b->order; });
    for (const ModOverlay* o : overlays) {
        const std::string who = owner(p.id, o->feature);
        std::vector<uint8_t> payload;
        std::string why;
        if (!o->resource.empty()) {
            const ModResource* r = find_resource(p, o->feature, o->resource);
            std::shared_ptr<const std::vector<uint8_t>> data;
            // The order of these tests matters: `data` is set once the load succeeds, and the
            // offset is checked before it is subtracted from the size. With 100 bytes and offset
            // 90, a size of 10 fits and 11 does not.
            if (!r || !bytes.load(*r, data, why) || o->resource_offset > data->size() ||
                o->size > data->size() - o->resource_offset) {
                plan.errors.push_back(who + ": " + (why.empty() ? "overlay resource is unavailable or out of bounds" : why));
                continue;
            }
            payload.assign(data->begin() + std::ptrdiff_t(o->resource_offset),
                           data->begin() + std::ptrdiff_t(o->resource_offset + o->size));
        } else if (!read_file(o->file, payload, &why)) {
            plan.errors.push_back(who + ": " + why);
            continue;
        }
        // The file may have been altered since the package was installed, so length and digest are
        // checked on the very bytes that go into the plan. For a resource the digest covers the
        // cut-out piece, not the whole file.
        if (payload.size() != o->size ||
            fingerprint_text(std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size())) !=
                o->sha256) {
            plan.errors.push_back(who + ": overlay payload changed after installation");
            continue;
        }
        plan.overlays.push_back({o->target, o->offset, std::move(payload), o->sha256, o->expected_sha256, p.id, o->feature});
    }
    std::vector<const ModPlugin*> plugins;
    for (const ModPlugin& g : p.plugin)
        if (feature_on(p, s, g.feature) && conditions_match(p, s, g.feature, g.when)) plugins.push_back(&g);
    std::stable_sort(plugins.begin(), plugins.end(), [](auto a, auto b) { return a->order < b->order; });
    for (const ModPlugin* g : plugins) {
        std::string why;
        // Resolving really loads the library, in a preview too, so a plugin that cannot be loaded
        // fails the plan now and not when the game starts.
        if (!mod_load_plugin_library(p.folder, g->id, why)) {
            plan.errors.push_back(owner(p.id, g->feature) + ": plugin is unavailable: " + g->id +
                                  (why.empty() ? "" : " (" + why + ")"));
            continue;
        }
        plan.plugins.push_back({g->id, p.id, g->feature, g->netplay_local_view, g->netplay_input,
                                g->netplay_host_output, g->netplay_host_only});
    }
    if (preview && !p.prepare.empty()) return;
    for (const ModResource& r : p.resource) {
        if (r.input_only || !feature_on(p, s, r.feature) || !conditions_match(p, s, r.feature, r.when)) continue;
        const std::filesystem::path path =
            effective_resource_path(p, s, r.feature, r.id, m.generated_resource_default(p.id, r.feature, r.id));
        if (path.empty()) {
            // An optional resource without a file is simply left out; a required one fails the
            // plan.
            if (r.required) plan.errors.push_back(owner(p.id, r.feature) + ": required resource not selected: " + r.id);
            continue;
        }
        ModResolution::Resource res{p.id, r.feature, r.id, path, r.format, r.sha256, r.size, nullptr};
        // A resource with a digest is verified and carries its bytes in the plan. One without a
        // digest keeps null data and just its path, and canonical_resolution tells the two apart
        // by that.
        if (!r.sha256.empty()) {
            std::string why;
            if (!bytes.load(r, res.data, why)) {
                plan.errors.push_back(owner(p.id, r.feature) + ": " + r.id + ": " +
                                      (why.empty() ? "resource is unavailable" : why));
                continue;
            }
        }
        plan.resources.push_back(std::move(res));
    }
}

// Length-prefixed free text: a name holding a separator cannot imitate two fields.
void put(std::string& out, std::string_view text) {
    // The length counts bytes: "a;b" becomes "3:a;b;", so the separator inside it cannot be taken
    // for the end.
    out += std::to_string(text.size());
    out += ':';
    out += text;
    out += ';';
}
void put_bytes(std::string& out, const std::vector<uint8_t>& b) {
    put(out, hex_bytes(std::string_view(reinterpret_cast<const char*>(b.data()), b.size())));
}

}  // namespace

// Writes the plan as one exact text whose digest is the plan's fingerprint. Any change in form or
// order here changes the fingerprint of plans that are otherwise the same, so the version in the
// first line should change with it.
std::string canonical_resolution(const ModResolution& plan, const std::string& disc_sha256) {
    std::string t = "ambertide-mod-plan/v1\nsource_disc=";
    put(t, disc_sha256);
    t += '\n';
    for (const ModPackage* p : plan.packages) {
        t += "package ";
        put(t, p->id);
        put(t, p->version);
        const ModSelection& s = selection_or_empty(plan.selections, p->id);
        t += s.enabled ? "1;" : "0;";
        // Option values sit in an ordered map, so the text does not depend on the sequence in
        // which they were set.
        for (const auto& [k, v] : s.values) put(t, k), put(t, v);
        for (const auto& [fid, fs] : s.features) {
            t += "f ";
            put(t, fid);
            // Three states are kept apart: switched on, switched off, and "-" where no choice was
            // stored.
            t += fs.enabled_set ? (fs.enabled ? "1;" : "0;") : "-;";
            for (const auto& [k, v] : fs.values) put(t, k), put(t, v);
            for (const auto& [k, v] : fs.resources) put(t, k), put(t, v);
        }
        t += '\n';
    }
    for (const auto& w : plan.writes) {
        // The target enters as its enumerator's number, so renumbering ModPatchTarget would change
        // fingerprints.
        t += "write " + std::to_string(int(w.target)) + " " + std::to_string(w.address) + ";";
        put_bytes(t, w.guard);
        put_bytes(t, w.bytes);
        for (const auto& f : w.fields) t += std::to_string(f.offset) + ";", put_bytes(t, f.bytes);
        put(t, w.package_id);
        put(t, w.feature_id);
        t += '\n';
    }
    for (const auto& o : plan.overlays) {
        t += "overlay " + std::to_string(int(o.target)) + " " + std::to_string(o.offset) + ";";
        // The digest stands for the payload, which package_content has already checked against it.
        put(t, o.sha256);
        put(t, o.expected_sha256);
        put(t, o.package_id);
        put(t, o.feature_id);
        t += '\n';
    }
    for (const auto& d : plan.derived_discs) {
        t += "derived ";
        put(t, d.kind);
        put(t, d.patch_sha256);
        put(t, std::to_string(d.output_size));
        put(t, d.output_sha256);
        put(t, d.package_id);
        t += '\n';
    }
    for (const auto& g : plan.plugins) {
        t += "plugin ";
        put(t, g.plugin_id);
        put(t, g.package_id);
        put(t, g.feature_id);
        t += '\n';
    }
    for (const auto& r : plan.resources) {
        t += "resource ";
        put(t, r.package_id);
        put(t, r.feature_id);
        put(t, r.resource_id);
        put(t, r.format);
        // Verified media stands by its size and digest; any other resource by its path.
        if (r.data) {
            put(t, std::to_string(r.data->size()));
            put(t, r.sha256);
        } else {
            // u8string gives UTF-8 whatever the platform's native path encoding is.
            const std::u8string u8 = r.path.u8string();
            put(t, std::string_view(reinterpret_cast<const char*>(u8.data()), u8.size()));
        }
        t += '\n';
    }
    return t;
}

// Works in stages: pick the active packages, check them one by one and against each other, order
// them by dependency, gather their content, then compare it all. Errors pile up within a stage,
// but content is not gathered once the earlier stages have found one. `ok` is set on the last path
// alone, after the fingerprint.
ModResolution ModPackageManager::resolve(const std::string& game_id, const std::string& exe_sha256,
                                         const std::string& disc_sha256, bool preview) const {
    ModResolution plan;
    const auto sels = effective_selections(&plan.implicit_features, &plan.diagnostics, &plan.errors);
    std::map<std::string, const ModPackage*> active;
    for (const auto& [id, versions] : catalog) {
        const bool has = sels.count(id) != 0;
        const ModSelection& s = selection_or_empty(sels, id);
        const ModPackage* p = find_selected(catalog, id, s);
        if (!p) {
            // Packages without a selection are walked too, but a missing version is an error just
            // for one that was selected.
            if (has) plan.errors.push_back("selected package/version is not installed: " + id);
            continue;
        }
        // A package with no feature switched on is left out before the target test, so it may sit
        // in the catalog for another game without causing an error.
        if (!has_enabled_feature(*p, s)) continue;
        if (!target_matches(*p, game_id, exe_sha256, disc_sha256)) {
            plan.errors.push_back("package does not target this game/image: " + id);
            continue;
        }
        active[id] = p;
    }
    for (const auto& [id, p] : active) {
        const ModSelection& s = selection_or_empty(sels, id);
        for (const ModRequirement& d : p->dependency) {
            // The dependency must itself be active; being installed is not enough.
            auto it = active.find(d.id);
            if (it == active.end())
                plan.errors.push_back(id + " requires enabled package " + d.id);
            else if (!version_satisfies(it->second->version, d.version))
                plan.errors.push_back(id + " requires " + d.id + " " + d.version);
        }
        // It is enough that one side declares the conflict. When both do, it is reported from
        // each.
        for (const std::string& c : p->conflicts)
            if (active.count(c)) plan.errors.push_back(id + " conflicts with " + c);
        std::string fid, why;
        if (!package_constraints_satisfied(*p, s, &fid, &why)) plan.errors.push_back(id + "/" + fid + ": " + why);
        if (sels.count(id)) {
            for (const ModOption& o : p->option) {
                const ModFeature* f = find_feature(*p, o.feature);
                // Values stored for a feature that is off are not checked, so an old setting there
                // does not block the plan.
                if (!f || !feature_on(*p, s, f->id)) continue;
                // A legacy feature's values lie on the package's selection, others under the
                // feature's own entry. Where nothing is stored there is nothing to validate.
                const std::map<std::string, std::string>* values = &s.values;
                if (!f->legacy) {
                    auto fs = s.features.find(f->id);
                    if (fs == s.features.end()) continue;
                    values = &fs->second.values;
                }
                auto v = values->find(o.id);
                if (v != values->end() && !valid_option_value(o, v->second))
                    plan.errors.push_back(id + "/" + f->id + ": invalid value for " + o.id);
            }
        }
        if (p->resolver.starts_with("builtin:") && !mod_find_builtin_resolver(p->resolver.substr(8)))
            plan.errors.push_back(id + ": built-in resolver is unavailable: " + p->resolver.substr(8));
    }
    // 0 is not yet seen, 1 is on the current path, 2 is finished. Meeting a 1 again means the path
    // has come back to itself: with A needing B and B needing A, the second visit to A reports the
    // cycle and returns, so the recursion ends.
    std::map<std::string, int> mark;
    std::function<void(const std::string&)> visit = [&](const std::string& id) {
        int& m = mark[id];
        if (m == 2) return;
        if (m == 1) {
            plan.errors.push_back("dependency cycle includes " + id);
            return;
        }
        m = 1;
        const ModPackage* p = active.at(id);
        std::vector<std::string> deps;
        for (const ModRequirement& d : p->dependency)
            if (active.count(d.id)) deps.push_back(d.id);
        // Sorting makes the order independent of how a package lists its dependencies, which keeps
        // the fingerprint stable.
        std::sort(deps.begin(), deps.end());
        for (const std::string& d : deps) visit(d);
        mark[id] = 2;
        // Added after its dependencies, so those come first. If A needs B and C, and B needs C,
        // the result is C, B, A.
        plan.packages.push_back(p);
    };
    for (const auto& [id, p] : active) visit(id);
    // Stops before any file is read or plugin loaded, since a plan with a missing or conflicting
    // package would only produce follow-on errors.
    if (!plan.errors.empty()) {
        plan.packages.clear();
        return plan;
    }
    const ModBuiltinResolverContext context{active, sels};
    for (const ModPackage* p : plan.packages)
        package_content(*this, *p, selection_or_empty(sels, p->id), context, plan, preview);
    check_whole_plan(plan);
    // A failed plan gives up its content as a whole, so a caller cannot apply half of it; errors
    // and diagnostics stay for display.
    if (!plan.errors.empty()) {
        plan.packages.clear();
        plan.writes.clear();
        plan.overlays.clear();
        plan.derived_discs.clear();
        plan.plugins.clear();
        plan.resources.clear();
        return plan;
    }
    // Must come before the fingerprint, because canonical_resolution reads the selections from the
    // plan; without this each package would be written as if nothing had been chosen.
    plan.selections = sels;
    plan.fingerprint = fingerprint_text(canonical_resolution(plan, disc_sha256));
    plan.ok = true;
    return plan;
}

}  // namespace AmbertideV4
