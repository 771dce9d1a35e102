# Sixteen loads of one width back to back between two reads of root counter 2 (a0 = its counter
# register, a1 = the address read), and the same two counter reads with nothing between; each
# returns the difference in system-clock cycles. The loads alternate two target registers so that
# none waits for the one before.
    .set noreorder
    .set noat
    .text

    .macro SEQ name, op
    .globl \name
    .ent \name
\name:
    nop
    lw      $t0, 0($a0)
    .rept 8
    \op     $t2, 0($a1)
    \op     $t3, 0($a1)
    .endr
    lw      $t1, 0($a0)
    nop
    subu    $v0, $t1, $t0
    jr      $ra
    andi    $v0, $v0, 0xFFFF
    .end \name
    .endm

SEQ access_lb16, lb
SEQ access_lh16, lh
SEQ access_lw16, lw

    .globl access_none
    .ent access_none
access_none:
    nop
    lw      $t0, 0($a0)
    lw      $t1, 0($a0)
    nop
    subu    $v0, $t1, $t0
    jr      $ra
    andi    $v0, $v0, 0xFFFF
    .end access_none
