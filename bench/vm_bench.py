#!/usr/bin/env python3
"""VM speed: two workloads run by the player and by Lua in the same run.

    python3 bench/vm_bench.py [--build DIR] [--runs 3] [--callgrind]

Assembles bench/loop.asm and bench/fib.asm with DIR/kemdx-asm, runs each with
DIR/kemdx in fast headless mode, and runs bench/loop.lua and bench/fib.lua with
`lua5.4` and `luajit -joff`. Every side is run --runs times (best time kept);
every run's exit status is checked against the value computed here, so a wrong
result fails the benchmark rather than producing a figure. Two more lines: the
player's fixed cost (the fib program at size 0), and fib's call floor,
DIR/bench/call_floor (bench/call_floor.cpp: the reads and writes of mem that
every CALLP and RETV of fib.asm must make, in native code without checks or
dispatch), against lua5.4.

With --callgrind, each program is also run under `valgrind --tool=callgrind`
at a smaller size and at size 0; the difference of the two instruction counts
divided by the difference of the executed VM opcodes gives host instructions
per executed opcode (start-up and shut-down cancel out). The opcode counts
come from the programs' shape (see opcodes_loop / opcodes_fib), so the
interpreter's loop carries no counter.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
MODULUS = 241  # both programs exit with result % 241

LOOP_N = 100_000_000
FIB_N = 35
LOOP_N_SMALL = 1_000_000
FIB_N_SMALL = 20


def loop_result(n):
    q, r = divmod(n, 7)
    return (21 * q + r * (r - 1) // 2) % MODULUS


def fib_result(n):
    a, b = 0, 1
    for _ in range(n):
        a, b = b, a + b
    return a % MODULUS


# Executed VM opcodes, counted from bench/loop.asm: TYPE, SKIPPRIVATE, PARAMS
# and i = 0 (3) before the loop; 15 per iteration (test 4, s = s + i % 7 7,
# i++ 3, JUMP 1); the failing test (4); exit(s % 241) (4).
def opcodes_loop(n):
    return 6 + 15 * n + 4 + 4


# From bench/fib.asm: main runs TYPE, PARAMS, PUSH, CALLP, then PUSH, REM,
# CALLFDROP (7). A call of fib runs TYPE and the 0 word that marks a function
# (a NOP), PARAMS, TAKEPARAMLOCAL and the test (4): 8; then either RETURN(n)
# (2) or the two calls with their arguments, ADD and RETV (8).
def opcodes_fib(n):
    ops = [10, 10]  # ops[k]: opcodes run by one call fib(k), its own calls included
    for k in range(2, n + 1):
        ops.append(16 + ops[k - 1] + ops[k - 2])
    return 7 + ops[n]


def sized_source(path, name, value):
    """The source at `path` with `.equ name, ...` set to value."""
    text = open(path).read()
    pat = re.compile(r"^\.equ\s+%s\s*,.*$" % re.escape(name), re.M)
    if not pat.search(text):
        sys.exit("%s: no .equ %s line" % (path, name))
    return pat.sub(".equ %s, %d" % (name, value), text)


def assemble(asm, source, out, tmp):
    src = os.path.join(tmp, os.path.basename(out) + ".asm")
    with open(src, "w") as f:
        f.write(source)
    subprocess.run([asm, src, "-o", out], check=True)
    return out


def player_env():
    env = dict(os.environ)
    env.update(KEMDX_FAST="1", SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    env.pop("KEMDX_MAX_FRAMES", None)
    return env


def timed(cmd, expected, env=None):
    t0 = time.perf_counter()
    p = subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    dt = time.perf_counter() - t0
    if p.returncode != expected:
        sys.exit("%s: exit status %d, expected %d\n%s" %
                 (" ".join(cmd), p.returncode, expected, p.stderr.decode(errors="replace")))
    return dt


def best_of(runs, cmd, expected, env=None):
    return min(timed(cmd, expected, env) for _ in range(runs))


def callgrind_ir(cmd, expected, env, tmp):
    out = os.path.join(tmp, "callgrind.out")
    full = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + cmd
    p = subprocess.run(full, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if p.returncode != expected:
        sys.exit("%s: exit status %d, expected %d\n%s" %
                 (" ".join(full), p.returncode, expected, p.stderr.decode(errors="replace")))
    with open(out) as f:
        for line in f:
            if line.startswith("summary:") or line.startswith("totals:"):
                return int(line.split()[1])
    sys.exit("no instruction total in " + out)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"),
                    help="build folder holding kemdx and kemdx-asm (default: build)")
    ap.add_argument("--runs", type=int, default=3, help="runs per side, best kept (default 3)")
    ap.add_argument("--callgrind", action="store_true",
                    help="also report host instructions per VM opcode under callgrind")
    ap.add_argument("--loop-n", type=int, default=LOOP_N)
    ap.add_argument("--fib-n", type=int, default=FIB_N)
    a = ap.parse_args()

    kemdx = os.path.join(a.build, "kemdx")
    asm = os.path.join(a.build, "kemdx-asm")
    for f in (kemdx, asm):
        if not os.access(f, os.X_OK):
            sys.exit("%s not found: build first (bash scripts/build.sh %s)" % (f, a.build))
    luas = [("lua5.4", ["lua5.4"]), ("luajit -joff", ["luajit", "-joff"])]
    for name, cmd in luas:
        if not shutil.which(cmd[0]):
            sys.exit("%s not found: KEMDX_BENCH_DEPS=1 bash scripts/install-deps.sh" % cmd[0])

    env = player_env()
    loop_asm = os.path.join(HERE, "loop.asm")
    fib_asm = os.path.join(HERE, "fib.asm")
    work = [
        ("loop", "10^8 iterations" if a.loop_n == LOOP_N else "%d iterations" % a.loop_n,
         loop_asm, "iterations", a.loop_n, os.path.join(HERE, "loop.lua"), loop_result(a.loop_n)),
        ("fib", "fib(%d)" % a.fib_n,
         fib_asm, "fib_n", a.fib_n, os.path.join(HERE, "fib.lua"), fib_result(a.fib_n)),
    ]

    with tempfile.TemporaryDirectory(prefix="kemdx-bench-") as tmp:
        print("best of %d runs, wall-clock seconds of the whole process" % a.runs)
        print("%-6s %-16s %9s %9s %13s %14s %16s" %
              ("", "work", "kemdx", "lua5.4", "luajit -joff", "kemdx/lua5.4", "kemdx/luajit-joff"))
        lua_time = {}
        for name, label, src, equ, n, lua, expected in work:
            prog = assemble(asm, sized_source(src, equ, n), os.path.join(tmp, name + ".kem"), tmp)
            t_k = best_of(a.runs, [kemdx, prog], expected, env)
            t_l = best_of(a.runs, luas[0][1] + [lua, str(n)], expected)
            t_j = best_of(a.runs, luas[1][1] + [lua, str(n)], expected)
            lua_time[name] = t_l
            print("%-6s %-16s %9.3f %9.3f %13.3f %14.2f %16.2f" %
                  (name, label, t_k, t_l, t_j, t_k / t_l, t_k / t_j))
        # The fixed cost in those times: the player on the same program at size 0.
        empty = assemble(asm, sized_source(fib_asm, "fib_n", 0), os.path.join(tmp, "empty.kem"), tmp)
        print("kemdx start-up and shut-down (fib(0)): %.3f s" % best_of(a.runs, [kemdx, empty], 0, env))
        # What fib's calls cost at the least: their reads and writes of mem in
        # native code (bench/call_floor.cpp), built with the player.
        floor = os.path.join(a.build, "bench", "call_floor")
        if os.access(floor, os.X_OK):
            t_f = best_of(a.runs, [floor, str(a.fib_n)], fib_result(a.fib_n))
            print("fib's call floor (bench/call_floor, the block work alone): %.3f s, %.2f of lua5.4" %
                  (t_f, t_f / lua_time["fib"]))
        sys.stdout.flush()

        if a.callgrind:
            if not shutil.which("valgrind"):
                sys.exit("valgrind not found: KEMDX_BENCH_DEPS=1 bash scripts/install-deps.sh")
            print()
            print("callgrind: (instructions at size n - at size 0) / (VM opcodes at n - at 0)")
            print("%-6s %-16s %14s %12s %14s" % ("", "work", "host instr", "VM opcodes", "instr/opcode"))
            small = [("loop", "%d iterations" % LOOP_N_SMALL, loop_asm, "iterations",
                      LOOP_N_SMALL, loop_result, opcodes_loop),
                     ("fib", "fib(%d)" % FIB_N_SMALL, fib_asm, "fib_n",
                      FIB_N_SMALL, fib_result, opcodes_fib)]
            for name, label, src, equ, n, result, opcodes in small:
                irs = []
                for size in (n, 0):
                    prog = assemble(asm, sized_source(src, equ, size),
                                    os.path.join(tmp, "%s%d.kem" % (name, size)), tmp)
                    irs.append(callgrind_ir([kemdx, prog], result(size), env, tmp))
                d_ir = irs[0] - irs[1]
                d_ops = opcodes(n) - opcodes(0)
                print("%-6s %-16s %14d %12d %14.2f" % (name, label, d_ir, d_ops, d_ir / d_ops))


if __name__ == "__main__":
    main()
