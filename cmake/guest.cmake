# Guest MIPS programs, built with Debian's mipsel cross toolchain into PS-X EXE files.
# Nothing links libgcc (Debian's is built for a newer MIPS with hard float): guest/lib supplies
# the few helpers the compiler may call.

find_program(PSX_MIPS_GCC mipsel-linux-gnu-gcc)
find_program(PSX_MIPS_LD mipsel-linux-gnu-ld)
find_program(PSX_MIPS_AR mipsel-linux-gnu-ar)
find_program(PSX_MIPS_OBJCOPY mipsel-linux-gnu-objcopy)
find_program(PSX_MIPS_OBJDUMP mipsel-linux-gnu-objdump)

if(PSX_MIPS_GCC AND PSX_MIPS_LD AND PSX_MIPS_AR AND PSX_MIPS_OBJCOPY)
  set(PSX_HAVE_GUEST_TOOLCHAIN ON)
else()
  set(PSX_HAVE_GUEST_TOOLCHAIN OFF)
  message(STATUS "mipsel cross toolchain not found: guest programs are not built")
endif()

set(PSX_GUEST_CFLAGS
  -march=mips1 -mabi=32 -EL -msoft-float -mno-abicalls -fno-pic -G0 -O2
  -ffreestanding -fno-builtin -nostdlib -static
  -fno-stack-protector -fno-asynchronous-unwind-tables -fno-unwind-tables
  -Wall -Wextra -I${CMAKE_SOURCE_DIR}/guest/include)

# psx_guest_objects(<out-var> <object-dir> <sources>...): one custom command per source.
function(psx_guest_objects out_var objdir)
  set(objs "")
  foreach(src IN LISTS ARGN)
    get_filename_component(abs ${src} ABSOLUTE)
    get_filename_component(stem ${src} NAME)
    set(obj ${objdir}/${stem}.o)
    add_custom_command(
      OUTPUT ${obj}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${objdir}
      COMMAND ${PSX_MIPS_GCC} ${PSX_GUEST_CFLAGS} -MD -MF ${obj}.d -c ${abs} -o ${obj}
      DEPENDS ${abs}
      DEPFILE ${obj}.d
      COMMENT "guest cc ${stem}"
      VERBATIM)
    list(APPEND objs ${obj})
  endforeach()
  set(${out_var} ${objs} PARENT_SCOPE)
endfunction()

# psx_guest_exe(<name> SOURCES <files>... [LINKER_SCRIPT <file>] [LOAD <addr>] [NO_CRT0] [RAW])
# Builds <name>.elf, <name>.bin and (unless RAW) <name>.exe in the current binary folder and a
# target guest_<name>. Without a cross toolchain it does nothing.
function(psx_guest_exe name)
  if(NOT PSX_HAVE_GUEST_TOOLCHAIN)
    return()
  endif()
  cmake_parse_arguments(ARG "NO_CRT0;RAW" "LINKER_SCRIPT;LOAD" "SOURCES" ${ARGN})
  if(NOT ARG_LINKER_SCRIPT)
    set(ARG_LINKER_SCRIPT ${CMAKE_SOURCE_DIR}/guest/lib/psx_exe.ld)
  endif()
  if(NOT ARG_LOAD)
    set(ARG_LOAD 0x80010000)
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR})
  psx_guest_objects(objs ${out}/${name}.obj ${ARG_SOURCES})
  set(link_inputs ${objs})
  if(NOT ARG_NO_CRT0)
    list(PREPEND link_inputs ${PSX_GUEST_CRT0})
  endif()
  add_custom_command(
    OUTPUT ${out}/${name}.elf
    COMMAND ${PSX_MIPS_LD} -EL -nostdlib -static -T ${ARG_LINKER_SCRIPT} -o ${out}/${name}.elf
            ${link_inputs} ${PSX_GUEST_LIB}
    DEPENDS ${link_inputs} ${PSX_GUEST_LIB} ${ARG_LINKER_SCRIPT}
    COMMENT "guest ld ${name}.elf"
    VERBATIM)
  add_custom_command(
    OUTPUT ${out}/${name}.bin
    COMMAND ${PSX_MIPS_OBJCOPY} -O binary ${out}/${name}.elf ${out}/${name}.bin
    DEPENDS ${out}/${name}.elf
    VERBATIM)
  set(products ${out}/${name}.bin)
  if(NOT ARG_RAW)
    add_custom_command(
      OUTPUT ${out}/${name}.exe
      COMMAND psxexe pack ${out}/${name}.bin ${out}/${name}.exe --load ${ARG_LOAD}
      DEPENDS ${out}/${name}.bin psxexe
      COMMENT "psxexe pack ${name}.exe"
      VERBATIM)
    list(APPEND products ${out}/${name}.exe)
  endif()
  add_custom_target(guest_${name} ALL DEPENDS ${products})
endfunction()
