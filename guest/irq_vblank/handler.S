# The program's own exception handler: counts VBlank interrupts, acknowledges them in I_STAT and
# returns to EPC. Uses only k0/k1, as a handler entered from any code must.
    .set noreorder
    .set noat
    .text
    .globl irq_handler
irq_handler:
    lui     $k0, 0x1F80
    lw      $k1, 0x1070($k0)        # I_STAT
    nop
    andi    $k1, $k1, 1
    beqz    $k1, 1f
    addiu   $k1, $zero, -2
    sw      $k1, 0x1070($k0)        # acknowledge VBlank only
    la      $k0, vblank_count
    lw      $k1, 0($k0)
    nop
    addiu   $k1, $k1, 1
    sw      $k1, 0($k0)
1:  mfc0    $k0, $14                # EPC
    nop
    jr      $k0
    rfe
