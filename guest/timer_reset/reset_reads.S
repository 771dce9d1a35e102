# Reads a counter n times and counts each value read: a0 = the counter register, a1 = thirteen
# words (values 0 to 11, and any larger value in the last), a2 = n. One pass takes a number of
# cycles prime to the counter's period, so the reads fall on every point of it alike.
    .set noreorder
    .set noat
    .text

    .globl reset_reads
    .ent reset_reads
reset_reads:
    li      $t2, 12
1:  lw      $t0, 0($a0)
    nop
    andi    $t0, $t0, 0xFFFF
    sltu    $t1, $t0, $t2
    bnez    $t1, 2f
    nop
    move    $t0, $t2
2:  sll     $t0, $t0, 2
    addu    $t0, $a1, $t0
    lw      $t1, 0($t0)
    addiu   $a2, $a2, -1
    addiu   $t1, $t1, 1
    sw      $t1, 0($t0)
    nop
    bnez    $a2, 1b
    nop
    jr      $ra
    nop
    .end reset_reads
