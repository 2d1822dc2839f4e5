#!/usr/bin/env python3
"""Runs the real player binary on assembled programs and on bad files, checking
exit statuses and stderr lines. Usage: player_runs.py KEMDX KEMDX_ASM PROGRAMS_DIR"""
import io
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

kemdx, asm, programs = sys.argv[1:4]
tmp = tempfile.mkdtemp(prefix="kemdx-runs-")
env = dict(os.environ, KEMDX_FAST="1", SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
failures = []
passed = 0


def assemble(name):
    out = os.path.join(tmp, name + ".kem")
    subprocess.run([asm, os.path.join(programs, name + ".asm"), "-o", out], check=True)
    return out


def run(args, player=kemdx, extra_env=None, cwd=None):
    e = dict(env, **(extra_env or {}))
    p = subprocess.run([player] + args, env=e, cwd=cwd or tmp, capture_output=True, text=True, timeout=60)
    return p.returncode, p.stderr


def check(name, got_status, want_status, stderr, want_in_stderr=None):
    global passed
    ok = got_status == want_status and (want_in_stderr is None or want_in_stderr in stderr)
    if ok:
        passed += 1
    else:
        failures.append(f"{name}: status {got_status} (want {want_status}), stderr {stderr!r}")


def write(name, data):
    path = os.path.join(tmp, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


exit3 = assemble("exit3")
args = assemble("args")
forever = assemble("forever")
good = open(exit3, "rb").read()

s, err = run([])
check("no program, no argument", s, 26, err, "usage")
s, err = run([os.path.join(tmp, "missing.kem")])
check("missing program file", s, 26, err, "cannot open")
s, err = run([exit3])
check("exit(3)", s, 3, err)
s, err = run([args, "hello", "x"])
check("arguments (the program file is the first)", s, 3 * 16 + 5, err)
s, err = run([args])
check("only the program file", s, 16, err)
s, err = run([args] + [str(i) for i in range(12)])
check("twelve arguments keep ten", s, (10 * 16 + 1) % 256, err)
s, err = run([forever], extra_env={"KEMDX_MAX_FRAMES": "5"})
check("frame limit ends normally", s, 26, err)

bad = {
    "not a program": b"hello world, this is not a program" * 40,
    "stub byte s": good[:2] + b"s" + good[3:],
    "truncated header": good[:620],
    "truncated zlib stream": good[:-30],
    "empty file": b"",
}
for name, data in bad.items():
    s, err = run([write(name.replace(" ", "_") + ".kem", data)])
    check(name, s, 26, err, "kemdx:")

# A header whose sizes would overflow the allocation.
hdr = bytearray(good)
struct.pack_into("<i", hdr, 602 + 12, 0x7FFFFFFF)
s, err = run([write("huge.kem", bytes(hdr))])
check("header sizes overflow", s, 26, err, "out of range")

# A player with a program appended behind it runs that program and passes every argument.
player = os.path.join(tmp, "game")
shutil.copy(kemdx, player)
prog = open(args, "rb").read()
with open(player, "ab") as f:
    f.write(prog + struct.pack("<II", len(prog), 0) + b"DX")
os.chmod(player, 0o755)
s, err = run(["abc", "de"], player=player)
check("appended program gets all arguments", s, 2 * 16 + 2, err)
s, err = run([], player=player)
check("appended program without arguments", s, 0, err)

# A trailer whose lengths are larger than the file.
broken = os.path.join(tmp, "broken")
shutil.copy(kemdx, broken)
with open(broken, "ab") as f:
    f.write(struct.pack("<II", 0x7FFFFFF0, 0) + b"DX")
os.chmod(broken, 0o755)
s, err = run([], player=broken)
check("trailer larger than file", s, 26, err, "kemdx:")

# A folder named as the program is refused with a line, not an abort.
s, err = run([tmp])
check("folder as program", s, 26, err, "is a folder")

# A file far larger than any program is refused before it is read.
sparse = os.path.join(tmp, "sparse.kem")
with open(sparse, "wb") as f:
    f.write(good[:700])
    f.truncate(40 * 1024 ** 3)
s, err = run([sparse])
check("huge program file", s, 26, err, "too large")
os.remove(sparse)

# A user's DEBUGSRC.TXT survives every start.
report = write("DEBUGSRC.TXT", b"mine")
run([os.path.join(tmp, "nosuch.prg")])
run([exit3])
check("DEBUGSRC.TXT kept", 0 if os.path.exists(report) else 1, 0, "")

# No display and no driver named: one line and the end, at once.
nodisp = {k: v for k, v in env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
p = subprocess.run([kemdx, forever], env=nodisp, cwd=tmp, capture_output=True, text=True, timeout=60)
check("no display", p.returncode, 26, p.stderr, "cannot open the game window")
# A driver asked for by name runs.
# (The off-screen driver's graphics libraries keep memory to the end: no leak check there.)
s, err = run([forever], extra_env={"KEMDX_MAX_FRAMES": "3", "SDL_VIDEODRIVER": "offscreen",
                                   "ASAN_OPTIONS": "detect_leaks=0"})
check("offscreen driver asked for", s, 26, err)


def signalled(program, signals, extra_env=None):
    """Starts the player, waits until it runs, sends the signals, returns (status, stderr)."""
    e = dict(env, **(extra_env or {}))
    p = subprocess.Popen([kemdx, program], env=e, cwd=tmp, stderr=subprocess.PIPE, text=True)
    time.sleep(1.0)
    for sig in signals:
        p.send_signal(sig)
        time.sleep(0.05)
    try:
        _, err = p.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        p.kill()
        p.communicate()
        return "hung", ""
    return p.returncode, err


# SIGTERM and SIGINT end a running game like closing the window; the dump is written.
for sig in (signal.SIGTERM, signal.SIGINT):
    dump = os.path.join(tmp, "signal.pcx")
    s, err = signalled(forever, [sig], {"KEMDX_DUMP": dump})
    check(f"signal {sig} ends the game", s, 26, err)
    check(f"signal {sig} writes the dump", 0 if os.path.exists(dump) else 1, 0, "")
    if os.path.exists(dump):
        os.remove(dump)
# A game at one frame a second still ends cleanly: the wait for the frame answers.
slow = assemble("slow")
s, err = signalled(slow, [signal.SIGTERM], {"KEMDX_FAST": "0", "KEMDX_SPLASH": "0"})
check("SIGTERM during a slow frame", s, 26, err)
# A program that never reaches FRAME: one signal ends it after a second, two at once.
spin = assemble("spin")
s, err = signalled(spin, [signal.SIGTERM])
check("unanswered SIGTERM ends the process", s, -signal.SIGTERM, err)
s, err = signalled(spin, [signal.SIGINT, signal.SIGINT])
check("second SIGINT ends the process", s, -signal.SIGINT, err)

# The command line: help and version on stdout with status 0, nonsense on stderr with 2.
def plain(args, extra_env=None):
    e = dict(env, **(extra_env or {}))
    return subprocess.run([kemdx] + args, env=e, cwd=tmp, capture_output=True, text=True, timeout=60)


p = plain(["--help"])
check("--help", p.returncode, 0, p.stdout, "--max-frames")
check("--help names the usage", 0 if p.stdout.startswith("usage: kemdx [OPTIONS] PROGRAM") else 1, 0, "")
p = plain(["--version"])
check("--version", p.returncode, 0, p.stdout, "kemdx ")
for bad_args, words in ((["--bogus", exit3], "unknown option --bogus"), (["--scale", "x", exit3], "--scale"),
                        (["--max-frames", "-1", exit3], "--max-frames"), (["--heap", "2G", exit3], "--heap"),
                        (["--screenshot-format", "gif", exit3], "pcx png")):
    p = plain(bad_args)
    check(f"bad option {bad_args[0]}", p.returncode, 2, p.stderr, words)
for var, value in (("KEMDX_FAST", "maybe"), ("KEMDX_MAX_FRAMES", "ten"), ("KEMDX_VSYNC", "2"),
                   ("KEMDX_FILES", "open"), ("KEMDX_HEAP", "12Q")):
    p = plain([exit3], {var: value})
    check(f"bad {var}", p.returncode, 2, p.stderr, f"{var}={value}")
# One on/off rule: every spelling of off turns fast mode off, every spelling of on turns it on.
for value in ("off", "no", "false", "0", "OFF"):
    p = plain([exit3], {"KEMDX_FAST": value, "KEMDX_SPLASH": "no"})
    check(f"KEMDX_FAST={value}", p.returncode, 3, p.stderr)
# Options go before the program; everything after it is the game's, options included.
s, err = run(["--max-frames", "3", forever], extra_env={"KEMDX_FAST": "0", "KEMDX_SPLASH": "off"})
check("--max-frames before the program", s, 26, err)
s, err = run(["--fast", args, "--fast", "--verbose"])
check("options after the program reach the game", s, 3 * 16 + len("--fast"), err)
# A scale larger than the desktop is lowered, with a line.
s, err = run(["--scale", "16", "--max-frames", "2", forever])
check("--scale larger than the desktop", s, 26, err, "does not fit the desktop")
# --dump is taken from where the player was started; the frame is written.
s, err = run(["--dump", "dumped.pcx", "--max-frames", "2", forever])
check("--dump writes the frame", 0 if os.path.exists(os.path.join(tmp, "dumped.pcx")) else 1, 0, err)
s, err = run(["--dump", "/nonexistent-folder/x.pcx", "--max-frames", "2", forever])
check("a dump that cannot be written says so", s, 26, err, "cannot write the dump")

# The game works in its own folder wherever the player starts.
game_dir = os.path.join(tmp, "gamedir")
os.makedirs(game_dir)
beside = assemble("load_beside")
shutil.copy(beside, os.path.join(game_dir, "beside.kem"))
pal = bytes(b"pal\x1a\x0d\x0a\x00\x00") + bytes(768) + bytes(576)
with open(os.path.join(game_dir, "beside.pal"), "wb") as f:
    f.write(pal)
s, err = run([os.path.join("gamedir", "beside.kem")])
check("files beside the program", s, 5, err)
# A missing file names the path and the system's reason.
os.remove(os.path.join(game_dir, "beside.pal"))
s, err = run([os.path.join("gamedir", "beside.kem")])
check("missing file line", s, 26, err, 'error 102 in load_pal (cannot open "beside.pal": No such file or directory)')

# A game that ends while a sound plays: its status (7: the sound still
# plays), nothing on stderr; the device's thread mixes while the process ends.
sound_exit = assemble("sound_exit")
write("beep.pcm", bytes((0x40 if i % 64 < 32 else 0xc0) for i in range(22050)))
s, err = run([sound_exit])
check("exit while a sound plays", s, 7, err)
check("exit while a sound plays, stderr", 0 if err == "" else 1, 0, err)

# Every tool: --help and --version on stdout with 0, a wrong command line on stderr with 2.
bindir = os.path.dirname(os.path.abspath(asm))
tool = {n: os.path.join(bindir, "kemdx-" + n) for n in ("asm", "dis", "res", "pack", "bundle")}
for name, path in tool.items():
    for flag, word in (("--help", "Usage:"), ("--version", "kemdx-" + name + " ")):
        p = subprocess.run([path, flag], capture_output=True, text=True, timeout=60)
        check(f"kemdx-{name} {flag}", p.returncode, 0, p.stdout, word)
    p = subprocess.run([path, "--no-such-option"], capture_output=True, text=True, timeout=60)
    check(f"kemdx-{name} bad option", p.returncode, 2, p.stderr, "Usage:")


def tool_run(name, *a):
    p = subprocess.run([tool[name]] + list(a), cwd=tmp, capture_output=True, text=True, timeout=60)
    return p.returncode, p.stderr


# Nonsense is refused, naming what is wrong.
s, err = tool_run("res", "pal", "out.pal", "a.png", "extra")
check("kemdx-res extra argument", s, 2, err, "extra")
s, err = tool_run("res", "map", "out.map", "a.png", "70000,3")
check("kemdx-res point out of range", s, 1, err, "70000,3 is out of range")
s, err = tool_run("res", "fpg", "out.fpg", "1=a.png", "1=b.png")
check("kemdx-res duplicate code", s, 1, err, "code 1 is given twice")
with open(os.path.join(tmp, "rgb.png"), "wb") as f:  # 1 x 1 RGB PNG
    f.write(bytes.fromhex("89504e470d0a1a0a0000000d49484452000000010000000108020000009077"
                          "53de0000000c4944415478da63f8cfc000000301010018dd8db00000000049454e44ae426082"))
s, err = tool_run("res", "pal", "out.pal", "rgb.png")
check("kemdx-res RGB PNG hint", s, 1, err, "-colors 256 PNG8:")
os.makedirs(os.path.join(tmp, "one"))
shutil.copy(exit3, os.path.join(tmp, "one", "same.map"))
shutil.copy(exit3, os.path.join(tmp, "SAME.MAP"))
s, err = tool_run("pack", "out.dat", exit3, os.path.join("one", "same.map"), "SAME.MAP")
check("kemdx-pack duplicate member", s, 1, err, "two members named SAME.MAP")
s, err = tool_run("bundle", "g1", exit3, exit3)
check("kemdx-bundle player not executable", s, 1, err, "not an executable")
s, err = tool_run("bundle", "g2", kemdx, os.path.join(tmp, "SAME.MAP") + "x")
check("kemdx-bundle missing program", s, 1, err, "cannot read")
s, err = tool_run("bundle", "g3", kemdx, tool["res"])
check("kemdx-bundle program not a program", s, 1, err, "not a compiled program")
s, err = tool_run("bundle", "g4", kemdx, exit3, os.path.join(tmp, "SAME.MAP"))
check("kemdx-bundle good", s, 0, err)
# The zip inside carries today's date, not 1980.
with open(os.path.join(tmp, "g4"), "rb") as f:
    blob = f.read()
pack_len = struct.unpack("<I", blob[-6:-2])[0]
z = zipfile.ZipFile(io.BytesIO(blob[-10 - pack_len:-10]))
check("zip members carry real dates", 0 if z.infolist()[0].date_time[0] >= 2024 else 1, 0, "")

shutil.rmtree(tmp, ignore_errors=True)
for f in failures:
    print("FAIL", f)
print(f"{passed} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
