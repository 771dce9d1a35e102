// Launcher mod table (see the header): every slot forwards to the mod runtime's own provider table
// (mods/mod_launcher_provider.h), which does the work (texture-pack checks, saving, the preview
// plan) and fills its records; this file only copies them into the launcher's record shapes.
#include "host/launcher/launcher_mod_table.h"
#include "core/state_contents.h"

#include <cstdio>
#include <string>

#include "mods/mod_launch_timing.h"
#include "mods/mod_launcher_provider.h"
#include "mods/mod_runtime.h"

namespace {

namespace rt = AmbertideV4;

// Carries the reason for the last failed change from the runtime to the launcher. The slots that
// install, remove, switch, set or commit write it, mostly through result(), and t_error hands it
// out. The counting and reading slots leave it alone, so a reason survives while the launcher
// reads its lists again; the next change, failed or not, replaces it.
std::string s_error;

// The provider is fetched at each use, and its pointer is dereferenced untested, so the slots need
// an initialised runtime. launcher_mod_table() hands the table out only in that case.
rt::VantorLauncherCModProvider& mods() { return *rt::mod_runtime_launcher_provider(); }

// N is deduced from the destination array, so the limit always matches the field and a plain
// pointer does not compile as a destination. Longer text is cut to N - 1 characters and still
// terminated: "abcde" into a char[4] leaves "abc". Passing src through "%s" keeps percent signs in
// a package's own text literal.
template <size_t N>
void put(char (&dst)[N], const char* src) {
    std::snprintf(dst, N, "%s", src);
}

template <size_t N>
void put(char (&dst)[N], const std::string& src) {
    put(dst, src.c_str());
}

// The runtime's result, with its error kept for error().
int result(int ok, const char* prefix = "") {
    // The runtime call has already run, as the argument, so its error text is copied here before
    // another runtime call can change it. Success empties the text, so that error() does not
    // repeat an older reason.
    s_error = ok ? "" : std::string(prefix) + mods().error(nullptr);
    return ok;
}

// The pointer leads into s_error's own buffer and holds only until a change slot next assigns the
// string; a caller that needs the text longer has to copy it.
const char* t_error(void*) { return s_error.c_str(); }

int t_count(void*) { return mods().feature_count(nullptr); }

int t_feature(void*, int index, VantorLauncherCModFeature* out) {
    // Two record types share this name: the one under rt is the runtime's, the unqualified one the
    // launcher's. The reading slots below follow the same pattern: the runtime fills a local
    // record, a refusal returns 0 with *out untouched, and otherwise *out is zeroed first so that
    // fields not copied read as 0. The index is passed on as given, which leaves its range check
    // to the runtime.
    rt::VantorLauncherCModFeature f;
    if (!out || !mods().feature_get(nullptr, index, &f)) return 0;
    *out = VantorLauncherCModFeature{};
    put(out->id, f.id);
    put(out->package_id, f.package_id);
    // An empty name is replaced by the id; resources, options and packages get the same fallback
    // for their label or name.
    put(out->name, f.name[0] ? f.name : f.id);
    put(out->group, f.group);
    put(out->note, f.diagnostic);
    out->enabled = static_cast<int32_t>(f.enabled);
    out->option_count = static_cast<int32_t>(f.option_count);
    out->forces_vsync_off = static_cast<int32_t>(f.vsync_off);
    put(out->package_name, f.package_name);
    put(out->package_version, f.version);
    put(out->description, f.description);
    out->hidden = static_cast<int32_t>(f.hidden);
    out->channel = static_cast<int32_t>(f.channel);
    out->quick = static_cast<int32_t>(f.quick);
    return 1;
}

int t_resource_count(void*, const char* package, const char* feature) {
    return mods().feature_resource_count(nullptr, package, feature);
}

// A texture pack's folder arrives with the pack check's verdict as its presence and status.
int t_resource(void*, const char* package, const char* feature, int index, VantorLauncherCModResource* out) {
    rt::VantorLauncherCModResource r;
    if (!out || !mods().feature_resource_get(nullptr, package, feature, index, &r)) return 0;
    *out = VantorLauncherCModResource{};
    put(out->id, r.id);
    put(out->label, r.label[0] ? r.label : r.id);
    put(out->description, r.description);
    put(out->path, r.path);
    put(out->status, r.status);
    put(out->file_patterns, r.file_patterns);
    put(out->file_description, r.file_description);
    put(out->format, r.format);
    out->required = r.required;
    out->present = r.present;
    return 1;
}

int t_resource_set(void*, const char* package, const char* feature, const char* resource, const char* path) {
    return result(mods().feature_resource_set_path(nullptr, package, feature, resource, path));
}

int t_set_quick(void*, const char* package, const char* feature, int visible) {
    return result(mods().feature_set_quick(nullptr, package, feature, visible));
}

// The launcher numbers option types 0 boolean, 1 choice, 2 integer.
void copy_option(const rt::VantorLauncherCModOption& o, VantorLauncherCModOption* out) {
    *out = VantorLauncherCModOption{};
    put(out->id, o.id);
    put(out->label, o.label[0] ? o.label : o.id);
    put(out->description, o.description);
    put(out->group, o.group);
    put(out->value, o.value);
    // The runtime numbers integer 1 and choice 2, the reverse of the launcher, so the two are
    // swapped: 1 becomes 2, 2 becomes 1, and any other type is shown as boolean 0.
    out->type = o.type == 1 ? 2 : o.type == 2 ? 1 : 0;
    out->choice_count = o.choice_count;
    out->min = static_cast<int32_t>(o.min);
    out->max = static_cast<int32_t>(o.max);
    out->step = static_cast<int32_t>(o.step);
    out->disabled = static_cast<int32_t>(o.disabled);
}

int t_option(void*, const char* package, const char* feature, int index, VantorLauncherCModOption* out) {
    rt::VantorLauncherCModOption o;
    if (!out || !mods().feature_option_get(nullptr, package, feature, index, &o)) return 0;
    copy_option(o, out);
    return 1;
}

int t_diagnostic_count(void*, const char* package, const char* feature) {
    // The two diagnostic entries are tested before use because a provider may leave them null; the
    // launcher then sees a feature with no diagnostics instead of a call through a null pointer.
    return mods().diagnostic_count ? mods().diagnostic_count(nullptr, package, feature) : 0;
}

int t_diagnostic(void*, const char* package, const char* feature, int index, VantorLauncherCModDiagnostic* out) {
    rt::VantorLauncherCModDiagnostic d;
    if (!out || !mods().diagnostic_get || !mods().diagnostic_get(nullptr, package, feature, index, &d)) return 0;
    *out = VantorLauncherCModDiagnostic{};
    out->severity = d.severity;
    put(out->resource, d.resource);
    put(out->message, d.message);
    put(out->related_package, d.related_package);
    put(out->related_feature, d.related_feature);
    return 1;
}

int t_choice(void*, const char* package, const char* feature, const char* option, int index,
             VantorLauncherCModChoice* out) {
    rt::VantorLauncherCModChoice c;
    if (!out || !mods().feature_choice_get(nullptr, package, feature, option, index, &c)) return 0;
    *out = VantorLauncherCModChoice{};
    put(out->value, c.value);
    put(out->label, c.label);
    return 1;
}

int t_enable(void*, const char* package, const char* feature, int enable) {
    return result(mods().feature_enable(nullptr, package, feature, enable));
}

int t_set(void*, const char* package, const char* feature, const char* option, const char* value) {
    return result(mods().feature_set_option(nullptr, package, feature, option, value));
}

int t_commit(void*, const char* game_image) { return result(mods().commit(nullptr, game_image)); }

// The same commit with its preparation steps heard (on the launcher's worker): a derived disc
// or a media preparer can take long, and the player may cancel between steps.
int t_commit_with_progress(void*, const char* game_image, int (*report)(void* job, float progress, const char* text),
                           void* job) {
    // Opened before the preparation so that the scope spans all of it. ok is set only on the path
    // that succeeded; the failing return leaves it as the constructor set it.
    AmbertideV4::HostLaunchTimingScope timing(AmbertideV4::HOST_LAUNCH_PROVIDER_COMMIT, nullptr, nullptr);
    const AmbertideV4::ModPrepareProgress heard = [report, job](float fraction, const std::string& text) {
        // True lets the preparation go on: without a report callback it is never stopped from
        // here, and with one a return of 0 asks it to stop. The text pointer is valid only during
        // the call.
        return !report || report(job, fraction, text.c_str()) != 0;
    };
    std::string error;
    if (!AmbertideV4::mod_runtime_prepare_for_launcher(game_image ? game_image : "", error, heard)) {
        // result(0) takes its text from the provider's error call, not from the local string, so
        // the reason has to be stored in the runtime before result runs.
        AmbertideV4::mod_runtime_last_error() = error;
        return result(0);
    }
    AmbertideV4::mod_runtime_last_error().clear();
    timing.ok = true;
    return result(1);
}

int t_package_count(void*) { return mods().package_count(nullptr); }

int t_package(void*, int index, VantorLauncherCModPackage* out) {
    rt::VantorLauncherCModPackage p;
    if (!out || !mods().package_get(nullptr, index, &p)) return 0;
    *out = VantorLauncherCModPackage{};
    put(out->id, p.id);
    put(out->version, p.version);
    put(out->name, p.name[0] ? p.name : p.id);
    put(out->author, p.author);
    for (int i = 0; i < p.author_link_count; i++) {
        put(out->links[i].label, p.author_links[i].label);
        put(out->links[i].url, p.author_links[i].url);
    }
    out->link_count = p.author_link_count;
    put(out->description, p.description);
    put(out->license, p.license);
    put(out->source_name, p.source_name);
    put(out->source_url, p.source_url);
    out->enabled = static_cast<int32_t>(p.enabled);
    out->option_count = static_cast<int32_t>(p.option_count);
    out->removable = static_cast<int32_t>(p.removable);
    return 1;
}

// What a player can do about a failed install, by how the runtime's reason begins; anything
// else is a damaged or foreign archive.
struct InstallAdvice {
    // Compared with the beginning of the runtime's reason, letter for letter, so a reworded reason
    // there needs the same change here or it falls through to kArchiveAdvice. A trailing space
    // marks the place where a name follows.
    const char* reason_start;
    const char* advice;
};
constexpr const char* kFileAdvice = "Check that the file is still there and can be read, then press Install again.";
constexpr const char* kFolderAdvice =
    "Check that the game's mods folder can be written and the disk has room, then press Install again.";
// The first matching row wins, so a row whose start is also the start of a longer one has to stand
// after it.
constexpr InstallAdvice kInstallAdvice[] = {
    {"package version is already installed",
     "That version is already in Installed packages: remove it there first to install it again."},
    {"ZIP support is unavailable", "Install the zip library (Debian package libzip4), then start the game again."},
    {"this package contains only developer-channel features", "Use a package made for players of this game."},
    {"cannot open ", kFileAdvice},
    {"cannot read ", kFileAdvice},
    {"archive is too large", "Choose the package file itself: this file is too large to be one."},
    {"cannot scan packages", kFolderAdvice},
    {"cannot create ", kFolderAdvice},
    {"cannot extract ", kFolderAdvice},
    {"cannot publish ", kFolderAdvice},
    {"install staging path already exists", kFolderAdvice},
};
constexpr const char* kArchiveAdvice =
    "Download the package again, or ask its author for a copy made for this game, then press Install again.";

// rfind with position 0 tests only the beginning of the string, so a phrase further inside a
// reason does not match. The path must not be empty, since an empty one would match every reason;
// t_install turns that case away first.
const char* install_advice(const std::string& why, const char* path) {
    // A file that cannot be opened is named first in the reason.
    if (why.rfind(path, 0) == 0) return kFileAdvice;
    for (const InstallAdvice& a : kInstallAdvice)
        if (why.rfind(a.reason_start, 0) == 0) return a.advice;
    return kArchiveAdvice;
}

int t_install(void*, const char* path) {
    // Null and empty paths are refused before the runtime is asked, with a message of their own
    // because there is no runtime reason to quote.
    if (!path || !*path) {
        s_error = "The package could not be installed: no file was chosen. Press Install and choose the package file.";
        return 0;
    }
    if (mods().install(nullptr, path)) return result(1);
    // Copied at once, since both the message and the choice of advice need it. The reason "archive
    // is too large" gives "The package could not be installed: archive is too large. Choose the
    // package file itself: this file is too large to be one."
    const std::string why = mods().error(nullptr);
    s_error = "The package could not be installed: " + why + ". " + install_advice(why, path);
    return 0;
}

int t_remove(void*, const char* package, const char* version) {
    return result(mods().remove(nullptr, package, version));
}

// Versions are counted within one package: t_version's index runs over that package's versions,
// while t_select and t_remove name one by its version text.
int t_version_count(void*, const char* package) { return mods().version_count(nullptr, package); }

int t_version(void*, const char* package, int index, VantorLauncherCModVersion* out) {
    rt::VantorLauncherCModVersion v;
    if (!out || !mods().version_get(nullptr, package, index, &v)) return 0;
    *out = VantorLauncherCModVersion{};
    put(out->version, v.version);
    out->selected = static_cast<int32_t>(v.selected);
    return 1;
}

int t_select(void*, const char* package, const char* version) {
    return result(mods().select(nullptr, package, version));
}

}  // namespace

