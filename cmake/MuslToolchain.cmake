# Shared by the musl toolchain files: builds the library alone against Debian's musl with
# Debian's GCC. Before including it, a toolchain file sets CMAKE_C_COMPILER, CMAKE_CXX_COMPILER
# and SDF_MUSL_SPECS, the specs file that puts musl's headers, start files and libc.so in place
# of glibc's (musl-gcc's own on the host; scripts/aarch64.sh writes one for the arm64 sysroot).
#
# Both languages compile and link through the specs file, and the library links through the C
# driver. Debian has no libstdc++ for musl: the library's C++ includes only <bit>, <cstdint>,
# <cstring> and <type_traits>, which need nothing of libstdc++'s built code, so they are taken
# from the compiler's own libstdc++ headers. Their configuration header asks glibc's version
# through __GLIBC_PREREQ, which musl does not define; as musl is no glibc, every such test is
# false. The tests need GoogleTest and the C++ library built for glibc, so they stay out
# (tests/musl runs these libraries with a C host).
set(SDF_C_LIBRARY musl)
if(NOT EXISTS "${SDF_MUSL_SPECS}")
  message(FATAL_ERROR "No musl specs file at ${SDF_MUSL_SPECS}: install Debian's musl-dev and "
                      "musl-tools (x86-64), or make the arm64 sysroot with scripts/aarch64.sh.")
endif()

# The C++ header directories of the compiler, in its own order, before musl's C headers.
execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -xc++ -E -v /dev/null
                OUTPUT_QUIET ERROR_VARIABLE _sdf_search RESULT_VARIABLE _sdf_result)
if(NOT _sdf_result EQUAL 0)
  message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not run: ${_sdf_search}")
endif()
string(REPLACE "\n" ";" _sdf_search "${_sdf_search}")
set(_sdf_cxx_includes "")
foreach(_sdf_line IN LISTS _sdf_search)
  string(STRIP "${_sdf_line}" _sdf_line)
  if(_sdf_line MATCHES "^/.*/c\\+\\+/[0-9]+" AND NOT _sdf_line MATCHES "backward$")
    get_filename_component(_sdf_line "${_sdf_line}" REALPATH)
    string(APPEND _sdf_cxx_includes " -isystem ${_sdf_line}")
  endif()
endforeach()
if(_sdf_cxx_includes STREQUAL "")
  message(FATAL_ERROR "${CMAKE_CXX_COMPILER} names no C++ header directory")
endif()

set(CMAKE_C_FLAGS_INIT "-specs=${SDF_MUSL_SPECS} ${SDF_MUSL_EXTRA_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "-specs=${SDF_MUSL_SPECS}${_sdf_cxx_includes}")
string(APPEND CMAKE_CXX_FLAGS_INIT " \"-D__GLIBC_PREREQ(major, minor)=0\" ${SDF_MUSL_EXTRA_FLAGS}")
set(SDF_BUILD_TESTS OFF CACHE BOOL "Build the test suites")
# CMake's compiler checks would link a C++ program, which needs the C++ library; nothing here
# links a program, so the checks only compile.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
