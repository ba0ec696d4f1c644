// TEXTDUMP.COM: copies the 4000 bytes of the text screen at B800:0000 to TEXT.BIN, then the
// 768 bytes of the DAC (read through 3C7h/3C9h) to DAC.BIN, in the current directory, for the
// DOSBox test. Exit code 0, or 1 when a file cannot be written.
    .code16
    .section .text.start, "ax", @progbits
    .globl _start
_start:
    movw $0x3C00, %ax  // create
    xorw %cx, %cx
    movw $name, %dx
    int $0x21
    jc 1f
    movw %ax, %bx
    pushw %ds
    movw $0xB800, %ax
    movw %ax, %ds
    xorw %dx, %dx
    movw $4000, %cx
    movb $0x40, %ah  // write
    int $0x21
    popw %ds
    jc 1f
    cmpw $4000, %ax
    jne 1f
    movb $0x3E, %ah  // close
    int $0x21
    movw $0x3C00, %ax  // create
    xorw %cx, %cx
    movw $dac_name, %dx
    int $0x21
    jc 1f
    movw %ax, %bx
    movw $0x3C7, %dx  // read the DAC from entry 0
    xorb %al, %al
    outb %al, %dx
    movw $0x3C9, %dx
    movw $dac, %di
    movw $768, %cx
    cld
2:  inb %dx, %al
    stosb
    loop 2b
    movw $dac, %dx
    movw $768, %cx
    movb $0x40, %ah  // write
    int $0x21
    jc 1f
    cmpw $768, %ax
    jne 1f
    movb $0x3E, %ah  // close
    int $0x21
    movw $0x4C00, %ax
    int $0x21
1:  movw $0x4C01, %ax
    int $0x21

name:
    .asciz "TEXT.BIN"
dac_name:
    .asciz "DAC.BIN"

    .bss
dac:
    .space 768
