; Ends at once with status 3.
main:
    TYPE 1
    PARAMS 0
    PUSH 3
    CALLF exit
