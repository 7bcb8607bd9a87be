# sdf_hardening: the compile options every library of the project is built with, in every
# configuration, through sdf_library_options; tests/check_hardening.sh checks the shared library
# for each of them.
#  - stack canaries in every function with an array or an address-taken local;
#  - glibc's checked variants of the string and printf functions (_FORTIFY_SOURCE=2). They need
#    optimization, so a Debug build compiles these targets with -Og; a sanitized build goes
#    without, as the checked variants would hide the accesses from the sanitizers' interceptors.
#    musl has no checked variants, so a musl build goes without as well;
#  - landing pads for indirect branches: end-branch markers on x86-64 (with shadow-stack
#    compatibility), BTI and return-address signing on aarch64. The kernels' own target
#    attributes only add instruction sets, so these reach them as well.
# Full RELRO, immediate binding and a non-executable stack are link options of the shared
# library itself.
add_library(sdf_hardening INTERFACE)
target_compile_options(sdf_hardening INTERFACE -fstack-protector-strong)
if(NOT SDF_SANITIZERS AND NOT SDF_C_LIBRARY STREQUAL "musl")
  target_compile_options(sdf_hardening INTERFACE -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2
                                                 $<$<CONFIG:Debug>:-Og>)
endif()
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  target_compile_options(sdf_hardening INTERFACE -fcf-protection=full)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  target_compile_options(sdf_hardening INTERFACE -mbranch-protection=standard)
endif()

# sdf_shared_library_link_options(<target> <exports map>): the link options of the shared library.
# On ELF: the version script that exports the one JNI name, full RELRO, immediate binding and a
# non-executable stack. A PE DLL exports what JNIEXPORT marks (dllexport) and nothing else, since
# an explicit export turns off the linker's export of every symbol; RELRO and immediate binding
# have no PE form. It is relocatable anywhere in the 64-bit space (DYNAMIC_BASE, HIGH_ENTROPY_VA)
# and its data is not executable (NX_COMPAT); it carries no link time stamp, so that the same
# sources give the same bytes. GCC's runtime and the stack protector's (libssp, whose one
# constructor seeds the canary from ADVAPI32's random source: the DLL's only load-time code, as
# the library has no DllMain) are linked in, so that it imports from Windows' own DLLs alone.
# The debug information of those runtimes' objects (Debian builds them with -g, and their paths
# name its build machine) is left out; the symbol table stays, for tests/check_pe.sh.
function(sdf_shared_library_link_options target exports_map)
  if(WIN32)
    target_link_options(${target} PRIVATE "LINKER:--dynamicbase" "LINKER:--high-entropy-va"
      "LINKER:--nxcompat" "LINKER:--no-insert-timestamp" "LINKER:--no-undefined"
      "LINKER:--strip-debug" -static-libgcc)
    target_link_libraries(${target} PRIVATE -l:libssp.a)
    set_target_properties(${target} PROPERTIES PREFIX "" IMPORT_PREFIX "")
    return()
  endif()
  target_link_options(${target} PRIVATE "LINKER:--version-script=${exports_map}"
    "LINKER:--exclude-libs,ALL" "LINKER:-z,relro,-z,now" "LINKER:-z,noexecstack")
  # clang leaves the sanitizer runtimes out of shared libraries, to come from the executable.
  if(NOT (SDF_SANITIZERS AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
    target_link_options(${target} PRIVATE "LINKER:--no-undefined")
  endif()
endfunction()
