; Integer loop benchmark, compiled-code style:
;
;   PROGRAM loop;
;   GLOBAL s;
;   PRIVATE i;
;   BEGIN
;       FOR (i = 0; i < 100000000; i++) s = s + i % 7; END
;       exit(s % 241);
;   END
;
; s is a global, i a private local of the main process. The exit status is
; checked by bench/vm_bench.py, which also rewrites `iterations` for the
; smaller callgrind run.
.equ iterations, 100000000
.private 2
.equ i, 44                  ; first private local (no extra public locals)
.global s

.process main, 1
    SKIPPRIVATE 1           ; i has no initial value
    PARAMS 0
    PUSHLOCALADDR i         ; i = 0
    PUSH 0
    ASSIGNDROP
test:
    PUSHLOCAL i             ; i < iterations
    PUSH iterations
    LT
    JUMPF done
    PUSH s                  ; s = s + i % 7
    PUSHGLOBAL s
    PUSHLOCAL i
    PUSH 7
    REM
    ADD
    ASSIGNDROP
    PUSHLOCALADDR i         ; i++
    POSTINC
    DROP
    JUMP test
done:
    PUSHGLOBAL s            ; exit(s % 241)
    PUSH 241
    REM
    CALLFDROP exit
    RET
