; Runs frame after frame until the player is stopped from outside.
main:
    TYPE 1
    PARAMS 0
loop:
    FRAME
    JUMP loop
