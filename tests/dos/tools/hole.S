// HOLE.COM KB: leaves a free block of KB kilobytes (1 to 639) with a block of its own above it
// that takes all the rest of DOS's memory, and stays resident, so that the next program DOS
// starts gets the hole, with memory in use above it: its environment, its own block and all it
// takes from DOS lie in the hole. The block above, the guard, begins with "HOLE GUARD" and a
// word, and is filled with A5h up to 64 KB (or its end).
// HOLE.COM C: checks that DOS's chain of memory blocks is whole and the guard as it was left;
// prints what it finds. Exit code 0, or 1 when something is not as it should be.
// HOLE.COM F: gives the guard back to DOS (the resident part, under 1 KB, stays), so that
// another HOLE.COM KB can leave a hole of another size in the same session.
//
// DOSBox's loader puts a .COM's stack at the top of its 64 KB segment even when the block is
// smaller, and pushes a zero word there: that word is DOS's, not the program's, and in a hole of
// less than 65 KB it lands in the guard. The check leaves out the 1 KB of the guard where it can
// fall (from 64 KB above the hole's start, as far as the program's environment can move it, and
// past the signature); the word after the signature gives where that window starts, in
// paragraphs from the guard's start. From 65 KB on the whole segment lies in the hole: the
// window starts where the check ends, and the guard is checked whole.
    .code16
    .section .text.start, "ax", @progbits
    .globl _start
_start:
    movw $stack_top, %sp  // inside the few paragraphs the program keeps
    movw $0x81, %si       // the command tail
1:  lodsb
    cmpb $' ', %al
    je 1b
    andb $0xDF, %al
    cmpb $'C', %al
    je check
    cmpb $'F', %al
    je free_guard
    // The size: decimal kilobytes, as paragraphs.
    decw %si
    xorw %bx, %bx
2:  lodsb
    subb $'0', %al
    cmpb $9, %al
    ja 3f
    imulw $10, %bx
    xorb %ah, %ah
    addw %ax, %bx
    jmp 2b
3:  cmpw $1, %bx
    jb usage
    cmpw $639, %bx
    ja usage
    shlw $6, %bx
    movw %bx, hole_paragraphs
    // Keep only the program's own paragraphs.
    movw $0x4A00, %ax
    movw $resident_paragraphs, %bx
    int $0x21
    jc failed
    // The hole, then all that is left above it for the guard.
    movw $0x4800, %ax
    movw hole_paragraphs, %bx
    int $0x21
    jc failed
    movw %ax, hole_segment
    addw $0x1000 - 1, %ax  // the paragraph 64 KB above the hole's start, less the guard's
    movw %ax, window
    movw $0x4800, %ax
    movw $0xFFFF, %bx
    int $0x21  // fails, and says how much there is
    movw $0x4800, %ax
    int $0x21
    jc failed
    // The guard: A5h words up to 64 KB, then the signature and the window's start over its
    // first bytes.
    movw %ax, %es
    cmpw $0x1000, %bx
    jb 4f
    movw $0x1000, %bx
4:  movw window, %dx
    subw %ax, %dx
    jbe near_the_start  // 64 KB above the hole's start is not past the guard's start
    movw %dx, window
    jmp window_set
near_the_start:
    negw %dx
    cmpw $64, %dx
    jae no_window  // the program's segment ends before the guard
    movw $1, window  // from past the signature
    jmp window_set
no_window:
    movw %bx, window
window_set:
    movw %bx, %cx
    shlw $3, %cx  // paragraphs to words
    xorw %di, %di
    movw $0xA5A5, %ax
    cld
    rep stosw
    xorw %di, %di
    movw $signature, %si
    movw $signature_end - signature, %cx
    rep movsb
    movw window, %ax
    stosw
    // The hole goes back to DOS; the program stays with the guard.
    movw hole_segment, %es
    movw $0x4900, %ax
    int $0x21
    jc failed
    movw $0x3100, %ax
    movw $resident_paragraphs, %dx
    int $0x21

check:
    movb $0x52, %ah  // the list of lists: the first block's header is at ES:[BX - 2]
    int $0x21
    movw %es:-2(%bx), %dx
    xorw %bp, %bp  // set when the guard is found
5:  movw %dx, %es
    movb %es:0, %al
    cmpb $'M', %al
    je 6f
    cmpb $'Z', %al
    jne broken
6:  movb %al, block_type
    movw %es:3, %bx  // the block's paragraphs
    // The block's data at DX + 1: the guard?
    incw %dx
    movw %dx, %es
    xorw %di, %di
    movw $signature, %si
    movw $signature_end - signature, %cx
    repe cmpsb
    jne 8f
    cmpb $0, freeing
    jne give_back
    incw %bp
    // Up to 64 KB of A5h words after the signature and the window's word, but the window.
    movw %es:(signature_end - signature), %cx  // the window's start, in paragraphs
    shlw $3, %cx
    subw $(signature_end - signature) / 2 + 1, %cx
    movw $signature_end - signature + 2, %di
    movw $0xA5A5, %ax
    repe scasw
    jne overwritten
    addw $1024, %di  // past the window
    movw %bx, %cx
    cmpw $0x1000, %cx
    jb 7f
    movw $0x1000, %cx
7:  shlw $3, %cx
    movw %di, %si
    shrw $1, %si
    subw %si, %cx
    jbe 8f
    repe scasw
    jne overwritten
8:  addw %bx, %dx
    cmpb $'Z', block_type  // the last block
    jne 5b
    testw %bp, %bp
    jz no_guard
    movw $text_whole, %dx
    jmp say_ok

// The walk of the check, which gives the guard back where it finds it.
free_guard:
    movb $1, freeing
    jmp check
give_back:
    // The signature goes first, so that the block, free, is not taken for a guard.
    movb $0, %es:0
    movw $0x4900, %ax
    int $0x21
    jc failed
    movw $text_freed, %dx
    jmp say_ok

usage:
    movw $text_usage, %dx
    jmp say_failed
failed:
    movw $text_failed, %dx
    jmp say_failed
broken:
    movw $text_broken, %dx
    jmp say_failed
overwritten:
    movw $text_overwritten, %dx
    jmp say_failed
no_guard:
    movw $text_no_guard, %dx
say_failed:
    movw %cs, %ax
    movw %ax, %ds
    movb $9, %ah
    int $0x21
    movw $0x4C01, %ax
    int $0x21
say_ok:
    movb $9, %ah
    int $0x21
    movw $0x4C00, %ax
    int $0x21

signature:
    .ascii "HOLE GUARD"
signature_end:
text_usage:
    .ascii "usage: HOLE KB (1 to 639), HOLE C or HOLE F\r\n$"
text_failed:
    .ascii "DOS refused a memory call\r\n$"
text_broken:
    .ascii "the chain of memory blocks is broken\r\n$"
text_overwritten:
    .ascii "the guard above the hole was written to\r\n$"
text_no_guard:
    .ascii "no guard block\r\n$"
text_whole:
    .ascii "memory blocks whole, guard untouched\r\n$"
text_freed:
    .ascii "guard given back\r\n$"

hole_paragraphs:
    .word 0
hole_segment:
    .word 0
window:
    .word 0
block_type:
    .byte 0
freeing:
    .byte 0
    .balign 16
    .space 256
stack_top:
    // The program from the PSP to its stack, in paragraphs (it is loaded at 100h).
    .set resident_paragraphs, (stack_top - _start + 0x100 + 15) / 16
