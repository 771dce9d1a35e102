// Byte copies of the state records the machine lists, and where a record now differs from its
// copy: the reset, save-state and layer tests compare records through these.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/state_record.h"

struct MachineStateEntry;

namespace psx_test {

struct TakenRecord {
    const PsxStateRecord* r;
    std::vector<uint8_t> bytes;
};

// Copies of records[0..count), or of every record the machine's list gives, in list order. keep
// (when given) chooses which records are taken.
std::vector<TakenRecord> take_records(const PsxStateRecord* records, size_t count,
                                      bool (*keep)(const PsxStateRecord&) = nullptr);
std::vector<TakenRecord> take_machine_records(bool (*keep)(const PsxStateRecord&) = nullptr);
// The same over the host-side list (machine_host_state_entries).
std::vector<TakenRecord> take_host_records(bool (*keep)(const PsxStateRecord&) = nullptr);
// The host-side list's entry of that name; null when none is registered.
const MachineStateEntry* host_state_entry(const char* name);
// The first byte at which the record now differs from its copy; its size when it does not.
size_t first_difference(const TakenRecord& taken);
// "name (byte N of M)" for each copy whose record now differs, joined by ", "; empty when none.
std::string records_differing(const std::vector<TakenRecord>& taken);

}  // namespace psx_test
