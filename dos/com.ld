/* A tiny-model .COM: one 64 KB segment, loaded at offset 100h behind the PSP. Code first (the
   entry at 100h), then constants, the constructor list and data; the zeroed data follows the
   file's end, and the stack grows down from the top of the segment. */
ENTRY(_start)
SECTIONS {
  . = 0x100;
  .text : { KEEP(*(.text.start)) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  }
  .data : { *(.data .data.*) }
  .bss (NOLOAD) : { __bss_start = .; *(.bss .bss.*) *(COMMON) __bss_end = .; }
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.debug*) }
}
/* At least 8 KB of stack under the top of the segment. */
ASSERT(__bss_end <= 0xE000, "the program does not fit one segment with its stack")
