// The start of a .COM and the interrupt entries of its far procedures.
//
// DOS enters at CS:0100h with CS = DS = ES = SS = the PSP's segment. The C++ code is 16-bit
// code with 32-bit operands and addresses, and assumes DS = ES = SS, the upper half of ESP
// zero and the direction flag clear. (It leaves the coprocessor to the loader's arithmetic
// runtime, real.cpp, which finds out whether one is fitted.)
    .code16

    .section .text.start, "ax", @progbits
    .globl _start
_start:
    // The memory check, before anything past the image is touched. The tiny model needs the
    // whole 64 KB segment: the stack at its top, the zeroed data after the file's end. DOS
    // gives a .COM the largest free block, which can be smaller (a hole left below a resident
    // program); the PSP's word at 02h is the segment just past that block.
    movw %cs, %ax
    movw 0x02, %bx
    subw %ax, %bx
    cmpw $0x1000, %bx
    jb dos_not_enough_memory

    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    cli
    movw %ax, %ss
    movl $0xFFF0, %esp
    sti
    cld
    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb
    xorl %ebp, %ebp
    calll dos_main  // does not return

// "Not enough memory" on standard error and exit code 203, as when the heap runs out; on
// whatever stack the caller has, which lies inside the block (DOS's at the start).
    .globl dos_not_enough_memory
dos_not_enough_memory:
    movw %cs, %ax
    movw %ax, %ds
    movw $0x4000, %ax  // write
    movw $2, %bx
    movw $not_enough_memory_text, %dx
    movw $not_enough_memory_end - not_enough_memory_text, %cx
    int $0x21
    movw $0x4C00 + 203, %ax
    int $0x21

    .section .rodata
not_enough_memory_text:
    .ascii "Not enough memory\r\n"
not_enough_memory_end:

// Ctrl-Break: the BIOS's keyboard interrupt calls interrupt 1Bh. Inside a hardware interrupt
// only a flag is safe; the runtime turns it into a halt at its next key test or wait.
    .text
    .globl dos_break_entry
dos_break_entry:
    movb $1, %cs:dos_break_flag
    iretw

// One interrupt entry per far procedure: entry i pushes i and goes to the common part, which
// saves every register, sets DS and ES to the program's segment, moves to the program's own
// interrupt stack when it finds another one (DOS or the BIOS may have been interrupted),
// calls procedure i of dos_far_procs, and returns with IRET. The runtime calls an entry as an
// interrupt too (PUSHF, far call), so the same address serves a vector and the exit chain.
// The FPU's state is not saved: a procedure that runs as an interrupt handler must not use it
// (the music player does not).
    .globl dos_far_entries
    .balign 8
dos_far_entries:
    .irp i, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
    .balign 8
    pushw $\i
    jmp far_entry_common
    .endr

far_entry_common:
    pushal
    pushw %ds
    pushw %es
    pushw %fs
    pushw %gs
    movw %sp, %bp
    movw 40(%bp), %si  // the entry's number, above the 8 bytes of segments and 32 of pushal
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    cld
    movw %ss, %dx
    movl %esp, %ecx
    cmpw %ax, %dx
    je 1f
    movw %ax, %ss
    movl $dos_interrupt_stack_top, %esp
    jmp 2f
1:  movzwl %sp, %esp
2:  pushl %ecx
    pushl %edx
    movzwl %si, %esi
    calll *dos_far_procs(, %esi, 4)
    popl %edx
    popl %ecx
    movw %dx, %ss
    movl %ecx, %esp
    popw %gs
    popw %fs
    popw %es
    popw %ds
    popal
    addw $2, %sp
    iretw

    .bss
    .balign 16
    .space 2048
dos_interrupt_stack_top:
