/* A tiny-model .COM: one 64 KB segment, loaded at offset 100h behind the PSP. Code first (the
   entry at 100h), then constants, the constructor list and data, and last the image's tail,
   which tells the advert tool how many bytes of content block the program has room for. The
   block follows the image in the file (advert/content.h), so it is loaded right after it; the
   zeroed data begins only past that room, and the stack grows down from the top of the
   segment. __content_capacity is given on the linker's command line (0 for a program that
   carries no content), as is __data_limit. */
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
  /* "ADVR", then the room for the block in bytes (a 16-bit word): the file's last six bytes
     before the block. */
  .image_tail : { BYTE(0x41) BYTE(0x44) BYTE(0x56) BYTE(0x52) SHORT(__content_capacity) }
  __image_end = .;
  .bss ALIGN(__image_end + __content_capacity, 16) (NOLOAD) : {
    __bss_start = .; *(.bss .bss.*) *(COMMON) __bss_end = .;
  }
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.debug*) }
}
/* The stack lies under the top of the segment, above __data_limit, which the command line
   gives: E000h (8 KB of stack) for the test tools and RADPLAY.COM, E800h for the loader and the
   scroller, which leaves more room for their content. */
ASSERT(__bss_end <= __data_limit, "the program does not fit one segment with its stack")
