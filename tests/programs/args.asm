; Exits with argc * 16 + the length of the second argument (0 when absent).
main:
    TYPE 1
    PARAMS 0
    PUSHGLOBAL argc
    MULK 16
    PUSHGLOBAL argv+1
    PUSH 0
    NE
    JUMPF none
    PUSHGLOBAL argv+1
    STRLENGTH
    ADD
none:
    CALLF exit