const VantorLauncherCModProvider* launcher_mod_table() {
    // One table serves the whole process: each call fills it again and returns the same address,
    // so the launcher may keep the pointer. Members not assigned below stay zero from the static
    // initialisation.
    static VantorLauncherCModProvider table{};
    // Has to come before the first use of mods(), which the hide_hidden_features line below
    // already makes.
    if (!AmbertideV4::mod_runtime_initialised()) return nullptr;
    // No slot reads its user argument; their state is s_error and the runtime itself.
    table.user = nullptr;
    table.error = t_error;
    table.feature_count = t_count;
    table.feature_get = t_feature;
    table.feature_option_get = t_option;
    table.feature_choice_get = t_choice;
    table.feature_enable = t_enable;
    table.feature_set_option = t_set;
    table.commit = t_commit;
    // Copied from the provider as it stands at this call, unlike the slots, which ask the runtime
    // each time they run.
    table.hide_hidden_features = mods().hide_hidden_features;
    table.package_count = t_package_count;
    table.package_get = t_package;
    table.install = t_install;
    table.remove = t_remove;
    table.version_count = t_version_count;
    table.version_get = t_version;
    table.select = t_select;
    table.feature_resource_count = t_resource_count;
    table.feature_resource_get = t_resource;
    table.feature_resource_set_path = t_resource_set;
    table.feature_set_quick = t_set_quick;
    table.diagnostic_count = t_diagnostic_count;
    table.diagnostic_get = t_diagnostic;
    // The runtime cannot say beforehand whether content is ready, so every PLAY commits on the
    // launcher's worker behind its progress window.
    table.async_prepare = 1;
    table.commit_with_progress = t_commit_with_progress;
    return &table;
}

const PsxStateRecord* launcher_mod_table_state_records(size_t* count) {
    // Lists s_error, this unit's one piece of changing text, as session state. The count set below
    // must equal the number of rows here, and the caller's count pointer must not be null.
    static const PsxStateRecord kRecords[] = {PSX_STATE_OBJECT("launcher_mod_table.error", s_error, PSX_STATE_SESSION)};
    *count = 1;
    return kRecords;
}
