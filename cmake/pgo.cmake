# Profile feedback for the hot libraries (PSX_PGO). The interpreter, the bus and clock, and the
# rasteriser are compiled from counts of a short training run, so GCC lays out their branches,
# blocks and inlining for the paths a game takes. Only code generation changes: no guest-visible
# result does.
#
# The training build is a second build of the same sources beside this one (<build>-pgo-training:
# a sibling, so ccache sees the same relative paths and every library outside the hot ones is a
# cache hit). It instruments the hot libraries, builds the benchmarks and runs a few seconds of
# them; this build then copies the counts beside its own objects and compiles the hot libraries
# with them. Any source change rebuilds and retrains there first, so a profile never goes stale;
# each object here depends on a stamp of its own counts and is rebuilt only when they change.
# ccache cannot cache these compiles (it does not know -fprofile-partial-training or
# -fprofile-update), so the hot libraries bypass it in both builds.
set(PSX_PGO_LIBS psx_exec psx_core psx_gpu)

# psx_pgo_object_bases(<out> [STAMPED]): each hot source's object path relative to the build
# folder, less the ".o" (GCC names the counts file after it: <base>.gcda). STAMPED makes each
# object depend on <base>.pgo, the stamp of its counts.
function(psx_pgo_object_bases out)
  cmake_parse_arguments(ARG "STAMPED" "" "" ${ARGN})
  set(bases "")
  foreach(t IN LISTS PSX_PGO_LIBS)
    get_target_property(srcs ${t} SOURCES)
    get_target_property(sdir ${t} SOURCE_DIR)
    get_target_property(bdir ${t} BINARY_DIR)
    file(RELATIVE_PATH rbdir ${CMAKE_BINARY_DIR} ${bdir})
    foreach(src IN LISTS srcs)
      if(src MATCHES "\\.(c|cpp)$")
        file(RELATIVE_PATH rel ${sdir} ${src})
        list(APPEND bases "${rbdir}/CMakeFiles/${t}.dir/${rel}")
        if(ARG_STAMPED)
          set_property(SOURCE ${src} TARGET_DIRECTORY ${t} APPEND PROPERTY OBJECT_DEPENDS
                       ${bdir}/CMakeFiles/${t}.dir/${rel}.pgo)
        endif()
      endif()
    endforeach()
  endforeach()
  set(${out} "${bases}" PARENT_SCOPE)
endfunction()

if(PSX_PGO_TRAINING)
  foreach(t IN LISTS PSX_PGO_LIBS)
    # Atomic counter updates: counts stay whole where a second thread runs the same code.
    target_compile_options(${t} PRIVATE -fprofile-generate -fprofile-update=prefer-atomic)
    target_link_options(${t} INTERFACE -fprofile-generate)
    set_target_properties(${t} PROPERTIES C_COMPILER_LAUNCHER "" CXX_COMPILER_LAUNCHER "")
  endforeach()
  psx_pgo_object_bases(bases)
  set(stamp ${CMAKE_BINARY_DIR}/pgo/trained.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DBENCH=$<TARGET_FILE:psx_bench> "-DBASES=${bases}"
            -DBUILD=${CMAKE_BINARY_DIR} -DSTAMP=${stamp} -P ${CMAKE_SOURCE_DIR}/cmake/pgo_train.cmake
    DEPENDS psx_bench guest_bench_cpu demo_disc ${CMAKE_SOURCE_DIR}/cmake/pgo_train.cmake
    COMMENT "training run for the profile-guided build"
    VERBATIM)
  add_custom_target(psx_pgo_train DEPENDS ${stamp})
elseif(PSX_PGO)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    message(WARNING "PSX_PGO needs GCC (${CMAKE_CXX_COMPILER_ID} found): building without profile feedback")
    return()
  endif()
  if(NOT TARGET guest_bench_cpu OR NOT TARGET demo_disc)
    message(WARNING "PSX_PGO needs the guest programs (mipsel cross compiler, genisoimage): building without profile feedback")
    return()
  endif()
  include(ExternalProject)
  set(train_dir ${CMAKE_BINARY_DIR}-pgo-training)
  # The training build must compile every source as this one does, or the counts do not match
  # the code (which GCC reports as an error): same compiler, build type, flags and options.
  set(cache_args "")
  get_cmake_property(vars CACHE_VARIABLES)
  foreach(v IN LISTS vars)
    get_property(type CACHE ${v} PROPERTY TYPE)
    if(v MATCHES "^(PSX_|CMAKE_(C|CXX)_(COMPILER|FLAGS)|CMAKE_EXE_LINKER_FLAGS|CMAKE_BUILD_TYPE$)"
       AND NOT v MATCHES "^PSX_(PGO|BUILD_BENCH)"
       AND NOT type MATCHES "^(INTERNAL|STATIC|UNINITIALIZED)$")
      list(APPEND cache_args "-D${v}:${type}=${${v}}")
    endif()
  endforeach()
  list(APPEND cache_args -DPSX_PGO_TRAINING:BOOL=ON -DPSX_BUILD_BENCH:BOOL=ON)
  ExternalProject_Add(psx_pgo_training
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${train_dir}
    CMAKE_GENERATOR ${CMAKE_GENERATOR}
    CMAKE_CACHE_ARGS ${cache_args}
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target psx_pgo_train
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${train_dir}/pgo/trained.stamp
    INSTALL_COMMAND "")

  psx_pgo_object_bases(bases STAMPED)
  set(stamps "")
  foreach(b IN LISTS bases)
    list(APPEND stamps ${CMAKE_BINARY_DIR}/${b}.pgo)
  endforeach()
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/pgo/synced.stamp
    BYPRODUCTS ${stamps}
    COMMAND ${CMAKE_COMMAND} -DFROM=${train_dir} -DTO=${CMAKE_BINARY_DIR} "-DBASES=${bases}"
            -P ${CMAKE_SOURCE_DIR}/cmake/pgo_sync.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/pgo/synced.stamp
    DEPENDS ${train_dir}/pgo/trained.stamp psx_pgo_training ${CMAKE_SOURCE_DIR}/cmake/pgo_sync.cmake
    COMMENT "profile counts for the hot libraries"
    VERBATIM)
  add_custom_target(psx_pgo_profile DEPENDS ${CMAKE_BINARY_DIR}/pgo/synced.stamp)

  foreach(t IN LISTS PSX_PGO_LIBS)
    # Partial training: code the run did not reach is optimised as usual, not for size (a game
    # takes paths the benchmarks do not).
    target_compile_options(${t} PRIVATE -fprofile-use -fprofile-partial-training -Wno-missing-profile)
    set_target_properties(${t} PROPERTIES C_COMPILER_LAUNCHER "" CXX_COMPILER_LAUNCHER "")
  endforeach()
  # Every product library waits for the training build, whose objects it then takes from ccache
  # instead of compiling them a second time alongside it.
  foreach(dir IN LISTS PSX_PRODUCT_DIRS)
    if(TARGET psx_${dir})
      add_dependencies(psx_${dir} psx_pgo_profile)
    endif()
  endforeach()
endif()
