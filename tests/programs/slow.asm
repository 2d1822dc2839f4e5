; One frame a second, for ever.
main:
    TYPE 1
    PARAMS 0
    PUSH 1
    PUSH 0
    CALLFDROP set_fps
loop:
    FRAME
    JUMP loop
