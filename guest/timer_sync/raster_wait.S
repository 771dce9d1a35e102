# Waits until the raster stands `a0` cycles past an HBlank's start (a0 below the scanline's
# length a1), as counter 0 sees it, and returns what shows the wait was kept (below): counter 0
# is set to restart at each HBlank, read once, and the wait is that reading's distance to a0 (the counter is read after more than a scanline, so that
# an HBlank has restarted it since the write), spent in a loop of 3 cycles and 0 to 2 cycles more, every
# path the same length. The caller's next counter-0 mode write replaces the mode.
    .set noreorder
    .set noat
    .text

    .globl raster_wait
    .ent raster_wait
raster_wait:
    lui     $t0, 0x1F80
    ori     $t0, $t0, 0x1100
    li      $t1, 3
    sw      $t1, 4($t0)
    srl     $t3, $a1, 1
0:  addiu   $t3, $t3, -1
    bnez    $t3, 0b
    nop
    lw      $t2, 0($t0)
    nop
    andi    $t2, $t2, 0xFFFF
    subu    $t3, $a0, $t2
    sra     $t4, $t3, 31
    and     $t4, $t4, $a1
    addu    $t3, $t3, $t4
    addu    $t6, $t3, $t2
    # t3 = 3n + r cycles; the loop runs n + 1 times and leaves r - 3.
1:  addiu   $t3, $t3, -3
    bgez    $t3, 1b
    nop
    sll     $t4, $t3, 2
    la      $t5, 2f - 16
    subu    $t5, $t5, $t4
    jr      $t5
    nop
    # The three entries share one cache line, so that every path fetches the same lines. A miss
    # fills a line only from the missed word on: an entry below the one that last filled it
    # misses again (6 cycles at the first entry), and the caller re-does that wait.
    .balign 16
    nop
    nop
    nop
    nop
    # The counter again: its distance from the first reading plus the wait, less a scanline if
    # it restarted, is the same every time the wait took its cycles.
2:  lw      $t7, 0($t0)
    nop
    andi    $t7, $t7, 0xFFFF
    jr      $ra
    subu    $v0, $t7, $t6
    .end raster_wait
