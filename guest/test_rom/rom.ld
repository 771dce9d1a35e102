/* The ROM image: everything in ROM from the reset vector, no writable sections. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_reset)
SECTIONS
{
  . = 0xBFC00000;
  .text : { KEEP(*(.text.reset)) *(.text .text.*) *(.rodata .rodata.*) }
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.comment) *(.note*) *(.pdr) *(.gnu.attributes)
                *(.eh_frame) *(.mdebug*) *(.data*) *(.bss*) }
}
