# Helpers shared by every folder's CMakeLists.txt.

# The product folders' layers, bottom first (tools/layer_check/layer_check.py holds the same
# table): a folder may use the layers below it and the folders listed before it in its own.
set(PSX_LAYERS
  "platform" "core" "cop,gpu,spu,cdrom,sio" "exec" "machine"
  "config,diag,debug,state,mods,content,enhance" "render_gl,render_vk" "launcher,menu,host,app")
# Folders built as parts, one library psx_<folder>_<part> per sub-folder, bottom first (PARTS in
# the layer check): a part may use the parts before it and what its folder may use.
set(PSX_PARTS_launcher model services shell pages entry)

# psx_layer_rank(<name> <out>): "<layer>.<place>" for a folder, "<layer>.<place>.<part>" for a
# part (single digits: ranks compare as strings); a split folder's own name ranks above its
# parts. Empty for a name outside the table.
function(psx_layer_rank folder out)
  set(rank "")
  set(i 0)
  foreach(layer IN LISTS PSX_LAYERS)
    set(j 0)
    string(REPLACE "," ";" folders "${layer}")
    foreach(f IN LISTS folders)
      if(f STREQUAL folder)
        set(rank "${i}.${j}")
        if(PSX_PARTS_${f})
          set(rank "${i}.${j}.9")
        endif()
      endif()
      set(k 0)
      foreach(p IN LISTS PSX_PARTS_${f})
        if("${f}_${p}" STREQUAL folder)
          set(rank "${i}.${j}.${k}")
        endif()
        math(EXPR k "${k} + 1")
      endforeach()
      math(EXPR j "${j} + 1")
    endforeach()
    math(EXPR i "${i} + 1")
  endforeach()
  set(${out} "${rank}" PARENT_SCOPE)
endfunction()

# Fails the configure step when <name> (psx_<folder>) names a product library at or above its
# own rank.
function(psx_check_layer_depends name)
  string(REGEX REPLACE "^psx_" "" self "${name}")
  psx_layer_rank("${self}" self_rank)
  if(self_rank STREQUAL "")
    return()
  endif()
  foreach(dep IN LISTS ARGN)
    if(dep MATCHES "^psx_(.*)$")
      psx_layer_rank("${CMAKE_MATCH_1}" dep_rank)
      if(NOT dep_rank STREQUAL "" AND NOT dep_rank STRLESS self_rank)
        message(FATAL_ERROR "${name} may not depend on ${dep}: ${CMAKE_MATCH_1} is not below "
                            "${self} in the layer order (tools/layer_check/layer_check.py)")
      endif()
    endif()
  endforeach()
endfunction()

# The standard headers most product sources include, parsed once per library into a precompiled
# header: about a second less for each source. Making the header takes about five, so a library
# with few sources goes without.
set(PSX_STD_PCH <algorithm> <cstdint> <filesystem> <fstream> <functional> <map> <memory> <mutex>
    <optional> <sstream> <string> <string_view> <unordered_map> <vector>)
set(PSX_STD_PCH_MIN_SOURCES 12)

# psx_add_library(<name> [SOURCE_DIRS <sub-folders>...] [DEPENDS <targets>...]
#                 [PACKAGES <imported targets>...])
# Globs the calling folder's sources so new files need no CMake edit, and those of the
# sub-folders SOURCE_DIRS names (a folder split by topic). DEPENDS may name only
# product libraries below the caller's layer.
function(psx_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCE_DIRS;DEPENDS;PACKAGES" ${ARGN})
  psx_check_layer_depends(${name} ${ARG_DEPENDS})
  set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(dir IN LISTS ARG_SOURCE_DIRS)
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp
                         ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.c)
  endforeach()
  file(GLOB srcs CONFIGURE_DEPENDS ${patterns})
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} ${ARG_PACKAGES})
    # A section per function lets lld place the functions a session runs together (the
    # product's link order, cmake/product.order); other linkers keep the default.
    if(PSX_LLD)
      target_compile_options(${name} PRIVATE -ffunction-sections)
    endif()
    list(FILTER srcs INCLUDE REGEX "\\.cpp$")
    list(LENGTH srcs cxx_count)
    if(cxx_count GREATER_EQUAL PSX_STD_PCH_MIN_SOURCES)
      foreach(header IN LISTS PSX_STD_PCH)
        target_precompile_headers(${name} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
      endforeach()
      # GCC 12 loses char_traits.h's own `#pragma GCC diagnostic` lines in a precompiled header
      # (see psx_test_pch): without these, string concatenations report its known false positives.
      target_compile_options(${name} PRIVATE
        "$<$<COMPILE_LANGUAGE:CXX>:-Wno-array-bounds;-Wno-stringop-overflow;-Wno-stringop-overread>")
    endif()
  else()
    # A subsystem that so far offers only headers (its least form).
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_DEPENDS} ${ARG_PACKAGES})
  endif()
