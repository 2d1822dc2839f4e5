; Recursive call benchmark, compiled-code style:
;
;   PROGRAM fib_bench;
;   BEGIN
;       exit(fib(35) % 241);
;   END
;
;   FUNCTION fib(n);
;   BEGIN
;       IF (n < 2) RETURN(n); END
;       RETURN(fib(n - 1) + fib(n - 2));
;   END
;
; Every call creates a process block (CALLP) and removes it (RETV). The exit
; status is checked by bench/vm_bench.py, which also rewrites `fib_n` for the
; smaller callgrind run.
.equ fib_n, 35
.locals n

.process main, 1
    PARAMS 0
    PUSH fib_n              ; exit(fib(fib_n) % 241)
    CALLP fib
    PUSH 241
    REM
    CALLFDROP exit
    RET

.function fib, 2
    PARAMS 1
    TAKEPARAMLOCAL n
    PUSHLOCAL n             ; IF (n < 2)
    PUSH 2
    LT
    JUMPF recurse
    PUSHLOCAL n             ; RETURN(n)
    RETV
recurse:
    PUSHLOCAL n             ; RETURN(fib(n - 1) + fib(n - 2))
    SUBK 1
    CALLP fib
    PUSHLOCAL n
    SUBK 2
    CALLP fib
    ADD
    RETV
