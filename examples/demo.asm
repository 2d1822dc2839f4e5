; The bundled example: a main process that starts three counters, each a child
; process of its own priority, and ends after a few seconds of frames.
.global counters[3]

main:
    TYPE 1
    PARAMS 0
    PUSH2 counters, 1
    CALLP counter
    DROP
    PUSH2 counters+1, 2
    CALLP counter
    DROP
    PUSH2 counters+2, 3
    CALLP counter
    DROP
wait:
    PUSHGLOBAL counters
    PUSH 72                 ; three seconds at 24 frames a second
    LT
    JUMPF done
    FRAME
    JUMP wait
done:
    CALLFDROP let_me_alone
    RET

; counter(address, step): adds step to the word at address every frame.
.locals where, step
.process counter, 2
    PARAMS 2
    TAKEPARAMLOCAL where
    TAKEPARAMLOCAL step
loop:
    PUSHLOCAL where
    PUSHLOCAL step
    ADDASSIGN
    DROP
    FRAME
    JUMP loop
