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
