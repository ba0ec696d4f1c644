#!/usr/bin/env python3
"""The DOS build in DOSBox against the headless host.

For each program, DOSBox (under Xvfb, with a configuration of ours, keys sent with xdotool)
runs the .COM file, then TEXTDUMP.COM, which copies the text screen to a file; the batch file
records the exit code. The headless host runs the native program. Then:

- the picture: each row of DOSBox's screenshot (Ctrl+F5, a 320x200 indexed PNG) equals that
  row of one of two consecutive frames of ours (a copy that races the beam tears the picture
  between two frames), and the screenshot's colours are those of one of the two;
- the music (loader): DOSBox's raw OPL capture (Ctrl+Alt+F7, a DRO file) starts at the first
  note with a dump of its register cache, then logs each write that changes a register. Ours
  (--opl-log) from our first key-on, with the writes that leave a register as it was left out,
  must be the same writes in the same order, and the cache must hold our registers at that
  moment; a second capture that runs to the end must leave the chip as our run leaves it.
  opl2render reads DOSBox's capture into the same writes, for the capture's length.
  Timing is not compared: DOSBox's is its own, and so is its FM synthesis;
- the end: after a key the program ends with exit code 0 and leaves the same 4000 bytes of text
  screen as our --text-raw, and the same colours in the DAC entries text mode shows;
- the loader's start-up tables (TABLES.COM on the DOS side) equal the native build's, made
  with the coprocessor (DOSBox always has one);
- without the coprocessor path (loader-soft): LOADSOFT.COM, the loader built without it, gives
  the same pictures, music, end and tables (TABLSOFT.COM); and TABLES.COM run with CR0's EM bit
  set, as a BIOS leaves it without a coprocessor, finds none and makes the same tables;
- memory: each program runs in a hole of the least free memory the README states for it, left
  below a block in use (HOLE.COM); in 1 KB less it says "Not enough memory" on the text screen
  and ends with exit code 203; and DOS's chain of memory blocks and the block above the hole are
  as they were;
- the module player (radplay): RADPLAY.COM shows a module's name and plays tune.rad and a
  module on the 50 Hz timer with the same register writes, in order, as radplay --opl-log of
  the same files (compared as the loader's are), leaves the chip as radplay leaves it and the
  timer at the BIOS's rate; a truncated file gives radplay's own fault line (broken to fit the
  screen's rows) and exit code 1, a missing one exit code 1, a device (NUL, CON, AUX, PRN) a line
  that says so and exit code 1 without a read, no file exit code 2, and without an AdLib card it
  says so and ends with exit code 1;
- the runtime (RTPROBE.COM): every way to end runs the exit chain and ends with its code, and
  a timer handler of ours chained to the BIOS's sees every tick;
- an advert's programs (loader-advert, scroller-advert): the .COM files that the advert tool
  writes for a test advert, checked as above against the headless host run with --advert;
- a content block missing or damaged (content): the program says so in one line and ends with
  exit code 1.

Exit code 0 when every check holds, 1 when one fails or DOSBox cannot run, with the reason.
"""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

DOSBOX_CONF = """\
[sdl]
fullscreen=false
output=surface
autolock=false
waitonerror=false
[dosbox]
machine=svga_s3
memsize=16
captures={captures}
[render]
frameskip=0
aspect=false
scaler=none
[cpu]
core=normal
cputype=386
cycles=fixed 20000
[mixer]
nosound=false
rate=49716
[sblaster]
sbtype=none
oplmode=opl2
oplemu=default
oplrate=49716
[gus]
gus=false
[speaker]
pcspeaker=false
tandy=off
disney=false
[dos]
xms=false
ems=false
umb=false
[autoexec]
mount c "{drive}"
c:
RUN.BAT
"""


def exit_code_lines(tag, path):
    """Batch lines that write the exit code of the program run just before to path: "if
    errorlevel N" holds for every N up to the code, so the first of a descending chain that
    holds names it. The redirection of a line applies even when its "if" fails, so each code
    has a line of its own, reached by a jump."""
    lines = ["if errorlevel %d goto %s%d" % (n, tag, n) for n in range(255, -1, -1)]
    for n in range(256):
        lines += [":%s%d" % (tag, n), "echo %d>%s" % (n, path), "goto %send" % tag]
    return lines + [":%send" % tag]


def batch_file(commands):
    # The pause lets the test start DOSBox's captures before the programs run.
    lines = ["@echo off", "echo go>STARTED.TXT", "pause>NUL"] + commands + ["exit"]
    return "\r\n".join(lines) + "\r\n"


# --- Files --------------------------------------------------------------------------------


