# Build of the library alone for linux-musl-aarch64 with Debian's cross compiler
# (g++-aarch64-linux-gnu) and Debian's arm64 musl and musl-dev in the sysroot of
# scripts/aarch64.sh, which also writes the specs file used here:
#
#   cmake -S . -B build-musl-aarch64 -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64-linux-musl.cmake \
#     -DSDF_AARCH64_SYSROOT=<dir> ...
#
# The JNI headers are the sysroot's arm64 JDK's, as for the glibc cross build, whose toolchain
# file this one extends. GCC's outline atomics pick their instructions through glibc's
# __getauxval; musl has none, so the atomics are inline (baseline armv8-a load/store-exclusive).
# See cmake/MuslToolchain.cmake.
include("${CMAKE_CURRENT_LIST_DIR}/toolchain-aarch64-linux-gnu.cmake")
if(NOT SDF_AARCH64_SYSROOT)
  message(FATAL_ERROR "The musl build for aarch64 needs SDF_AARCH64_SYSROOT, the arm64 sysroot of "
                      "scripts/aarch64.sh.")
endif()
set(SDF_MUSL_SPECS "${SDF_AARCH64_SYSROOT}/usr/lib/aarch64-linux-musl/sysroot-musl-gcc.specs")
set(SDF_MUSL_EXTRA_FLAGS -mno-outline-atomics)
include("${CMAKE_CURRENT_LIST_DIR}/MuslToolchain.cmake")
