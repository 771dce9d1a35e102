# run_at(addr): calls the code at addr with ra and a3 both holding the return point, which is
# also where the recording exception handler resumes should the code raise an exception.
# Returns t1, which only the code itself may set (0 otherwise).
    .set noreorder
    .set noat
    .text
    .globl run_at
    .ent run_at
run_at:
    addiu   $sp, $sp, -8
    sw      $ra, 4($sp)
    la      $t0, exc_record
    la      $a3, 1f
    sw      $a3, 20($t0)
    move    $t1, $zero
    jalr    $a0
    nop
1:  la      $t0, exc_record
    sw      $zero, 20($t0)
    move    $v0, $t1
    lw      $ra, 4($sp)
    nop
    jr      $ra
    addiu   $sp, $sp, 8
    .end run_at
