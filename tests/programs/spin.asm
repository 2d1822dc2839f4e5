; Loops for ever without reaching FRAME (a legal program).
main:
    TYPE 1
    PARAMS 0
spin:
    JUMP spin
