#!/usr/bin/env python3
"""The loader's start-up and picture rate in DOSBox, with and without the coprocessor path.

LOADTIME.COM and LDTIMESW.COM (tests/dos/tools/loader_timing.cpp, made here from their images
and the board's own content) run the loader and note at every tick of the BIOS clock how many
frames it has drawn; DOSBox runs each at 3000, 8000 and
20000 fixed cycles (about a 386SX, a 386DX and a 486), all at once. For each it prints the
start-up (program start to the first frame, to within a tick, 55 ms) and the pictures a
second of the frame loop, in DOSBox's emulated time, and the most stack the run took.

Exit code 0 with the figures, 1 when a run fails.
"""
import argparse
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dosbox_test  # noqa: E402

TICK_SECONDS = 65536 / 1193182
SPEEDS = (3000, 8000, 20000)
PROGRAMS = (("coprocessor", "LOADTIME"), ("software", "LDTIMESW"))
# When the key goes: after the start-up and some seconds of frames at the slowest of the runs.
KEY_AT = {3000: 24.0, 8000: 12.0, 20000: 8.0}


def figures(notes):
    """(start-up seconds, pictures a second) from the half angles noted at each tick."""
    first = next((i for i, v in enumerate(notes) if v not in (0, 90)), None)
    if first is None:
        raise dosbox_test.Failure("no frame was drawn in %d ticks" % len(notes))
    frames, counts = 0, []
    for previous, v in zip(notes[first - 1:], notes[first:]):
        frames += (v - previous) % 180
        counts.append(frames)
    # The loop stops at the key: the rate over the ticks up to the last one that saw a frame,
    # leaving out the first second (the first tick holds part of the start-up).
    last = max(i for i, c in enumerate(counts) if c == counts[-1])
    skip = min(int(1 / TICK_SECONDS), last // 2)
    if last - skip < 10:
        raise dosbox_test.Failure("too few ticks of frames (%d)" % (last - skip))
    rate = (counts[last] - counts[skip]) / ((last - skip) * TICK_SECONDS)
    return first * TICK_SECONDS, rate


def run(dos_dir, work, path, name, cycles, results):
    try:
        # The image with the board's own content, as LOADER.COM has it.
        os.makedirs(work)
        program = name + ".COM"
        made = os.path.join(work, program)
        dosbox_test.with_content(os.path.join(dos_dir, name + ".IMG"),
                                 os.path.join(dos_dir, "LOADER.COM"),
                                 os.path.join(dos_dir, "LOADER.IMG"), made)
        conf = dosbox_test.DOSBOX_CONF.replace("cycles=fixed 20000", "cycles=fixed %d" % cycles)
        drive, _ = dosbox_test.run_dosbox("%s at %d" % (program, cycles), os.path.join(work, "run"),
                                          [made], dosbox_test.batch_file([program]), [],
                                          [(KEY_AT[cycles], "space", None)], 60, conf_text=conf)
        timing = os.path.join(drive, "TIMING.TXT")
        if not os.path.exists(timing):
            raise dosbox_test.Failure("%s wrote no TIMING.TXT" % program)
        numbers = [int(line) for line in open(timing) if line.strip()]
        results[(path, cycles)] = figures(numbers[1:]) + (numbers[0],)
    except Exception as e:  # a run that fails is reported with its reason
        results[(path, cycles)] = e


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dos-dir", required=True, help="the .COM files")
    args = parser.parse_args()
    missing = dosbox_test.missing_tool()
    if missing:
        print("FAILED: " + missing)
        return 1
    work = tempfile.mkdtemp(prefix="dosbox_bench.")
    results = {}
    dosbox_test.run_all([(run, (args.dos_dir, os.path.join(work, "%s%d" % (path, cycles)), path,
                                program, cycles, results))
                         for path, program in PROGRAMS for cycles in SPEEDS])
    failed = False
    for cycles in SPEEDS:
        line = "DOSBox at %5d cycles:" % cycles
        for path, _ in PROGRAMS:
            r = results[(path, cycles)]
            if isinstance(r, Exception):
                line += "  %s: FAILED (%s)" % (path, r)
                failed = True
            else:
                line += "  %s: start-up %5.1f s, %5.1f pictures a second, stack %d bytes" % (
                    (path,) + r)
        print(line)
    return dosbox_test.finish(work, failed)


if __name__ == "__main__":
    sys.exit(main())
