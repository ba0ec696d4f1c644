// EMSET.COM 1, EMSET.COM 0: sets or clears CR0's EM bit, which a BIOS sets when it finds no
// coprocessor, for the DOSBox test. DOSBox goes on running x87 instructions either way, but a
// program that looks at the bit takes its path without a coprocessor. Real mode only (a
// virtual 8086 monitor would refuse the write to CR0).
    .code16
    .section .text.start, "ax", @progbits
    .globl _start
_start:
    movw $0x81, %si  // the command tail
1:  lodsb
    cmpb $' ', %al
    je 1b
    movl %cr0, %edx
    andl $~4, %edx
    cmpb $'1', %al
    jne 2f
    orl $4, %edx
2:  movl %edx, %cr0
    movw $0x4C00, %ax
    int $0x21
