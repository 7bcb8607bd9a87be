# Cross build for windows-x86_64 with Debian's mingw-w64 (g++-mingw-w64-x86-64-win32, the win32
# thread model, whose C++ runtime needs no winpthread DLL):
#
#   cmake -S . -B build-windows -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-x86_64-w64-mingw32.cmake \
#     -DSDF_WINDOWS_JDK=<dir> -DSDF_BUILD_TESTS=OFF ...
#
# SDF_WINDOWS_JDK names a Windows Java runtime with an include/ directory (scripts/windows.sh
# unpacks one): its jni.h and win32/jni_md.h are the JNI headers the DLL is built with. javac and
# jar stay the host's. The test programs are the ones of tests/windows (SDF_WINDOWS_TESTS); the
# host's suites need GoogleTest and OpenSSL, which Debian has not built for mingw.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-win32)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-win32)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(SDF_C_LIBRARY msvcrt)

if(NOT SDF_WINDOWS_JDK AND DEFINED ENV{SDF_WINDOWS_JDK})
  set(SDF_WINDOWS_JDK "$ENV{SDF_WINDOWS_JDK}")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SDF_WINDOWS_JDK)
if(NOT EXISTS "${SDF_WINDOWS_JDK}/include/win32/jni_md.h")
  message(FATAL_ERROR "SDF_WINDOWS_JDK='${SDF_WINDOWS_JDK}' is no Windows Java runtime with JNI "
                      "headers (include/win32/jni_md.h); scripts/windows.sh unpacks one "
                      "(windows_runtime).")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# FindJNI asks for the JVM and AWT libraries as well; nothing links them.
set(JAVA_INCLUDE_PATH "${SDF_WINDOWS_JDK}/include" CACHE PATH "JNI headers")
set(JAVA_INCLUDE_PATH2 "${SDF_WINDOWS_JDK}/include/win32" CACHE PATH "JNI platform headers")
set(JAVA_AWT_INCLUDE_PATH "${SDF_WINDOWS_JDK}/include" CACHE PATH "AWT headers")
set(JAVA_JVM_LIBRARY "${SDF_WINDOWS_JDK}/bin/server/jvm.dll" CACHE FILEPATH "The JVM")
set(JAVA_AWT_LIBRARY "${SDF_WINDOWS_JDK}/bin/awt.dll" CACHE FILEPATH "AWT native interface")
