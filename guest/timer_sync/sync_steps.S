# One run of a counter in a synchronisation mode: the mode written (which sets the counter to 0),
# one idle step, then ten steps that each end with a read of the counter, the counter never
# written again. a0 = the counter register, a1 = ten words for the readings, a2 = the mode
# register, a3 = the mode in its low half and the turns of the short wait after the write in its
# high half. A step takes 123 cycles and with 4 turns the first reading comes 248 cycles after
# the mode write, as in the console's free-running rows of counters 1 and 2 (its program's own
# loop, which we do not have, set those figures; the short wait makes up the difference); its
# counter-0 rows read 6 fewer (242), 2 turns.
    .set noreorder
    .set noat
    .text

    .equ    STEP_LOOPS, 36

    .globl sync_steps
    .ent sync_steps
sync_steps:
    li      $t9, 11
    li      $t7, 10
    andi    $t6, $a3, 0xFFFF
    srl     $t8, $a3, 16
    sw      $t6, 0($a2)
    nop
0:  addiu   $t8, $t8, -1
    bnez    $t8, 0b
    nop
1:  li      $t8, STEP_LOOPS
    nop
    nop
2:  addiu   $t8, $t8, -1
    bnez    $t8, 2b
    nop
    lw      $t0, 0($a0)
    addiu   $t9, $t9, -1
    andi    $t0, $t0, 0xFFFF
    beq     $t9, $t7, 3f
    nop
    sw      $t0, 0($a1)
    addiu   $a1, $a1, 4
3:  bnez    $t9, 1b
    nop
    jr      $ra
    nop
    .end sync_steps
