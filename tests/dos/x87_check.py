#!/usr/bin/env python3
"""Which x87 instructions the DOS programs hold, from the disassembly of their ELF files.

  x87_check.py [--objdump PROGRAM] none:SCROLLER.elf coprocessor:LOADER.elf ...

"none": the program must hold no x87 instruction at all. "coprocessor": only in the functions
of the coprocessor path (namespace dos::coprocessor, dos/real.cpp), which run only when the
start-up has found a coprocessor. An x87 instruction is one whose first opcode byte, after any
prefixes, is an escape D8h-DFh, or a WAIT (9Bh). The code is 16-bit (objdump -M i8086).

Exit code 0 when every program holds what it may, 1 otherwise, with the instructions found.
"""
import argparse
import re
import subprocess
import sys

PREFIXES = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67, 0xF0, 0xF2, 0xF3}
ALLOWED = "dos::coprocessor::"
FUNCTION = re.compile(r"^[0-9a-f]+ <(.*)>:$")
INSTRUCTION = re.compile(r"^\s*([0-9a-f]+):\t([0-9a-f ]+)\t(.*)$")


def x87_instructions(objdump, elf):
    """(function, address, text) of every x87 instruction in the file's code sections."""
    out = subprocess.run([objdump, "-d", "-C", "-M", "i8086", elf], capture_output=True,
                         text=True, check=True).stdout
    found, function, instructions = [], None, 0
    for line in out.splitlines():
        m = FUNCTION.match(line)
        if m:
            function = m.group(1)
            continue
        m = INSTRUCTION.match(line)
        if not m:
            continue  # headers, and the bytes of a long instruction carried to the next line
        instructions += 1
        opcodes = [int(b, 16) for b in m.group(2).split()]
        first = next((b for b in opcodes if b not in PREFIXES), None)
        if first is not None and (0xD8 <= first <= 0xDF or first == 0x9B):
            found.append((function, m.group(1), m.group(3).strip()))
    return found, instructions


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--objdump", default="objdump")
    parser.add_argument("programs", nargs="+", help="none:FILE or coprocessor:FILE")
    args = parser.parse_args()
    failed = False
    for entry in args.programs:
        rule, _, elf = entry.partition(":")
        if rule not in ("none", "coprocessor") or not elf:
            print("FAIL: %s: not none:FILE or coprocessor:FILE" % entry)
            return 1
        found, instructions = x87_instructions(args.objdump, elf)
        if instructions == 0:
            print("FAIL: %s: no instructions disassembled" % elf)
            failed = True
            continue
        outside = [f for f in found if rule == "none" or not (f[0] or "").startswith(ALLOWED)]
        functions = sorted({f[0] for f in found})
        print("%s: %d instructions, %d of them x87%s" % (
            elf, instructions, len(found),
            " (in %s)" % ", ".join(functions) if functions else ""))
        for function, address, text in outside[:10]:
            print("FAIL: %s: x87 instruction %s at %s in %s" % (elf, text, address, function))
        failed = failed or bool(outside)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
