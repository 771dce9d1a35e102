# BIOS calls used by guest programs: the A0h/B0h/C0h vectors take the function number in $t1
# and return to $ra like a normal call.
    .set noreorder
    .text

    .globl bios_putchar
    .ent bios_putchar
bios_putchar:                  # A0h function 3Ch: putchar(a0)
    li      $t2, 0xA0
    jr      $t2
    li      $t1, 0x3C
    .end bios_putchar
