# Cross build for linux-aarch64 with Debian's cross compiler (g++-aarch64-linux-gnu):
#
#   cmake -S . -B build-aarch64 -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64-linux-gnu.cmake \
#     -DSDF_AARCH64_SYSROOT=<dir> ...
#
# SDF_AARCH64_SYSROOT names a directory holding Debian's arm64 packages unpacked
# (scripts/aarch64.sh makes one): the JDK whose JNI headers the library is built with and whose
# JVM runs the Java suites, and OpenSSL and GoogleTest for the tests. The compiler keeps its own
# C and C++ headers and libraries; only the packages' files are taken from the sysroot. When it
# is set, the test programs run under qemu-aarch64-static with the sysroot as their root.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

if(NOT SDF_AARCH64_SYSROOT AND DEFINED ENV{SDF_AARCH64_SYSROOT})
  set(SDF_AARCH64_SYSROOT "$ENV{SDF_AARCH64_SYSROOT}")
endif()
# try_compile projects read this file again and need the same setting.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SDF_AARCH64_SYSROOT)

if(SDF_AARCH64_SYSROOT)
  set(_sdf_jdk "${SDF_AARCH64_SYSROOT}/usr/lib/jvm/java-17-openjdk-arm64")
  if(NOT IS_DIRECTORY "${_sdf_jdk}")
    message(FATAL_ERROR "SDF_AARCH64_SYSROOT=${SDF_AARCH64_SYSROOT} holds no arm64 JDK 17; "
                        "make one with scripts/aarch64.sh (aarch64_sysroot).")
  endif()
  # The host's root comes second, for what is the same on every architecture: the jars of
  # /usr/share/java and of the Maven repository (JUnit, Bouncy Castle). The emulated JVM sees them
  # at the same paths, since qemu looks in the sysroot first and falls back to the host.
  set(CMAKE_FIND_ROOT_PATH "${SDF_AARCH64_SYSROOT}" /)
  # Programs (javac, jar, ...) are the host's; libraries, headers and packages the sysroot's.
  set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
  set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
  # FindJNI would look for the JDK of JAVA_HOME, which is the host's: javac and jar come from
  # there. The JNI headers and the JVM are the arm64 JDK's.
  set(JAVA_INCLUDE_PATH "${_sdf_jdk}/include" CACHE PATH "JNI headers")
  set(JAVA_INCLUDE_PATH2 "${_sdf_jdk}/include/linux" CACHE PATH "JNI platform headers")
  set(JAVA_AWT_INCLUDE_PATH "${_sdf_jdk}/include" CACHE PATH "AWT headers")
  set(JAVA_JVM_LIBRARY "${_sdf_jdk}/lib/server/libjvm.so" CACHE FILEPATH "The JVM")
  set(JAVA_AWT_LIBRARY "${_sdf_jdk}/lib/libjawt.so" CACHE FILEPATH "AWT native interface")
  # Debian puts a few architecture-specific headers (OpenSSL's configuration.h) in a multiarch
  # directory that the compiler searches only in its own sysroot.
  set(CMAKE_C_FLAGS_INIT "-isystem ${SDF_AARCH64_SYSROOT}/usr/include/aarch64-linux-gnu")
  set(CMAKE_CXX_FLAGS_INIT "-isystem ${SDF_AARCH64_SYSROOT}/usr/include/aarch64-linux-gnu")
  # The CPU model comes from QEMU_CPU, so that one build runs on several (see SDF_EMULATOR_CPUS
  # in cmake/CrossTesting.cmake).
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static -L "${SDF_AARCH64_SYSROOT}")
endif()
