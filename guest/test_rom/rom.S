# Test ROM entered at the reset vector: writes the A0h/B0h/C0h vectors into kernel RAM (each a
# jump to the ROM's own small kernel), takes the loaded program's registers from the EXE header
# the host left at 0x8000F800, and enters the program with the ROM's exit as return address.
# Its kernel answers putchar (A0h 3Ch, B0h 3Dh) and exit (A0h 06h, B0h 38h); the host's TTY sees
# the characters at the vectors. Leaving ends at the host's exit address 0x80000F00.
    .set noreorder
    .set noat
    .section .text.reset, "ax"
    .globl _reset
_reset:
    mtc0    $zero, $12              # SR: BEV off, interrupts off
    lui     $a0, 0x8000
    la      $a1, rom_a0
    jal     put_vector
    ori     $a2, $a0, 0x00A0
    la      $a1, rom_b0
    jal     put_vector
    ori     $a2, $a0, 0x00B0
    la      $a1, rom_c0
    jal     put_vector
    ori     $a2, $a0, 0x00C0
    # Program registers from the header copy.
    lui     $t0, 0x8000
    ori     $t0, $t0, 0xF800
    lw      $t1, 0x10($t0)          # pc0
    lw      $gp, 0x14($t0)          # gp0
    lw      $t2, 0x30($t0)          # s_addr
    lw      $t3, 0x34($t0)          # s_size
    bnez    $t2, 1f
    addu    $sp, $t2, $t3
    lui     $sp, 0x801F
    ori     $sp, $sp, 0xFFF0
1:  move    $fp, $sp
    la      $ra, rom_exit
    jr      $t1
    nop

# put_vector(a1 = ROM routine, a2 = RAM vector): LUI t0 / ORI t0 / JR t0 / NOP.
put_vector:
    srl     $t0, $a1, 16
    lui     $t1, 0x3C08             # lui t0, hi
    or      $t1, $t1, $t0
    sw      $t1, 0($a2)
    andi    $t0, $a1, 0xFFFF
    lui     $t1, 0x3508             # ori t0, t0, lo
    or      $t1, $t1, $t0
    sw      $t1, 4($a2)
    li      $t1, 0x01000008         # jr t0
    sw      $t1, 8($a2)
    jr      $ra
    sw      $zero, 12($a2)

rom_a0:
    li      $t0, 0x3C
    beq     $t1, $t0, rom_putchar
    li      $t0, 0x06
    beq     $t1, $t0, rom_exit_call
    nop
    jr      $ra
    move    $v0, $zero
rom_b0:
    li      $t0, 0x3D
    beq     $t1, $t0, rom_putchar
    li      $t0, 0x38
    beq     $t1, $t0, rom_exit_call
    nop
rom_c0:
    jr      $ra
    move    $v0, $zero
rom_putchar:
    jr      $ra
    move    $v0, $a0
rom_exit_call:
    move    $v0, $a0
rom_exit:
    lui     $t0, 0x8000
    ori     $t0, $t0, 0x0F00
    jr      $t0
    nop