def unfilter(kind, line, previous):
    """Undoes a PNG row filter at one byte a pixel (libpng leaves indexed rows unfiltered, so
    this slow path is rarely taken)."""
    row = bytearray(line)
    for x in range(len(row)):
        left = row[x - 1] if x else 0
        up = previous[x]
        corner = previous[x - 1] if x else 0
        if kind == 1:
            row[x] = (row[x] + left) & 255
        elif kind == 2:
            row[x] = (row[x] + up) & 255
        elif kind == 3:
            row[x] = (row[x] + (left + up) // 2) & 255
        elif kind == 4:
            p = left + up - corner
            pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
            row[x] = (row[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
    return bytes(row)


def read_png(path):
    """An 8-bit indexed PNG: (width, height, rows of index bytes, palette of (r, g, b))."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("%s is not a PNG" % path)
    pos, idat, palette = 8, b"", []
    width = height = 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour != 3:
                raise ValueError("%s is not 8-bit indexed (depth %d, type %d)" % (path, depth, colour))
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"IDAT":
            idat += body
    raw = zlib.decompress(idat)
    rows, previous = [], bytes(width)
    for y in range(height):
        line = raw[y * (width + 1):(y + 1) * (width + 1)]
        row = unfilter(line[0], line[1:], previous) if line[0] else line[1:]
        rows.append(bytes(row))
        previous = row
    palette += [(0, 0, 0)] * (256 - len(palette))
    return width, height, rows, palette


def read_dro(path):
    """DOSBox's raw OPL capture, version 2.0 as DOSBox 0.74 writes it:

    "DBRAWOPL", version 2 and 0 (16-bit words), the length in register/value pairs and in
    milliseconds (32-bit), the hardware type, the format (0: pairs interleaved), the
    compression (0), the codes of the short delay (value + 1 ms) and of the long delay
    ((value + 1) * 256 ms), the length of the code map, the code map (the register number of
    each code; bit 7 of a code selects the second register bank), then the pairs.
    Returns the writes as (bank, register, value) and the header's hardware type.
    """
    data = open(path, "rb").read()
    if data[:8] != b"DBRAWOPL":
        raise ValueError("%s is not a DOSBox raw OPL capture" % path)
    major, minor, pairs, _ms, hardware, fmt, compression, short_delay, long_delay, map_length = \
        struct.unpack("<HHIIBBBBBB", data[8:26])
    if (major, minor) != (2, 0) or fmt != 0 or compression != 0:
        raise ValueError("%s: DRO version %d.%d format %d compression %d, not 2.0 0 0"
                         % (path, major, minor, fmt, compression))
    codes = data[26:26 + map_length]
    body = data[26 + map_length:26 + map_length + 2 * pairs]
    writes = []
    for i in range(0, len(body) - 1, 2):
        code, value = body[i], body[i + 1]
        if code in (short_delay, long_delay):
            continue
        writes.append((code >> 7, codes[code & 0x7F], value))
    return writes, hardware


def split_cache(writes):
    """The register cache that opens a capture comes in ascending (register, bank) order; the
    first write out of that order is the first one logged live."""
    for i in range(1, len(writes)):
        if (writes[i][1], writes[i][0]) <= (writes[i - 1][1], writes[i - 1][0]):
            return writes[:i], writes[i:]
    return writes, []


def equal_bytes(path, reference):
    """How many bytes of a file equal the reference file's at the same places, the reference's
    length, and whether the two files are the same."""
    a, b = open(path, "rb").read(), open(reference, "rb").read()
    return sum(1 for x, y in zip(a, b) if x == y), len(b), a == b


def read_opl_log(path):
    writes = []
    for line in open(path):
        parts = line.split()
        if len(parts) == 3:
            writes.append((int(parts[1], 16), int(parts[2], 16)))
    return writes


# --- Runs ---------------------------------------------------------------------------------


class Failure(Exception):
    pass


def start_xvfb():
    read_end, write_end = os.pipe()
    try:
        # -noreset: DOSBox's SDL opens the display once to see that it is there and closes it,
        # then opens it again; without it the server resets when that first client leaves and
        # refuses the second connection while it does (about 8 starts in 20 when many run).
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "800x600x24",
                                 "-nolisten", "tcp", "-noreset"], pass_fds=[write_end],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    except OSError as e:
        raise Failure("Xvfb cannot start: %s" % e)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            raise Failure("Xvfb did not start (no display number)")
        number += chunk
    os.close(read_end)
    return xvfb, ":" + number.decode().strip()


# DOSBox keeps to the wall clock: a run needs a processor of its own, or its program falls
# behind the keys the test sends at set times. As many runs at once as there are processors
# (the headless runs beside them take a processor too).
DOSBOX_SLOTS = threading.BoundedSemaphore(max(1, len(os.sched_getaffinity(0))))


class DisplayLost(Failure):
    """DOSBox could not open the virtual display it was given."""


def run_dosbox(name, work, program_files, batch, first_keys, keys, dosbox_seconds,
               conf_text=DOSBOX_CONF):
    # Should DOSBox still fail to open the display it was given, it goes again, on a new one.
    with DOSBOX_SLOTS:
        for attempt in range(3):
            try:
                return run_dosbox_now(name, work if attempt == 0 else "%s.%d" % (work, attempt),
                                      program_files, batch, first_keys, keys, dosbox_seconds,
                                      conf_text)
            except DisplayLost:
                if attempt == 2:
                    raise


def run_dosbox_now(name, work, program_files, batch, first_keys, keys, dosbox_seconds,
                   conf_text):
    """Runs RUN.BAT in DOSBox. The batch file marks with a file that it waits for a key; then
    each of first_keys goes, until DOSBox reports it in its log, and a key starts the program.
    keys is a list of (seconds after the program starts, key, what DOSBox reports). conf_text is the
    configuration, with {captures} and {drive} for the folders."""
    drive = os.path.join(work, "c")
    captures = os.path.join(work, "captures")
    os.makedirs(drive)
    os.makedirs(captures)
    for f in program_files:
        shutil.copy(f, drive)
    with open(os.path.join(drive, "RUN.BAT"), "w", newline="") as f:
        f.write(batch)
    conf = os.path.join(work, "dosbox.conf")
    with open(conf, "w") as f:
        f.write(conf_text.format(captures=captures, drive=drive))
    xvfb, display = start_xvfb()
    # Only X11: should the display fail, SDL would fall back to drawing in text on standard output.
    env = dict(os.environ, DISPLAY=display, HOME=work, SDL_AUDIODRIVER="dummy",
               SDL_VIDEODRIVER="x11")
    log = open(os.path.join(work, "dosbox.log"), "w")
    dosbox = None
    try:
        try:
            # Unbuffered, so that its log shows at once which keys it has taken.
            dosbox = subprocess.Popen(["stdbuf", "-o0", "dosbox", "-conf", conf], env=env, stdout=log,
                                      stderr=subprocess.STDOUT, cwd=work)
        except OSError as e:
            raise Failure("%s: DOSBox cannot start: %s" % (name, e))
        window = None
        deadline = time.monotonic() + 30
        while window is None:
            if dosbox.poll() is not None:
                if "Can't init SDL" in log_text(work):
                    raise DisplayLost("%s: DOSBox could not open its display; %s"
                                      % (name, tail(work)))
                raise Failure("%s: DOSBox ended before it opened its window; %s"
                              % (name, tail(work)))
            if time.monotonic() > deadline:
                raise Failure("%s: no DOSBox window in 30 seconds; %s" % (name, tail(work)))
            try:
                found = subprocess.run(["xdotool", "search", "--class", "dosbox"], env=env,
                                       capture_output=True, text=True, timeout=10)
            except (OSError, subprocess.TimeoutExpired) as e:
                raise Failure("%s: xdotool cannot look for DOSBox's window: %s" % (name, e))
            window = found.stdout.split()[0] if found.stdout.split() else None
            if window is None:
                time.sleep(0.05)
        marker = os.path.join(drive, "STARTED.TXT")
        deadline = time.monotonic() + 60
        while not os.path.exists(marker):
            if time.monotonic() > deadline or dosbox.poll() is not None:
                raise Failure("%s: the batch file did not start; %s" % (name, tail(work)))
            time.sleep(0.05)

        def press(key, report):
            # DOSBox can miss a key that comes while it is busy: send it until it answers.
            seen = log_text(work).count(report) if report else 0
            for _ in range(20):
                subprocess.run(["xdotool", "key", "--window", window, key], env=env,
                               capture_output=True)
                if not report:
                    return
                give_up = time.monotonic() + 0.5
                while time.monotonic() < give_up:
                    if log_text(work).count(report) > seen:
                        return
                    time.sleep(0.02)
            raise Failure("%s: DOSBox did not take %s; %s" % (name, key, tail(work)))

        for key, report in first_keys:
            press(key, report)
        press("Return", None)  # ends the pause: the program starts
        start = time.monotonic()
        for at, key, report in keys:
            delay = start + at - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            press(key, report)
        # The last key ends the program; should DOSBox have missed it, it goes again. After the
        # program only the batch file runs, which reads no keys.
        deadline = time.monotonic() + dosbox_seconds
        while True:
            try:
                dosbox.wait(timeout=5)
                break
            except subprocess.TimeoutExpired:
                if time.monotonic() > deadline:
                    raise Failure("%s: DOSBox did not end after the key; %s" % (name, tail(work)))
                if keys:
                    press(keys[-1][1], None)
    finally:
        # A run that fails leaves DOSBox running: it goes before its display does.
        if dosbox is not None and dosbox.poll() is None:
            dosbox.kill()
            dosbox.wait()
        log.close()
        xvfb.terminate()
        xvfb.wait()
    return drive, captures


def log_text(work):
    try:
        return open(os.path.join(work, "dosbox.log")).read()
    except OSError:
        return ""


def tail(work):
    if not os.path.exists(os.path.join(work, "dosbox.log")):
        return "DOSBox wrote no log"
    return "DOSBox said: " + " | ".join(log_text(work).splitlines()[-5:])


def run_headless(binary, work, key_at, extra=()):
    frames = os.path.join(work, "frames")
    os.makedirs(frames)
    opl_log = os.path.join(work, "opl.log")
    text = os.path.join(work, "text.bin")
    subprocess.run([binary, "--headless", "--key-at", str(key_at), "--opl-log", opl_log,
                    "--png", os.path.join(frames, "%d.png"), "--png-at", "all",
                    "--text-raw", text] + list(extra), check=True)
    numbers = sorted(int(n[:-4]) for n in os.listdir(frames))
    return [(n, os.path.join(frames, "%d.png" % n)) for n in numbers], opl_log, text


# --- Checks -------------------------------------------------------------------------------


def six_bits(palette):
    return [tuple(c >> 2 for c in rgb) for rgb in palette]


def load_frames(frames):
    loaded = []
    for n, p in frames:
        _, _, rows, palette = read_png(p)
        loaded.append((n, rows, six_bits(palette)))
    return loaded


def compare_picture(shot_path, loaded):
    """A screenshot against our frames (as load_frames gives them): the rows found in the best
    pair of consecutive frames, the rows found in any frame, and its colours.

    An unpaced program (the loader: about 73 pictures a second against 70 refreshes) copies
    its page while the beam runs, and a picture's rows that the next copy overwrites before the
    beam comes by are never scanned out: about 4 in 100 of every picture's rows in our run.
    DOSBox shows another run of pictures (its speed is its own), so a row of its screenshot may
    only be in a frame of ours where the same rows of the figure come round again, or in none
    (the text strip's rows come round only after thousands of pictures). A program paced by
    the retrace (the scroller) shows every picture whole.
    """
    width, height, shot, shot_palette = read_png(shot_path)
    if (width, height) != (320, 200):
        raise Failure("DOSBox's screenshot is %dx%d, not 320x200" % (width, height))
    shot_colours = six_bits(shot_palette)
    pair = (-1, None)
    for (n0, rows0, _), (n1, rows1, _) in zip(loaded, loaded[1:]):
        if n1 == n0 + 1:
            rows = sum(1 for y in range(200) if shot[y] in (rows0[y], rows1[y]))
            pair = max(pair, (rows, n0))
    found = [set() for _ in range(200)]
    for _, rows, _ in loaded:
        for y in range(200):
            found[y].add(rows[y])
    rows_anywhere = sum(1 for y in range(200) if shot[y] in found[y])
    # The colours: the DAC of one of our frames; else the same in every entry that keeps its
    # colour all through our run (the loader's flickering entries change every picture, and a
    # picture's colours are only seen by the frame whose visible area ends under them).
    if any(shot_colours == colours for _, _, colours in loaded):
        colours = "the DAC of one of our frames"
    else:
        steady = [i for i in range(256) if all(c[i] == loaded[0][2][i] for _, _, c in loaded)]
        if all(shot_colours[i] == loaded[0][2][i] for i in steady):
            colours = "ours in the %d entries that never change in our run" % len(steady)
        else:
            colours = None
    return {"pair": pair[0], "frame": pair[1], "anywhere": rows_anywhere, "colours": colours}


def is_sound_register(reg):
    """The YM3812's registers that shape its sound, but for the key-on registers B0h-B8h: the
    waveform enable (01h), the note select (08h), the operator groups (offsets 0-5, 8-13 and
    16-21 of 20h, 40h, 60h, 80h, E0h), the F-numbers A0h-A8h, BDh and C0h-C8h."""
    if reg in (0x01, 0x08, 0xBD) or 0xA0 <= reg <= 0xA8 or 0xC0 <= reg <= 0xC8:
        return True
    group = reg & 0xE0
    return group in (0x20, 0x40, 0x60, 0x80, 0xE0) and (reg - group) % 8 < 6 and reg - group < 22


def compare_end_of_music(dro_path, opl_log_path):
    """The chip's sound registers and key-ons as the program leaves them: DOSBox's, from the
    cache and writes of a capture that runs to the end, against ours after our whole log."""
    dro, _ = read_dro(dro_path)
    dosbox = {}
    for bank, reg, value in dro:
        if bank == 0:
            dosbox[reg] = value
    ours = [0] * 256
    for reg, value in read_opl_log(opl_log_path):
        ours[reg] = value
    checked = [reg for reg in range(256) if is_sound_register(reg) or 0xB0 <= reg <= 0xB8]
    differ = [(reg, dosbox.get(reg), ours[reg]) for reg in checked
              if dosbox.get(reg, 0) != ours[reg]]
    return len(checked), differ


def render_dro(opl2render, dro_path, work):
    """opl2render reads DOSBox's capture: its register log holds the capture's first-bank writes
    in their order, and the sound lasts the capture's length (at the chip sample of its
    milliseconds, rounded up); the second bank is left out with one line saying so."""
    data = open(dro_path, "rb").read()
    ms = struct.unpack("<I", data[16:20])[0]
    log, wav = os.path.join(work, "dro.log"), os.path.join(work, "dro.wav")
    run = subprocess.run([opl2render, dro_path, "-o", wav, "--opl-log", log],
                         capture_output=True, text=True)
    failures = []
    if run.returncode != 0:
        return ["loader: opl2render cannot read DOSBox's capture: %s" % run.stderr.strip()], ""
    dro, _ = read_dro(dro_path)
    theirs = [(reg, value) for bank, reg, value in dro if bank == 0]
    ours = read_opl_log(log)
    if ours != theirs:
        failures.append("loader: opl2render's writes of DOSBox's capture differ: %d of %d"
                        % (len(ours), len(theirs)))
    end = (ms * 3579545 + 71999) // 72000
    samples = (os.path.getsize(wav) - 44) // 2
    if samples != end:
        failures.append("loader: opl2render made %d samples of a %d ms capture, not %d"
                        % (samples, ms, end))
    second = sum(1 for bank, _, _ in dro if bank == 1)
    lines = run.stderr.splitlines()
    if len(lines) != (1 if second else 0) or (second and "%d writes" % second not in lines[0]):
        failures.append("loader: opl2render said %r of %d second-bank writes" % (lines, second))
    said = [line.split(dro_path + ": ", 1)[-1] for line in lines]
    return failures, "opl2render: %d writes, %d samples; %s" % (len(ours), samples,
                                                                "; ".join(said) or "no note")


def compare_music(dro_path, opl_log_path):
    dro, hardware = read_dro(dro_path)
    cache, live = split_cache(dro)
    ours = read_opl_log(opl_log_path)
    registers = [0] * 256
    first = None
    for i, (reg, value) in enumerate(ours):
        if 0xB0 <= reg <= 0xB8 and value & 0x20:
            first = i
            break
        registers[reg] = value
    if first is None:
        raise Failure("loader: no key-on in our OPL log")
    # The cache's first bank against our registers just before the first key-on, over the
    # chip's sound registers: DOSBox leaves the key-on registers B0h-B8h out, and what it shows
    # for the timer registers and for numbers the YM3812 does not have is not the chip's.
    cache_mismatches = [(reg, value, registers[reg]) for bank, reg, value in cache
                        if bank == 0 and is_sound_register(reg) and registers[reg] != value]
    cached = {reg for bank, reg, _ in cache if bank == 0}
    missing = [reg for reg in range(256) if registers[reg] and reg not in cached
               and is_sound_register(reg)]
    changes = []
    for reg, value in ours[first:]:
        if registers[reg] != value:
            changes.append((0, reg, value))
            registers[reg] = value
    matched = 0
    while matched < min(len(live), len(changes)) and live[matched] == changes[matched]:
        matched += 1
    return {"hardware": hardware, "cache": len(cache), "cache_mismatches": cache_mismatches,
            "missing": missing, "live": len(live), "ours": len(changes), "matched": matched,
            "first_difference": None if matched == len(live) else
            (live[matched:matched + 3], changes[matched:matched + 3])}


SCREENSHOTS = 4


def screenshot_keys(later=0.0):
    return [(later + 5.0 + 0.4 * i, "ctrl+F5", "Capturing Screenshot") for i in range(SCREENSHOTS)]


def check(name, args, work, results):
    run = {"runtime": check_runtime, "memory": check_memory, "content": check_content,
           "radplay": check_radplay}.get(name, check_program)
    try:
        results[name] = run(name, args, work)
        if name.endswith("-advert"):
            results[name]["failures"] = ["(advert) " + f for f in results[name]["failures"]]
    except Failure as e:
        results[name] = {"failures": [str(e)]}
    except Exception as e:  # a fault of this script is a failure too, with its reason
        results[name] = {"failures": ["%s: %s: %s" % (name, type(e).__name__, e)]}


def with_content(image, model, model_image, out):
    """A program's image followed by the content block that the advert tool gave another
    image (model is that one's .COM): the block, as it is, if the image has room for it."""
    block = open(model, "rb").read()[os.path.getsize(model_image):]
    data = open(image, "rb").read()
    room = int.from_bytes(data[-2:], "little") if data[-6:-2] == b"ADVR" else 0
    if len(block) > room:
        raise Failure("%s has room for %d bytes of content, not %d" % (image, room, len(block)))
    with open(out, "wb") as f:
        f.write(data + block)


def check_program(full_name, args, work):
    # NAME-advert: the programs the advert tool makes for the test advert, against --advert.
    # loader-soft: the loader without its coprocessor path, with the board's own content.
    name = full_name.split("-")[0]
    variant = full_name[len(name):]
    upper = name.upper()
    com = upper + ".COM"
    program_dir, extra = args.dos_dir, []
    if variant == "-advert":
        program_dir = os.path.join(work, "made")
        subprocess.run([os.path.join(args.bin_dir, "advert"), args.advert, "--dos", program_dir],
                       check=True)
        extra = ["--advert", args.advert]
    elif variant == "-soft":
        program_dir = os.path.join(work, "made")
        os.makedirs(program_dir)
        com = "LOADSOFT.COM"
        with_content(os.path.join(args.dos_dir, "LOADSOFT.IMG"),
                     os.path.join(args.dos_dir, "LOADER.COM"),
                     os.path.join(args.dos_dir, "LOADER.IMG"), os.path.join(program_dir, com))
    files = [os.path.join(program_dir, com), os.path.join(args.dos_dir, "TEXTDUMP.COM")]
    before = []
    if name == "loader":
        files.append(os.path.join(args.dos_dir, "TABLES.COM"))
        before = ["TABLES.COM >PATH.TXT"]
        if variant == "-soft":
            # The tables without the coprocessor path, then with it but with EM set.
            files += [os.path.join(args.dos_dir, f) for f in ("TABLSOFT.COM", "EMSET.COM")]
            before = ["TABLSOFT.COM >NUL", "ren TABLES.BIN SOFT.BIN", "EMSET.COM 1"] + before + \
                     ["EMSET.COM 0"]
        # The raw OPL capture is asked for before the program starts; it waits for the first note.
        first_keys = [("ctrl+alt+F7", "Preparing to capture Raw OPL")]
        # Without the coprocessor path the start-up takes about twice as long: the keys come
        # later.
        later = 3.0 if variant == "-soft" else 0.0
        keys = screenshot_keys(later) + [
                (later + 8.0, "ctrl+alt+F7", "Stopped Raw OPL capturing"),
                # A second capture takes the end: the exit chain silences the chip.
                (later + 8.2, "ctrl+alt+F7", "Preparing to capture Raw OPL"),
                (later + 8.5, "space", None)]
    else:
        first_keys = []
        keys = screenshot_keys() + [(6.5, "space", None)]
    dos_work = os.path.join(work, "dosbox")
    native_work = os.path.join(work, "native")
    os.makedirs(native_work)
    native = {}

    def native_run():
        try:
            with DOSBOX_SLOTS:  # as busy as a DOSBox run
                native["run"] = run_headless(os.path.join(args.bin_dir, name), native_work, 20,
                                             extra)
        except Exception as e:
            native["error"] = e

    thread = threading.Thread(target=native_run)
    thread.start()
    batch = batch_file(before + [com] + exit_code_lines("code", "CODE.TXT")
                       + ["TEXTDUMP.COM"])
    drive, captures = run_dosbox(name, dos_work, files, batch, first_keys, keys, 60)
    thread.join()
    if "error" in native:
        raise Failure("%s: the headless run failed: %s" % (name, native["error"]))
    frames, opl_log, text = native["run"]

    result = {"failures": [], "notes": []}
    failures, notes = result["failures"], result["notes"]
    shots = sorted(f for f in os.listdir(captures) if f.endswith(".png"))
    if len(shots) < SCREENSHOTS:
        failures.append("%s: DOSBox took %d of %d screenshots; %s"
                        % (name, len(shots), SCREENSHOTS, tail(dos_work)))
    loaded = load_frames(frames)
    whole = 0
    for shot in shots:
        p = compare_picture(os.path.join(captures, shot), loaded)
        notes.append("picture %s: %d of 200 rows equal to that row of our frames %s or %s, %d of "
                     "200 in one of our frames; colours: %s"
                     % (shot, p["pair"], p["frame"], None if p["frame"] is None else p["frame"] + 1,
                        p["anywhere"], p["colours"] or "different"))
        if p["anywhere"] == 200 and p["colours"]:
            whole += 1
    # Every screenshot of a paced program; of the unpaced loader, one at least (see
    # compare_picture).
    if shots and whole < (1 if name == "loader" else len(shots)):
        failures.append("%s: %d of %d screenshots found whole in our frames"
                        % (name, whole, len(shots)))
    if name == "loader":
        dros = sorted(f for f in os.listdir(captures) if f.endswith(".dro"))
        if not dros:
            failures.append("loader: DOSBox made no OPL capture; %s" % tail(dos_work))
        else:
            m = compare_music(os.path.join(captures, dros[0]), opl_log)
            notes.append("music: %d of %d writes DOSBox logged after its register cache matched "
                         "ours in order (%d changing writes of ours in 20 s); cache of %d "
                         "entries, %d disagreeing with our registers, %d of ours missing; DRO "
                         "hardware type %d" % (m["matched"], m["live"], m["ours"], m["cache"],
                                               len(m["cache_mismatches"]), len(m["missing"]),
                                               m["hardware"]))
            if m["live"] < 100 or m["matched"] != m["live"]:
                failures.append("loader: OPL writes differ after %d of %d: DOSBox %s, ours %s"
                                % ((m["matched"], m["live"]) + (m["first_difference"] or ((), ()))))
            if m["cache_mismatches"] or m["missing"]:
                failures.append("loader: DOSBox's register cache differs from our registers: "
                                "%s, missing %s" % (m["cache_mismatches"][:5], m["missing"][:5]))
            rendered, note = render_dro(os.path.join(args.bin_dir, "opl2render"),
                                        os.path.join(captures, dros[0]), native_work)
            failures += rendered
            notes.append(note)
        if len(dros) < 2:
            failures.append("loader: DOSBox made no capture of the end; %s" % tail(dos_work))
        else:
            checked, differ = compare_end_of_music(os.path.join(captures, dros[1]), opl_log)
            notes.append("end of the music: %d of %d registers as ours after the exit chain"
                         % (checked - len(differ), checked))
            if differ:
                failures.append("loader: the chip is left otherwise than ours: (register, "
                                "DOSBox, ours) %s" % differ[:5])
        reference = os.path.join(native_work, "tables.bin")
        subprocess.run([args.loader_tables, reference], check=True)
        made = [("TABLES.BIN", "TABLES.COM")]
        if variant == "-soft":
            made.append(("SOFT.BIN", "TABLSOFT.COM"))
        for table_file, tool in made:
            tables = os.path.join(drive, table_file)
            if not os.path.exists(tables):
                failures.append("%s: %s wrote no tables" % (full_name, tool))
                continue
            same, length, equal = equal_bytes(tables, reference)
            notes.append("tables of %s: %d of %d bytes equal" % (tool, same, length))
            if not equal:
                failures.append("%s: the tables of %s differ (%d of %d bytes equal)"
                                % (full_name, tool, same, length))
        path_file = os.path.join(drive, "PATH.TXT")
        path = open(path_file).read().strip() if os.path.exists(path_file) else None
        want = "software" if variant == "-soft" else "coprocessor"
        notes.append("TABLES.COM%s made them with: %s" % (" with EM set" if variant == "-soft" else "",
                                                       path))
        if path != want:
            failures.append("%s: TABLES.COM made its tables with %s, not %s"
                            % (full_name, path, want))
    code_path = os.path.join(drive, "CODE.TXT")
    code = open(code_path).read().strip() if os.path.exists(code_path) else None
    notes.append("exit code %s" % code)
    if code != "0":
        failures.append("%s: exit code %s, not 0" % (name, code))
    dos_text = os.path.join(drive, "TEXT.BIN")
    if not os.path.exists(dos_text):
        failures.append("%s: TEXTDUMP.COM wrote no TEXT.BIN" % name)
    else:
        same, length, equal = equal_bytes(dos_text, text)
        notes.append("text screen: %d of %d bytes equal" % (same, length))
        if not equal:
            failures.append("%s: the text screen differs (%d of 4000 bytes equal)" % (name, same))
    # The colours the program leaves in text mode: the loader's are the BIOS's mode 3 table,
    # the scroller fades in to the DAC it found when it started.
    dos_dac = os.path.join(drive, "DAC.BIN")
    our_dac = os.path.join(native_work, "dac.bin")
    subprocess.run([args.final_dac, name, our_dac], check=True)
    if not os.path.exists(dos_dac):
        failures.append("%s: TEXTDUMP.COM wrote no DAC.BIN" % name)
    else:
        a, b = open(dos_dac, "rb").read(), open(our_dac, "rb").read()
        differ = [i // 3 for i in range(0, 768, 3) if a[i:i + 3] != b[i:i + 3]]
        # Text mode shows entries 0-63 only (the attribute controller's palette registers hold
        # 6-bit numbers); above them DOSBox's mode switch keeps what was there and ours clears
        # (see FIDELITY.md), so those are noted, not failed.
        shown = [i for i in differ if i < 64]
        notes.append("DAC at the end: %d of the 64 entries text mode shows equal; %d of the 192 "
                     "above equal%s" % (64 - len(shown), 192 - len(differ) + len(shown),
                                        "" if len(differ) == len(shown) else
                                        " (differing: %s)" % ", ".join(
                                            "%d DOSBox %s ours %s" % (i, tuple(a[3 * i:3 * i + 3]),
                                                                      tuple(b[3 * i:3 * i + 3]))
                                            for i in differ[:4] if i >= 64)))
        if shown:
            failures.append("%s: the DAC at the end differs in entries %s" % (name, shown[:8]))
    if args.keep and shots:
        shutil.copy(os.path.join(captures, shots[0]), os.path.join(args.keep, name + "_dosbox.png"))
    return result


def read_text(folder, file_name):
    """A small file the batch file wrote (an exit code, a program's output), stripped; None
    when there is none."""
    path = os.path.join(folder, file_name)
    return open(path).read().strip() if os.path.exists(path) else None


def each_says(check, drive, programs, code_files, code, line, where=""):
    """The result of programs run in turn, each to end with exit code code (in its code file)
    and to leave line on the text screen that TEXTDUMP.COM copied at the end, once each."""
    result = {"failures": [], "notes": []}
    failures, notes = result["failures"], result["notes"]
    for program, code_file in zip(programs, code_files):
        got = read_text(drive, code_file)
        notes.append("%s%s: exit code %s" % (program, where, got))
        if got != str(code):
            failures.append("%s: %s%s ended with exit code %s, not %d"
                            % (check, program, where, got, code))
    screen = os.path.join(drive, "TEXT.BIN")
    if not os.path.exists(screen):
        failures.append("%s: TEXTDUMP.COM wrote no TEXT.BIN" % check)
        return result
    rows = [r for r in screen_rows(screen) if r]
    said = sum(1 for r in rows if r == line)
    notes.append("\"%s\" on the screen %d times" % (line, said))
    if said != len(programs):
        failures.append("%s: \"%s\" on the screen %d times, not %d: %s"
                        % (check, line, said, len(programs), rows[-6:]))
    return result


def screen_rows(path):
    data = open(path, "rb").read()
    return [bytes(data[160 * r:160 * (r + 1):2]).decode("cp437").rstrip() for r in range(25)]


def screen_says(path, line, whole=True):
    """Whether the text screen shows the line from the start of a row, going on at a space onto
    the rows after it that begin with two blanks, as RADPLAY.COM breaks a long line (or, not
    whole, a line that begins so)."""
    rows = screen_rows(path)
    for i, row in enumerate(rows):
        text = row
        for more in rows[i + 1:]:
            if len(text) >= len(line) or not more.startswith("  ") or len(more) <= 2:
                break
            text += " " + more[2:]
        if text == line or (not whole and text.startswith(line)):
            return True
    return False


# The memory check: each program in a hole of the least free memory the README says it runs in,
# and of 1 KB less (HOLE.COM), with memory in use above the hole; in the smallest hole, too small
# for the 64 KB segment, all of them. A key typed ahead (PUTKEY.COM) ends a program that runs at
# once.
MEMORY_PROGRAMS = ["LOADER.COM", "SCROLLER.COM", "RADPLAY.COM"]
MEMORY_ARGUMENTS = {"RADPLAY.COM": " TUNE.RAD"}
README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")


def readme_memory_figures():
    """The least free memory, in KB, that the README says each program runs in."""
    text = " ".join(open(README).read().split())
    figures = {m.group(1): int(m.group(2))
               for m in re.finditer(r"\b([A-Z]+\.COM) (?:runs )?in (\d+) KB", text)}
    missing = [p for p in MEMORY_PROGRAMS if p not in figures]
    if missing:
        raise Failure("memory: the README states no least memory for %s" % ", ".join(missing))
    return figures


def memory_runs():
    """(hole in KB, [(program, exit code)]) for each DOSBox run: the programs that should not
    run first, as a program that runs may leave the screen scrolled."""
    figures = readme_memory_figures()
    runs = {}
    for program in MEMORY_PROGRAMS:
        runs.setdefault(figures[program] - 1, []).append((program, 203))
        runs.setdefault(figures[program], []).append((program, 0))
    # In the smallest hole, every program: there the segment does not fit.
    smallest = min(runs)
    runs[smallest] += [(p, 203) for p in MEMORY_PROGRAMS if (p, 203) not in runs[smallest]]
    for kb in runs:
        runs[kb].sort(key=lambda case: -case[1])
    return sorted(runs.items())


def check_memory(name, args, work):
    files = [os.path.join(args.dos_dir, f) for f in MEMORY_PROGRAMS +
             ["HOLE.COM", "PUTKEY.COM", "TEXTDUMP.COM"]] + [os.path.join(args.bin_dir, "tune.rad")]
    runs = memory_runs()
    # One DOSBox session, one hole after the other: each with a clear screen, which TEXTDUMP.COM
    # then copies; HOLE.COM F gives the guard back before the next.
    commands = []
    for kb, cases in runs:
        commands += ["cls", "HOLE.COM %d" % kb]
        for i, (program, _) in enumerate(cases):
            commands += ["PUTKEY.COM", program + MEMORY_ARGUMENTS.get(program, "")]
            commands += exit_code_lines("p%d_%d" % (kb, i), "P%d_%d.COD" % (kb, i))
        commands += ["HOLE.COM C >C%d.TXT" % kb] + exit_code_lines("c%d" % kb, "C%d.COD" % kb)
        commands += ["TEXTDUMP.COM", "ren TEXT.BIN T%d.BIN" % kb, "del DAC.BIN", "HOLE.COM F >NUL"]
    drive, _ = run_dosbox(name, work, files, batch_file(commands), [], [], 60)
    result = {"failures": [], "notes": []}
    failures, notes = result["failures"], result["notes"]
    for kb, cases in runs:
        for i, (program, code) in enumerate(cases):
            got = read_text(drive, "P%d_%d.COD" % (kb, i))
            notes.append("%s in a hole of %d KB: exit code %s" % (program, kb, got))
            if got != str(code):
                failures.append("memory: %s in a hole of %d KB ended with exit code %s, not %d"
                                % (program, kb, got, code))
        # Each program that does not run says so on the text screen: it has not touched the
        # display.
        screen = os.path.join(drive, "T%d.BIN" % kb)
        refused = sum(1 for _, code in cases if code == 203)
        said = sum(1 for r in screen_rows(screen) if r == "Not enough memory") \
            if os.path.exists(screen) else None
        if said != refused:
            failures.append("memory: in a hole of %d KB \"Not enough memory\" is on the text "
                            "screen %s times, not %d" % (kb, said, refused))
        check_text, check_code = read_text(drive, "C%d.TXT" % kb), read_text(drive, "C%d.COD" % kb)
        notes.append("after them, HOLE.COM C: %s (exit code %s)" % (check_text, check_code))
        if check_code != "0":
            failures.append("memory: in a hole of %d KB, after the programs, %s" % (kb, check_text))
    return result


# The content check: a program whose content block is missing (the loader's bare image, run
# first, on memory nothing has used) or damaged (one byte of the scroller's block changed) says
# so in one line and ends with exit code 1.
CONTENT_LINE = "The program's content block is missing or damaged"


def check_content(name, args, work):
    made = os.path.join(work, "files")
    os.makedirs(made)
    shutil.copy(os.path.join(args.dos_dir, "LOADER.IMG"), os.path.join(made, "NOBLOCK.COM"))
    scroller = bytearray(open(os.path.join(args.dos_dir, "SCROLLER.COM"), "rb").read())
    image = os.path.getsize(os.path.join(args.dos_dir, "SCROLLER.IMG"))
    scroller[image + 20] ^= 0x01  # in the scroller's message
    with open(os.path.join(made, "DAMAGED.COM"), "wb") as f:
        f.write(scroller)
    programs = ["NOBLOCK.COM", "DAMAGED.COM"]
    commands = []
    for i, program in enumerate(programs):
        commands += [program] + exit_code_lines("c%d" % i, "C%d.COD" % i)
    commands += ["TEXTDUMP.COM"]
    files = [os.path.join(made, f) for f in programs] + [os.path.join(args.dos_dir, "TEXTDUMP.COM")]
    drive, _ = run_dosbox(name, os.path.join(work, "dosbox"), files, batch_file(commands), [], [], 30)
    return each_says("content", drive, programs, ["C%d.COD" % i for i in range(len(programs))], 1,
                     CONTENT_LINE)


# RADPLAY.COM: its faults (the command line, what the screen should say after "radplay: ",
# the exit code), then the modules it plays.
RADPLAY_FAULTS = [("BAD.RAD", None, 1), ("", "no module file given", 2),
                  ("NONE.RAD", "NONE.RAD: file not found", 1),
                  ("BIG.RAD", "BIG.RAD: file of 40000 bytes, more than the ", 1),
                  ("NUL", "NUL: a device, not a file", 1), ("CON", "CON: a device, not a file", 1),
                  ("AUX", "AUX: a device, not a file", 1), ("PRN", "PRN: a device, not a file", 1)]


def check_radplay(name, args, work):
    made = os.path.join(work, "files")
    os.makedirs(made)
    tune = open(os.path.join(args.bin_dir, "tune.rad"), "rb").read()
    modules = {"TUNE.RAD": tune, "FIFTY.RAD": open(args.fifty, "rb").read(),
               "BAD.RAD": tune[:1000],  # cut inside a pattern
               "BIG.RAD": tune + bytes(40000 - len(tune))}  # more than RADPLAY.COM holds
    for file_name, data in modules.items():
        with open(os.path.join(made, file_name), "wb") as f:
            f.write(data)
    radplay = os.path.abspath(os.path.join(args.bin_dir, "radplay"))
    # radplay's fault line for the bad file, and its register writes for the two modules.
    bad = subprocess.run([radplay, "BAD.RAD", "--opl-log", os.devnull], cwd=made,
                         capture_output=True, text=True)
    faults = [(f, want if want else bad.stderr.strip()[len("radplay: "):], code)
              for f, want, code in RADPLAY_FAULTS]
    logs = {}
    for file_name in ("TUNE.RAD", "FIFTY.RAD"):
        logs[file_name] = os.path.join(work, file_name + ".log")
        subprocess.run([radplay, file_name, "--opl-log", logs[file_name], "--seconds", "20"],
                       cwd=made, check=True, stdout=subprocess.DEVNULL)
    files = [os.path.join(made, f) for f in modules] + \
            [os.path.join(args.dos_dir, f) for f in ("RADPLAY.COM", "TEXTDUMP.COM", "RTPROBE.COM")]
    commands = []
    for i, (arguments, _, _) in enumerate(faults):
        commands += [("RADPLAY.COM " + arguments).strip()] + exit_code_lines("f%d" % i, "F%d.COD" % i)
    # A capture waits for its first note: each is asked for while nothing plays. The second
    # module waits at a pause for it; a third capture takes the end of the second module.
    commands += ["RADPLAY.COM TUNE.RAD"] + exit_code_lines("t", "TUNE.COD") + ["pause>NUL"]
    commands += ["RADPLAY.COM FIFTY.RAD"] + exit_code_lines("h", "FIFTY.COD")
    commands += ["RTPROBE.COM T >T.OUT", "TEXTDUMP.COM"]
    keys = [(5.0, "ctrl+alt+F7", "Stopped Raw OPL capturing"), (5.3, "space", None),
            (6.0, "ctrl+alt+F7", "Preparing to capture Raw OPL"), (6.3, "Return", None),
            (11.0, "ctrl+alt+F7", "Stopped Raw OPL capturing"),
            (11.2, "ctrl+alt+F7", "Preparing to capture Raw OPL"), (11.5, "space", None)]
    # Without an AdLib card, at the same time in another DOSBox.
    no_card = {}

    def without_card():
        try:
            conf = DOSBOX_CONF.replace("oplmode=opl2", "oplmode=none")
            no_card["drive"], _ = run_dosbox(name + " without AdLib", os.path.join(work, "no_card"),
                                             files, batch_file(["RADPLAY.COM TUNE.RAD"] +
                                                               exit_code_lines("n", "N.COD") +
                                                               ["TEXTDUMP.COM"]),
                                             [], [], 30, conf_text=conf)
        except Exception as e:
            no_card["error"] = e

    thread = threading.Thread(target=without_card)
    thread.start()
    drive, captures = run_dosbox(name, os.path.join(work, "dosbox"), files, batch_file(commands),
                                 [("ctrl+alt+F7", "Preparing to capture Raw OPL")], keys, 30)
    thread.join()
    result = {"failures": [], "notes": []}
    failures, notes = result["failures"], result["notes"]
    screen = os.path.join(drive, "TEXT.BIN")
    for i, (arguments, want, code) in enumerate(faults):
        got_code = read_text(drive, "F%d.COD" % i)
        said = os.path.exists(screen) and screen_says(screen, "radplay: " + want,
                                                      whole=not want.endswith(" "))
        notes.append("RADPLAY.COM %s: exit code %s, %s" % (arguments, got_code,
                                                          "said" if said else "did not say"))
        if got_code != str(code) or not said:
            failures.append("radplay: RADPLAY.COM %s ended with exit code %s (not %d)%s"
                            % (arguments, got_code, code,
                               "" if said else " without the line \"radplay: %s\"" % want))
    # The last module's name, the first line of its description (tests/dos/fifty.score).
    name = "  fifty: a test on the 50 Hz timer"
    if not (os.path.exists(screen) and screen_says(screen, name)):
        failures.append("radplay: RADPLAY.COM FIFTY.RAD did not show the module's name")
    dros = sorted(f for f in os.listdir(captures) if f.endswith(".dro"))
    for file_name, code_file, dro in (("TUNE.RAD", "TUNE.COD", 0), ("FIFTY.RAD", "FIFTY.COD", 1)):
        code = read_text(drive, code_file)
        if code != "0":
            failures.append("radplay: RADPLAY.COM %s ended with exit code %s" % (file_name, code))
        if len(dros) <= dro:
            failures.append("radplay: DOSBox made no capture of %s; %s"
                            % (file_name, tail(os.path.join(work, "dosbox"))))
            continue
        m = compare_music(os.path.join(captures, dros[dro]), logs[file_name])
        notes.append("%s: %d of %d writes DOSBox logged after its register cache matched "
                     "radplay's in order; cache of %d entries, %d disagreeing, %d missing"
                     % (file_name, m["matched"], m["live"], m["cache"], len(m["cache_mismatches"]),
                        len(m["missing"])))
        if m["live"] < 100 or m["matched"] != m["live"]:
            failures.append("radplay: %s: OPL writes differ after %d of %d: DOSBox %s, radplay %s"
                            % ((file_name, m["matched"], m["live"]) +
                               (m["first_difference"] or ((), ()))))
        if m["cache_mismatches"] or m["missing"]:
            failures.append("radplay: %s: DOSBox's register cache differs from radplay's: %s, "
                            "missing %s" % (file_name, m["cache_mismatches"][:5], m["missing"][:5]))
    if len(dros) < 3:
        failures.append("radplay: DOSBox made no capture of the end; %s"
                        % tail(os.path.join(work, "dosbox")))
    else:
        checked, differ = compare_end_of_music(os.path.join(captures, dros[2]), logs["FIFTY.RAD"])
        notes.append("the chip after RADPLAY.COM: %d of %d registers as radplay leaves them"
                     % (checked - len(differ), checked))
        if differ:
            failures.append("radplay: the chip is left otherwise than radplay leaves it: "
                            "(register, DOSBox, radplay) %s" % differ[:5])
    timer = (read_text(drive, "T.OUT") or "").split()
    notes.append("after the 50 Hz module, a timer handler chained to the BIOS's: %s" % timer)
    if len(timer) != 2 or timer[0] != timer[1] or not 7 <= int(timer[1]) <= 11:
        failures.append("radplay: the timer runs otherwise than the BIOS's after RADPLAY.COM: %s "
                        "interrupts in half a second of the BIOS's clock" % timer)
    if "error" in no_card:
        failures.append("radplay: the run without AdLib failed: %s" % no_card["error"])
    else:
        code = read_text(no_card["drive"], "N.COD")
        no_card_screen = os.path.join(no_card["drive"], "TEXT.BIN")
        said = os.path.exists(no_card_screen) and \
            screen_says(no_card_screen, "radplay: no AdLib card answers at 388h")
        notes.append("without an AdLib card: exit code %s, %s" % (code, "said so" if said else
                                                                 "did not say so"))
        if code != "1" or not said:
            failures.append("radplay: without an AdLib card RADPLAY.COM ended with exit code %s%s"
                            % (code, "" if said else " and did not say so"))
    return result


# The runtime's ways to end: what the exit procedures print (the last one installed runs
# first) and the exit code, case by case (see tests/dos/tools/runtime_probe.cpp).
RUNTIME_CASES = [("E", 0, "end of main"), ("H", 7, "halt"), ("M", 203, "heap exhausted"),
                 ("F", 204, "invalid free"), ("B", 255, "Ctrl-Break"), ("C", 255, "Ctrl-C"),
                 ("R", 9, "halt inside the exit chain")]


def check_runtime(name, args, work):
    commands = []
    for letter, _, _ in RUNTIME_CASES + [("T", 0, "")]:
        commands += ["RTPROBE.COM %s >%s.OUT" % (letter, letter)]
        commands += exit_code_lines(letter, "%s.COD" % letter)
    drive, _ = run_dosbox(name, work, [os.path.join(args.dos_dir, "RTPROBE.COM")],
                          batch_file(commands), [], [], 60)
    result = {"failures": [], "notes": []}
    for letter, code, what in RUNTIME_CASES:
        out, got = read_text(drive, letter + ".OUT"), read_text(drive, letter + ".COD")
        result["notes"].append("%s: exit code %s, exit procedures: %s" % (what, got, out))
        if got != str(code) or out != "second first":
            result["failures"].append("runtime: %s: exit code %s (not %d), exit procedures %r "
                                      "(not 'second first')" % (what, got, code, out))
    timer = (read_text(drive, "T.OUT") or "").split()
    counts = tuple((timer + ["?", "?"])[:2])
    result["notes"].append("a timer handler of ours chained to the BIOS's: %s interrupts, %s "
                           "BIOS ticks in a busy wait of 0.5 s" % counts)
    if len(timer) != 2 or timer[0] != timer[1] or not 7 <= int(timer[1]) <= 11:
        result["failures"].append("runtime: the timer handler counted %s; the BIOS ticked %s "
                                  "(about 9 in half a second)" % counts)
    return result


def missing_tool():
    """A line naming the first tool a DOSBox run needs that is not installed, or None."""
    for tool in ("dosbox", "Xvfb", "xdotool"):
        if shutil.which(tool) is None:
            return "%s is not installed (scripts/setup installs it)" % tool
    return None


def run_all(jobs):
    """Runs each (function, arguments) of jobs in a thread of its own, all at once; returns when
    every one has ended."""
    threads = [threading.Thread(target=f, args=a) for f, a in jobs]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def finish(work, failed):
    """The exit code: 1 with the runs kept in work (and where that is printed) when one failed;
    0, with work removed, when none did."""
    if failed:
        print("(the runs are kept in %s)" % work)
        return 1
    shutil.rmtree(work)
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin-dir", required=True, help="the native programs")
    parser.add_argument("--dos-dir", required=True, help="the .COM files")
    parser.add_argument("--loader-tables", required=True, help="the native table dump")
    parser.add_argument("--final-dac", required=True, help="the native DAC at the end")
    parser.add_argument("--keep", help="copy DOSBox's screenshots into this folder")
    parser.add_argument("--advert", help="the test advert for loader-advert and scroller-advert")
    parser.add_argument("--fifty", help="a module on the 50 Hz timer, for radplay")
    parser.add_argument("programs", nargs="*", default=["loader", "scroller", "runtime"])
    args = parser.parse_args()
    missing = missing_tool()
    if missing:
        print("FAIL: " + missing)
        return 1
    work = tempfile.mkdtemp(prefix="dosbox_test.")
    results = {}
    for name in args.programs:
        os.makedirs(os.path.join(work, name))
    run_all([(check, (name, args, os.path.join(work, name), results)) for name in args.programs])
    failed = False
    for name in args.programs:
        r = results[name]
        for note in r.get("notes", []):
            print("%s: %s" % (name, note))
        for failure in r["failures"]:
            print("FAIL: " + failure)
            failed = True
    return finish(work, failed)


if __name__ == "__main__":
    sys.exit(main())
