# Builds a gauge module: a 32-bit Windows DLL named <name>.gau that carries
# no C or C++ runtime, exports exactly what its .def file names, and loads on
# the oldest systems the simulator ran on.

set(GAUGE_COMPILE_OPTIONS
  -O2 -Wall -Wextra -Werror -Wno-missing-field-initializers
  -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-unwind-tables
  -fno-threadsafe-statics -fno-stack-protector -fno-ident
)

# The instruction set: the Pentium's, which the Pentium MMX and the K6 also
# run. The Pentium Pro's additions (cmov, fcmov, fcomi, fucomi) would crash
# those processors, and so would MMX or SSE; floating point stays on the x87.
set(GAUGE_CPU_OPTIONS -march=i586 -mno-mmx -mno-sse -mfpmath=387)

# The modules are optimised at the level above whatever the build type:
# CMake's own level for each type (-O3 for Release) is dropped, so the
# compiler is told one level only.
foreach(config DEBUG RELEASE RELWITHDEBINFO MINSIZEREL)
  string(REGEX REPLACE "(^| )-O[^ ]*" "" CMAKE_CXX_FLAGS_${config} "${CMAKE_CXX_FLAGS_${config}}")
endforeach()

set(GAUGE_LINK_OPTIONS
  -nostdlib -nostartfiles
  -Wl,--entry,_gauge_library_entry@12
  -Wl,--subsystem,windows:4.0
  -Wl,--major-os-version,4 -Wl,--minor-os-version,0
  -Wl,--major-subsystem-version,4 -Wl,--minor-subsystem-version,0
  -Wl,--dynamicbase -Wl,--enable-reloc-section
  -Wl,--no-insert-timestamp
  -s
)

# No default Windows libraries: a module links only what it names.
set(CMAKE_CXX_STANDARD_LIBRARIES "")
set(CMAKE_C_STANDARD_LIBRARIES "")

set(GAUGE_FRAME_SOURCES
  ${CMAKE_SOURCE_DIR}/frame/module.cpp
  ${CMAKE_SOURCE_DIR}/frame/element_flags.cpp
)

# add_gauge_module(<name> SOURCES ... DEF <file.def> RC <file.rc> [LIBS ...]
#                  [CPU <options>...] [SHARED_FRAME])
# CPU replaces GAUGE_CPU_OPTIONS, for a test build only. SHARED_FRAME links
# the frame compiled once, for test modules (it changes the code's layout).
function(add_gauge_module name)
  cmake_parse_arguments(ARG "SHARED_FRAME" "DEF;RC" "SOURCES;LIBS;CPU" ${ARGN})
  if(NOT ARG_CPU)
    set(ARG_CPU ${GAUGE_CPU_OPTIONS})
  endif()
  set(options ${GAUGE_COMPILE_OPTIONS} ${ARG_CPU})
  # SHARED_FRAME: the frame's routines compiled once for all the modules that
  # ask (the many test modules), and linked ahead of their own code.
  if(ARG_SHARED_FRAME)
    if(NOT TARGET gauge_frame)
      add_library(gauge_frame OBJECT ${GAUGE_FRAME_SOURCES})
      target_include_directories(gauge_frame PRIVATE ${CMAKE_SOURCE_DIR})
      target_compile_options(gauge_frame PRIVATE ${options})
    endif()
    set(frame $<TARGET_OBJECTS:gauge_frame>)
  else()
    set(frame ${GAUGE_FRAME_SOURCES})
  endif()
  add_library(${name} SHARED ${ARG_SOURCES} ${frame} ${ARG_DEF} ${ARG_RC})
  # windres writes no dependency file, so the build would keep a module whose
  # bitmaps were redrawn: the resource script depends on every bitmap beside it.
  get_filename_component(res_dir ${ARG_RC} DIRECTORY)
  file(GLOB bitmaps CONFIGURE_DEPENDS ${res_dir}/*.bmp)
  set_source_files_properties(${ARG_RC} PROPERTIES OBJECT_DEPENDS "${bitmaps}")
  # Every module lands at the top of the build folder: build/modules/<name>.gau.
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".gau" OUTPUT_NAME ${name}
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR} LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${options}>)
  target_link_options(${name} PRIVATE ${GAUGE_LINK_OPTIONS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
endfunction()
