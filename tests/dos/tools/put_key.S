// PUTKEY.COM: puts a space into the BIOS's keyboard buffer (int 16h, AH = 05h), as if it had
// been typed ahead, for the DOSBox test: the next program that looks for a key finds it without
// the test having to time one. Exit code 0, or 1 when the buffer is full.
    .code16
    .section .text.start, "ax", @progbits
    .globl _start
_start:
    movb $0x05, %ah
    movw $0x3920, %cx  // the space bar's scan code, then its character
    int $0x16
    movb $0x4C, %ah  // the exit code is AL: 0 stored, 1 the buffer is full
    int $0x21
