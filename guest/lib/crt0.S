# Guest program entry: clear .bss, call main, and return main's value to whoever entered the
# program (the loader's call), so a program that ends hands control back to its host.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
    .ent _start
_start:
    la      $t0, __bss_start
    la      $t1, __bss_end
1:  beq     $t0, $t1, 2f
    nop
    sw      $zero, 0($t0)
    b       1b
    addiu   $t0, $t0, 4
2:  addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    jal     main
    nop
    lw      $ra, 20($sp)
    nop
    jr      $ra
    addiu   $sp, $sp, 24
    .end _start
