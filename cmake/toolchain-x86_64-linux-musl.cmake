# Build of the library alone for linux-musl-x86_64 with Debian's musl (musl, musl-dev,
# musl-tools) and the host's GCC:
#
#   cmake -S . -B build-musl-x86_64 -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-x86_64-linux-musl.cmake ...
#
# The JDK whose JNI headers it is built with is the host's. See cmake/MuslToolchain.cmake.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER x86_64-linux-gnu-g++)
set(SDF_MUSL_SPECS /usr/lib/x86_64-linux-musl/musl-gcc.specs)
include("${CMAKE_CURRENT_LIST_DIR}/MuslToolchain.cmake")
