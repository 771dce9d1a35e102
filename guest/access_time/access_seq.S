# Sixteen loads of one width back to back between two reads of root counter 2 (a1 = the address
# read), and the two counter reads with nothing between. The loads alternate two target
# registers so that none waits for the one before.
#include "counter_seq.inc"

    .macro LOADS16 name, op
SEQ \name
    .rept 8
    \op     $t2, 0($a1)
    \op     $t3, 0($a1)
    .endr
END \name
    .endm

LOADS16 access_lb16, lb
LOADS16 access_lh16, lh
LOADS16 access_lw16, lw

SEQ access_none
END access_none