endfunction()

# psx_test_pch(<target>): the target compiles on the test support's precompiled header
# (GoogleTest and the standard headers most suites include; see tests/CMakeLists.txt), with the
# definitions it was made with, which GCC requires. GCC 12 does not keep `#pragma GCC diagnostic`
# lines in a precompiled header, and libstdc++'s char_traits.h turns three warnings off with them
# around its string copies: they are turned off here instead, else every string concatenation
# reports that header's known false positive.
function(psx_test_pch target)
  if(target STREQUAL "psx_test_support")
    target_precompile_headers(${target} PRIVATE
      <gtest/gtest.h> <filesystem> <fstream> <functional> <sstream> <string> <vector>)
  else()
    target_precompile_headers(${target} REUSE_FROM psx_test_support)
  endif()
  target_compile_definitions(${target} PRIVATE
    PSX_SOURCE_DIR="${CMAKE_SOURCE_DIR}" PSX_BINARY_DIR="${CMAKE_BINARY_DIR}"
    PSX_TESTDATA_DIR="${CMAKE_SOURCE_DIR}/tests/data")
  target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
endfunction()

# A parallel CTest run starts the tests of highest COST first (until a run has recorded their
# times). The whole-binary runs and the product's end-to-end tests are the longest: started last,
# they would leave one core working alone at the end of the run.
set(PSX_SHUFFLED_TEST_COST 1000)
set(PSX_PRODUCT_TEST_COST 500)

# psx_add_test_suite(<folder> [SOURCE_DIRS <sub-folders>...] LIBS <targets>...)
# tests/<folder>/*.cpp become test_<folder> (label unit); files named e2e_*.cpp become
# e2e_<folder> (label e2e); gl_*.cpp and vk_*.cpp get the labels gl and vk. SOURCE_DIRS adds the
# sub-folders of a suite that mirrors a folder built as parts.
function(psx_add_test_suite folder)
  cmake_parse_arguments(ARG "" "" "LIBS;LABELS;SOURCE_DIRS" ${ARGN})
  set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(dir IN LISTS ARG_SOURCE_DIRS)
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  endforeach()
  file(GLOB all CONFIGURE_DEPENDS ${patterns})
  set(kinds unit e2e gl vk)
  foreach(kind IN LISTS kinds)
    set(${kind}_srcs "")
  endforeach()
  foreach(f IN LISTS all)
    get_filename_component(base ${f} NAME)
    if(base MATCHES "^e2e_")
      list(APPEND e2e_srcs ${f})
    elseif(base MATCHES "^gl_")
      list(APPEND gl_srcs ${f})
    elseif(base MATCHES "^vk_")
      list(APPEND vk_srcs ${f})
    else()
      list(APPEND unit_srcs ${f})
    endif()
  endforeach()
  foreach(kind IN LISTS kinds)
    if(${kind}_srcs)
      if(kind STREQUAL "unit")
        set(exe test_${folder})
      else()
        set(exe ${kind}_${folder})
      endif()
      add_executable(${exe} ${${kind}_srcs})
      # Through an interface target CMake orders the suite's libraries and the support's as one
      # graph, so each product library appears once on the link line (listed directly, a library
      # the support also needs would come again after its users).
      add_library(${exe}_libs INTERFACE)
      target_link_libraries(${exe}_libs INTERFACE ${ARG_LIBS} psx_test_support)
      target_link_libraries(${exe} PRIVATE ${exe}_libs GTest::gtest_main GTest::gmock)
      psx_test_pch(${exe})
      gtest_discover_tests(${exe} PROPERTIES LABELS "${kind}" DISCOVERY_TIMEOUT 60)
      # The whole binary once more as one shuffled process: state one test leaves behind shows
      # up as another's failure.
      add_test(NAME ${exe}.shuffled COMMAND ${exe} --gtest_shuffle)
      math(EXPR shuffled_timeout "900 * ${PSX_TEST_TIME_SCALE}")
      set_tests_properties(${exe}.shuffled PROPERTIES LABELS "${kind}" TIMEOUT ${shuffled_timeout}
                           COST ${PSX_SHUFFLED_TEST_COST})
    endif()
  endforeach()
