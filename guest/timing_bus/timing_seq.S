# Measured sequences: each routine reads root counter 2 (a0 = its counter register), runs its
# body, reads the counter again and returns the difference in system-clock cycles. a1 points at
# a RAM buffer, a2 at an I/O register the body may use.
#include "counter_seq.inc"

SEQ seq_nop0
END seq_nop0

SEQ seq_nop1
    nop
END seq_nop1

SEQ seq_nop9
    nop; nop; nop; nop; nop; nop; nop; nop; nop
END seq_nop9

SEQ seq_nop20
    .rept 20
    nop
    .endr
END seq_nop20

# Four RAM stores back to back, then four with two NOPs between each.
SEQ seq_sw4
    sw      $zero, 0($a1)
    sw      $zero, 4($a1)
    sw      $zero, 8($a1)
    sw      $zero, 12($a1)
END seq_sw4

SEQ seq_sw8
    .rept 8
    sw      $zero, 0($a1)
    .endr
END seq_sw8

# Two RAM loads back to back: the second retires the first.
SEQ seq_lw_lw
    lw      $t2, 0($a1)
    lw      $t3, 4($a1)
    nop
END seq_lw_lw

# One RAM load whose value the next instruction uses.
SEQ seq_lw_use
    lw      $t2, 0($a1)
    nop
    addu    $t2, $t2, $t2
END seq_lw_use

# A multiply whose result is read at once.
SEQ seq_mult_mflo
    lui     $t2, 0x7FFF
    mult    $t2, $t2
    mflo    $t2
END seq_mult_mflo

SEQ seq_div_mflo
    li      $t2, 100
    li      $t3, 7
    div     $zero, $t2, $t3
    mflo    $t2
END seq_div_mflo

# GTE commands whose result is read at once.
SEQ seq_rtps_mfc2
    cop2    0x0180001
    mfc2    $t2, $14
    nop
END seq_rtps_mfc2

# The GTE result read, then nine independent instructions.
SEQ seq_rtps_mfc2_nop9
    cop2    0x0180001
    mfc2    $t2, $14
    .rept 9
    nop
    .endr
END seq_rtps_mfc2_nop9

SEQ seq_nclip_mfc2
    cop2    0x1400006
    mfc2    $t2, $24
    nop
END seq_nclip_mfc2

SEQ seq_rtpt_mfc2
    cop2    0x0280030
    mfc2    $t2, $14
    nop
END seq_rtpt_mfc2

# A store to an I/O register (a2) between the two reads.
SEQ seq_io_sw
    sw      $zero, 0($a2)
END seq_io_sw

# A load from an I/O register (a2) between the two reads.
SEQ seq_io_lw
    lw      $t2, 0($a2)
END seq_io_lw

# Byte and half-word RAM loads back to back, like two word loads.
SEQ seq_lh_lb
    lh      $t2, 0($a1)
    lb      $t3, 2($a1)
    nop
END seq_lh_lb

# An unaligned word: two loads into the same register.
SEQ seq_lwl_lwr
    lwl     $t2, 3($a1)
    lwr     $t2, 0($a1)
    nop
END seq_lwl_lwr

# A GTE data register loaded from RAM, then from an I/O register (a2).
SEQ seq_lwc2_ram
    lwc2    $0, 0($a1)
    nop
END seq_lwc2_ram

SEQ seq_lwc2_io
    lwc2    $0, 0($a2)
    nop
END seq_lwc2_io

# A GTE register write while a command runs, and a command issued while one runs.
SEQ seq_rtps_mtc2
    cop2    0x0180001
    mtc2    $t2, $0
    nop
END seq_rtps_mtc2

SEQ seq_nclip_nclip_mfc2
    cop2    0x1400006
    cop2    0x1400006
    mfc2    $t2, $24
    nop
END seq_nclip_nclip_mfc2

# A short multiply read after five and after seven independent instructions.
SEQ seq_mult_nop5_mfhi
    li      $t2, 5
    mult    $t2, $t2
    .rept 5
    nop
    .endr
    mfhi    $t3
END seq_mult_nop5_mfhi

SEQ seq_mult_nop7_mfhi
    li      $t2, 5
    mult    $t2, $t2
    .rept 7
    nop
    .endr
    mfhi    $t3
END seq_mult_nop7_mfhi

# Byte and half-word loads of an I/O register (a2).
SEQ seq_io_lb
    lb      $t2, 0($a2)
END seq_io_lb

SEQ seq_io_lh
    lh      $t2, 0($a2)
END seq_io_lh
