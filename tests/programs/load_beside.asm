; Loads "beside.pal" from the folder it runs in; exits with 5 when it loaded.
.string name, 16, "beside.pal"
main:
    TYPE 1
    PARAMS 0
    PUSH name
    CALLF load_pal
    DROP
    PUSH 5
    CALLF exit
