// The check every site table of the widescreen layer passes before its first use: each listed
// address must hold one of the words its records expect (several records may share an address
// when different programs load there). One that holds none refuses the whole table, with a
// message on standard error; returns whether the table is accepted.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "core/memory.h"

template <typename Site, typename Addr, typename Word>
bool ws_site_table_matches_memory(const Site* sites, int n, Addr addr, Word word, const char* prefix,
                                  const char* table) {
    for (int i = 0; i < n; i++) {
        const uint32_t at = addr(sites[i]) | 0x80000000u;
        const uint32_t have = psx_read_word(at);
        bool ok = false;
        for (int j = 0; j < n && !ok; j++) ok = addr(sites[j]) == addr(sites[i]) && word(sites[j]) == have;
        if (ok) continue;
        fprintf(stderr, "%s%s: the guest word at 0x%08X is 0x%08X, not the expected 0x%08X; the table's %d sites stay unused\n",
                prefix, table, at, have, word(sites[i]), n);
        return false;
    }
    return true;
}
