// A mod provider table over features and options a test lays out: it answers the launcher's
// lookups, stores what the launcher sets, counts the switches and option changes, and refuses
// the option a test names (with its error text). One instance per test; its table points at it.
#pragma once
#include <string>
#include <vector>

#include "launcher/model/launcher_mod_provider.h"

namespace psx_test {

struct FakeModOption {
    std::string id, label, value;
    int type = 0;  // 0 boolean, 1 choice, 2 integer, 3 text
    std::vector<std::string> choices = {};
    bool disabled = false;
    int32_t min = 0, max = -1;  // an integer's range; none while max is below min
};

// A file or folder a feature needs; set_path takes any path but `refuse_resource`'s.
struct FakeModResource {
    std::string id, label, path = {};
    bool required = true;
    std::string format = "file", patterns = {}, description = {};
};

struct FakeModFeature {
    std::string package, id, name, note;
    bool enabled = false, forces_vsync_off = false;
    std::vector<FakeModOption> options;
    std::string group = {};
    bool hidden = false;
    int channel = 0;
    bool quick = false, camera = false;
    std::vector<FakeModResource> resources = {};
};

// A package switched and configured whole (a provider without features).
struct FakeModPackage {
    std::string id, name, version;
    bool enabled = false;
    std::vector<FakeModOption> options = {};
};

class FakeModProvider {
public:
    FakeModProvider();
    FakeModProvider(const FakeModProvider&) = delete;
    FakeModProvider& operator=(const FakeModProvider&) = delete;
    const VantorLauncherCModProvider* table() const { return &table_; }
    std::vector<FakeModFeature> features;
    // The option set with this id is refused, and error() then answers `refusal`.
    std::string refuse_option, refusal;
    // Switching the feature with this id is refused with `refusal`.
    std::string refuse_feature;
    int enables = 0, sets = 0;
    // The commit slot (off until with_commit): its answer and the images it was given.
    void with_commit(bool accept) {
        commit_accepts = accept;
        table_.commit = [](void* u, const char* image) {
            FakeModProvider* p = self(u);
            p->committed.push_back(image ? image : "(null)");
            if (!p->commit_accepts) p->last_error_ = p->refusal;
            return p->commit_accepts ? 1 : 0;
        };
    }
    bool commit_accepts = true;
    std::vector<std::string> committed;
    void hide_hidden(bool on) { table_.hide_hidden_features = on ? 1 : 0; }
    // The resource and quick-mods slots (off until asked for); resource paths set, in order.
    void with_resources();
    void with_quick();
    std::string refuse_resource;
    std::vector<std::string> resource_sets;
    // Package mode: the packages below and their slots, and no feature slots at all.
    void packages_only();
    std::vector<FakeModPackage> packages;
    FakeModPackage* package(const std::string& id);

    FakeModFeature* feature(const std::string& package, const std::string& id);
    std::string value(const std::string& package, const std::string& feature, const std::string& option);

    // Adds the enhancement packages and runtime display options the console's picture presets act
    // on, each choice offering both preset values; `with_4x` false leaves "4x" out of the resolutions.
    void add_preset_packages(bool with_4x = true);

private:
    VantorLauncherCModProvider table_{};
    std::string last_error_;
    static FakeModProvider* self(void* user) { return static_cast<FakeModProvider*>(user); }
    const FakeModOption* option(const char* package, const char* feature, const char* id);
};

}  // namespace psx_test
