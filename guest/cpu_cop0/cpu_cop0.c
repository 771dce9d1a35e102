/* Guest CPU test: COP0 exceptions through our own handler at 0x80000080 (SYSCALL, BREAK, AdEL,
 * AdES, an exception in a branch delay slot with BD/BT), the status stack pushed and popped by
 * RFE, MTC0/MFC0, and ADD overflow, which this machine does not trap. */
#include "guest_test.h"

#include <stdint.h>

#include "guest_exc.h"

static uint32_t sr_read(void) {
    uint32_t v;
    __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(v));
    return v;
}
static void sr_write(uint32_t v) { __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(v)); }

static uint32_t code_of(uint32_t cause) { return (cause >> 2) & 31; }

static volatile uint32_t data[2] __attribute__((aligned(8))) = {0x11223344u, 0x55667788u};

int main(void) {
    install_vector();
    sr_write(0x0000000Cu); /* interrupts disabled; previous-mode bits set to see the stack move */
    uint32_t at, before = exc_record[COUNT];

    __asm__ volatile(".set noreorder\n\tla %0, 1f\n1:\tsyscall\n\tnop\n\t.set reorder" : "=&r"(at));
    gt_check("syscall-taken", exc_record[COUNT] - before, 1);
    gt_check("syscall-code", code_of(exc_record[CAUSE]), 8);
    gt_check("syscall-epc", exc_record[EPC], at);
    gt_check("syscall-sr-pushed", exc_record[SR] & 0x3F, 0x30);
    gt_check("rfe-pops-sr", sr_read() & 0x3F, 0x3C);
    sr_write(0x0000000Cu);

    __asm__ volatile(".set noreorder\n\tla %0, 1f\n1:\tbreak 7\n\tnop\n\t.set reorder" : "=&r"(at));
    gt_check("break-code", code_of(exc_record[CAUSE]), 9);
    gt_check("break-epc", exc_record[EPC], at);

    uint32_t base = (uint32_t)data, got = 0xABCD;
    __asm__ volatile(".set noreorder\n\tla %0, 1f\n1:\tlw %1, 1(%2)\n\tnop\n\t.set reorder"
                     : "=&r"(at), "+r"(got) : "r"(base));
    gt_check("adel-lw-code", code_of(exc_record[CAUSE]), 4);
    gt_check("adel-lw-epc", exc_record[EPC], at);
    gt_check("adel-lw-badvaddr", exc_record[BADV], base + 1);
    gt_check("adel-lw-no-write", got, 0xABCD);
    __asm__ volatile(".set noreorder\n\tla %0, 1f\n1:\tlh %1, 3(%2)\n\tnop\n\t.set reorder"
                     : "=&r"(at), "+r"(got) : "r"(base));
    gt_check("adel-lh-code", code_of(exc_record[CAUSE]), 4);
    gt_check("adel-lh-badvaddr", exc_record[BADV], base + 3);
    __asm__ volatile(".set noreorder\n\tla %0, 1f\n1:\tsw $0, 2(%1)\n\tnop\n\t.set reorder"
                     : "=&r"(at) : "r"(base) : "memory");
    gt_check("ades-sw-code", code_of(exc_record[CAUSE]), 5);
    gt_check("ades-sw-epc", exc_record[EPC], at);
    gt_check("ades-sw-badvaddr", exc_record[BADV], base + 2);
    gt_check("ades-sw-no-store", data[0], 0x11223344u);
    gt_check("adel-cause-bd-clear", exc_record[CAUSE] >> 31, 0);

    /* A taken branch whose delay slot faults: EPC is the branch, Cause has BD and BT. */
    uint32_t skipped = 0;
    __asm__ volatile(".set noreorder\n\tla $t0, 2f\n\tsw $t0, %3\n\tla %0, 1f\n"
                     "1:\tbeq $0, $0, 3f\n\tlw $t1, 1(%2)\n\taddiu %1, %1, 1\n3:\taddiu %1, %1, 16\n2:\tnop\n\t.set reorder"
                     : "=&r"(at), "+r"(skipped) : "r"(base), "m"(exc_record[RESUME]) : "t0", "t1", "memory");
    gt_check("slot-fault-code", code_of(exc_record[CAUSE]), 4);
    gt_check("slot-fault-epc-is-branch", exc_record[EPC], at);
    gt_check("slot-fault-bd", exc_record[CAUSE] >> 31, 1);
    gt_check("slot-fault-bt", (exc_record[CAUSE] >> 30) & 1, 1);
    gt_check("slot-fault-branch-not-completed", skipped, 0);

    /* ADD overflow does not trap on this machine: the result wraps. */
    before = exc_record[COUNT];
    uint32_t big = 0x7FFFFFFFu, one = 1, sum;
    __asm__ volatile("add %0, %1, %2" : "=r"(sum) : "r"(big), "r"(one));
    gt_check("add-overflow-wraps", sum, 0x80000000u);
    gt_check("add-overflow-no-trap", exc_record[COUNT] - before, 0);

    /* MTC0/MFC0 round trip of a writable register (EPC is read-only to software in practice, so
     * use SR's bits that do not change the machine's behaviour here). */
    sr_write(0x0000000Cu | 0x0000FF00u);
    gt_check("mtc0-mfc0-sr", sr_read() & 0xFF3F, 0xFF0C);
    sr_write(0);
    return gt_done();
}