endfunction()

# psx_add_fuzz_target(<name> SOURCES <files>... [LIBS <targets>...] CORPUS <dir>
#                     [DRIVER <file>] [TEST_ARGS <args>...])
# The one definition of each fuzz target fuzz_<name>. In the normal build it links the bounded
# driver (DRIVER, else the disc suites' one) under ASan and UBSan and becomes a CTest test run
# with TEST_ARGS (default: the corpus folder); with PSX_FUZZ_ENGINE=libfuzzer (scripts/fuzz.sh)
# it links clang's libFuzzer instead. Every target is listed in <build>/fuzz_targets.txt as
# "<name> <corpus dir> <executable>", which is how scripts/fuzz.sh knows them.
set(PSX_FUZZ_ENGINE "driver" CACHE STRING "fuzz target engine: driver (CTest) or libfuzzer")
function(psx_add_fuzz_target name)
  cmake_parse_arguments(ARG "" "CORPUS;DRIVER" "SOURCES;LIBS;TEST_ARGS" ${ARGN})
  if(NOT ARG_TEST_ARGS)
    set(ARG_TEST_ARGS ${ARG_CORPUS})
  endif()
  set(san -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  if(PSX_FUZZ_ENGINE STREQUAL "libfuzzer")
    add_executable(fuzz_${name} ${ARG_SOURCES})
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer ${san} -O1 -g)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer ${san})
  else()
    if(ARG_DRIVER)
      set(driver ${ARG_DRIVER})
    else()
      # The disc suites' driver, compiled once for all the targets that run on it.
      if(NOT TARGET psx_fuzz_driver)
        add_library(psx_fuzz_driver OBJECT ${CMAKE_SOURCE_DIR}/tests/cdrom/fuzz/fuzz_driver.cpp)
        target_compile_options(psx_fuzz_driver PRIVATE ${san} -O1)
      endif()
      set(driver $<TARGET_OBJECTS:psx_fuzz_driver>)
    endif()
    add_executable(fuzz_${name} ${ARG_SOURCES} ${driver})
    target_compile_options(fuzz_${name} PRIVATE ${san} -O1)
    target_link_options(fuzz_${name} PRIVATE ${san})
    add_test(NAME fuzz_${name} COMMAND fuzz_${name} ${ARG_TEST_ARGS})
    # The link-order check is off because scripts/sanitize.sh preloads a system library.
    set_tests_properties(fuzz_${name} PROPERTIES LABELS unit TIMEOUT 240
      ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:verify_asan_link_order=0;UBSAN_OPTIONS=print_stacktrace=1")
  endif()
  target_include_directories(fuzz_${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(fuzz_${name} PRIVATE ${ARG_LIBS})
  set_property(GLOBAL APPEND PROPERTY PSX_FUZZ_TARGETS "${name} ${ARG_CORPUS} $<TARGET_FILE:fuzz_${name}>")
endfunction()

# Writes <build>/fuzz_targets.txt from every psx_add_fuzz_target call; called once at the end.
function(psx_write_fuzz_target_list)
  get_property(targets GLOBAL PROPERTY PSX_FUZZ_TARGETS)
  list(JOIN targets "\n" text)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz_targets.txt CONTENT "${text}\n")
endfunction()

# psx_host_export_list(<out var>)
# Writes the linker's dynamic list of host functions for plug-ins, read as text from the one header
# that names them (mods/mod_host_exports.h), and sets <out var> to its path. An edit of the header
# configures again, so the list follows it.
function(psx_host_export_list out)
  set(header ${PROJECT_SOURCE_DIR}/mods/mod_host_exports.h)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
  file(READ ${header} content)
  string(REGEX MATCHALL "PSX_MOD_HOST_EXPORT\\([a-z_][a-z0-9_]*\\)" entries "${content}")
  set(text "{\n")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "PSX_MOD_HOST_EXPORT\\(([a-z0-9_]+)\\)" "\\1" name "${entry}")
    string(APPEND text "  ${name};\n")
  endforeach()
  string(APPEND text "};\n")
  set(path ${CMAKE_BINARY_DIR}/mods/host_exports.dynlist)
  file(WRITE ${path}.tmp "${text}")
  file(COPY_FILE ${path}.tmp ${path} ONLY_IF_DIFFERENT)
  set(${out} ${path} PARENT_SCOPE)
endfunction()
