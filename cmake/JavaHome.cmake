# FindJNI on Debian locates the JDK through JAVA_HOME. When it is unset, take the JDK that owns
# the javac on the PATH (following the alternatives symlinks).
if(NOT DEFINED ENV{JAVA_HOME} OR "$ENV{JAVA_HOME}" STREQUAL "")
  find_program(SDF_JAVAC_PROGRAM javac)
  if(NOT SDF_JAVAC_PROGRAM)
    message(FATAL_ERROR "No javac on the PATH and JAVA_HOME is unset: install a JDK 17 "
                        "(Debian: openjdk-17-jdk-headless) or set JAVA_HOME.")
  endif()
  file(REAL_PATH "${SDF_JAVAC_PROGRAM}" _sdf_javac)
  get_filename_component(_sdf_jdk_bin "${_sdf_javac}" DIRECTORY)
  get_filename_component(_sdf_jdk "${_sdf_jdk_bin}" DIRECTORY)
  set(ENV{JAVA_HOME} "${_sdf_jdk}")
  message(STATUS "JAVA_HOME unset; using the JDK of javac: ${_sdf_jdk}")
endif()
