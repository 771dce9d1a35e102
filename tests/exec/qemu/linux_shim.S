# Linux user-mode entry for cross-checking our guest CPU test programs under qemu-mipsel: main's
# value becomes the exit status and bios_putchar writes one byte to standard output.
    .set noreorder
    .text
    .globl __start
    .ent __start
__start:
    jal     main
    nop
    move    $a0, $v0
    li      $v0, 4001          # exit
    syscall
    .end __start

    .globl bios_putchar
    .ent bios_putchar
bios_putchar:
    addiu   $sp, $sp, -8
    sb      $a0, 0($sp)
    move    $a1, $sp
    li      $a0, 1
    li      $a2, 1
    li      $v0, 4004          # write
    syscall
    jr      $ra
    addiu   $sp, $sp, 8
    .end bios_putchar
