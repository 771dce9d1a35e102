// Byte copies of listed state records and their comparison (see state_records.h).
#include "tests/support/state_records.h"

#include "machine/machine.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace psx_test {

namespace {

// A record's state as bytes: its own, or for a record of host objects its contents.
std::vector<uint8_t> state_bytes(const PsxStateRecord& r) {
    // A record with a contents callback is serialised through it and its size is not used, so two
    // copies of one record can differ in length. Other records are copied straight from memory for
    // r.size bytes.
    if (r.contents) {
        std::string c;
        r.contents(r.record, &c);
        return std::vector<uint8_t>(c.begin(), c.end());
    }
    const uint8_t* p = static_cast<const uint8_t*>(r.record);
    return std::vector<uint8_t>(p, p + r.size);
}

}  // namespace

// Each result owns its bytes but points back into the caller's records array, which must therefore
// outlive the returned vector. A count of 0 never touches records, so a null array is fine then.
std::vector<TakenRecord> take_records(const PsxStateRecord* records, size_t count,
                                      bool (*keep)(const PsxStateRecord&)) {
    std::vector<TakenRecord> out;
    for (size_t k = 0; k < count; ++k) {
        if (keep && !keep(records[k])) continue;
        out.push_back({&records[k], state_bytes(records[k])});
    }
    return out;
}

namespace {

std::vector<TakenRecord> take_entries(const MachineStateEntry* e, size_t n, bool (*keep)(const PsxStateRecord&)) {
    std::vector<TakenRecord> out;
    for (size_t i = 0; i < n; ++i) {
        size_t rn = 0;
        // An entry without a records function leaves rn at 0, so take_records gets null with a
        // count of 0 and adds nothing.
        const PsxStateRecord* r = e[i].records ? e[i].records(&rn) : nullptr;
        std::vector<TakenRecord> some = take_records(r, rn, keep);
        out.insert(out.end(), some.begin(), some.end());
    }
    return out;
}

}  // namespace

std::vector<TakenRecord> take_machine_records(bool (*keep)(const PsxStateRecord&)) {
    size_t n = 0;
    const MachineStateEntry* e = machine_state_entries(&n);
    return take_entries(e, n, keep);
}

std::vector<TakenRecord> take_host_records(bool (*keep)(const PsxStateRecord&)) {
    size_t n = 0;
    const MachineStateEntry* e = machine_host_state_entries(&n);
    return take_entries(e, n, keep);
}

const MachineStateEntry* host_state_entry(const char* name) {
    size_t n = 0;
    const MachineStateEntry* all = machine_host_state_entries(&n);
    for (size_t i = 0; i < n; ++i)
        if (std::strcmp(all[i].name, name) == 0) return &all[i];
    return nullptr;
}

size_t first_difference(const TakenRecord& taken) {
    if (!taken.r->contents) {
        // Plain records have a fixed size, so they are compared in place and the copy's length is
        // the one bound needed.
        const uint8_t* now = static_cast<const uint8_t*>(taken.r->record);
        size_t at = 0;
        while (at < taken.bytes.size() && now[at] == taken.bytes[at]) ++at;
        return at;
    }
    // Serialised contents may have shrunk or grown, hence both bounds. If 10 bytes were copied and
    // 6 matching ones remain, the result is 6. If 8 were copied and 12 are there now with the
    // first 8 equal, it is 7, since 8 would mean no difference.
    const std::vector<uint8_t> now = state_bytes(*taken.r);
    size_t at = 0;
    while (at < taken.bytes.size() && at < now.size() && now[at] == taken.bytes[at]) ++at;
    // Contents that only grew differ where the copy ends: at its last byte (contents always
    // hold a length, so never none).
    return at == taken.bytes.size() && now.size() != at ? std::max<size_t>(at, 1) - 1 : at;
}

std::string records_differing(const std::vector<TakenRecord>& taken) {
    std::string out;
    for (const TakenRecord& t : taken) {
        const size_t at = first_difference(t);
        // An index equal to the copy's length is first_difference's answer for an unchanged
        // record.
        if (at == t.bytes.size()) continue;
        out += std::string(out.empty() ? "" : ", ") + t.r->name + " (byte " + std::to_string(at) + " of " +
               std::to_string(t.bytes.size()) + ")";
    }
    return out;
}

}  // namespace psx_test
