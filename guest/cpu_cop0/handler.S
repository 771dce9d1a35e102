# Exception handler of the COP0 test program: records Cause, EPC, BadVaddr and SR (each MFC0 has
# a load delay, hence the NOPs), counts the exception and resumes at the address the test left in
# exc_resume (or EPC + 4 when it is 0), returning through JR + RFE.
    .set noreorder
    .set noat
    .text
    .globl exc_handler
    .ent exc_handler
exc_handler:
    la      $k0, exc_record
    mfc0    $k1, $13
    nop
    sw      $k1, 0($k0)
    mfc0    $k1, $14
    nop
    sw      $k1, 4($k0)
    mfc0    $k1, $8
    nop
    sw      $k1, 8($k0)
    mfc0    $k1, $12
    nop
    sw      $k1, 12($k0)
    lw      $k1, 16($k0)
    nop
    addiu   $k1, $k1, 1
    sw      $k1, 16($k0)
    lw      $k1, 20($k0)
    nop
    bne     $k1, $zero, 1f
    nop
    lw      $k1, 4($k0)
    nop
    addiu   $k1, $k1, 4
1:  sw      $zero, 20($k0)
    jr      $k1
    rfe
    .end exc_handler

    .data
    .globl exc_record
    .align 2
exc_record:                  # cause, epc, badvaddr, sr, count, resume
    .word 0, 0, 0, 0, 0, 0
