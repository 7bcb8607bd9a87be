# Tests of a cross build run under the emulator that the toolchain file names
# (CMAKE_CROSSCOMPILING_EMULATOR: qemu-aarch64-static for cmake/toolchain-aarch64-linux-gnu.cmake),
# once on each CPU model of SDF_EMULATOR_CPUS, which reaches qemu as QEMU_CPU; a test reads the
# same variable to know which model it runs on. Suites that need the host (valgrind, a JVM hosted
# in a test binary, the demo) stay out of such a build.
if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
  set(SDF_EMULATED ON)
  set(SDF_EMULATOR_CPUS "max;cortex-a72" CACHE STRING
      "CPU models the emulated tests run on (max has the SM4 instructions, cortex-a72 none)")
  set(SDF_EMULATED_JAVA_TESTS "java_sdf_decrypt" CACHE STRING
      "Java suites that run on the target's JVM under emulation; the others are left out")
  list(GET CMAKE_FIND_ROOT_PATH 0 _sdf_target_root)
  set(SDF_EMULATED_JAVA "${_sdf_target_root}/usr/lib/jvm/java-17-openjdk-arm64/bin/java")
  if(NOT EXISTS "${SDF_EMULATED_JAVA}")
    message(FATAL_ERROR "No JVM of the target at ${SDF_EMULATED_JAVA}")
  endif()
else()
  set(SDF_EMULATED OFF)
endif()

# sdf_add_test_per_cpu(NAME COMMAND <command>...): on the host, the test NAME; under emulation,
# NAME.<model> for each CPU model. Sets SDF_ADDED_TESTS to the names added.
function(sdf_add_test_per_cpu name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "COMMAND")
  if(NOT SDF_EMULATED)
    add_test(NAME ${name} COMMAND ${arg_COMMAND})
    set(SDF_ADDED_TESTS ${name} PARENT_SCOPE)
    return()
  endif()
  set(added)
  foreach(cpu IN LISTS SDF_EMULATOR_CPUS)
    add_test(NAME ${name}.${cpu} COMMAND ${arg_COMMAND})
    set_tests_properties(${name}.${cpu} PROPERTIES ENVIRONMENT "QEMU_CPU=${cpu}" LABELS emulated)
    list(APPEND added ${name}.${cpu})
  endforeach()
  set(SDF_ADDED_TESTS ${added} PARENT_SCOPE)
endfunction()

# sdf_add_gtest(TARGET): the tests of a GoogleTest binary. On the host, one test per case; under
# emulation the whole binary once per CPU model, as one start of qemu costs more than most cases.
function(sdf_add_gtest target)
  if(SDF_EMULATED)
    sdf_add_test_per_cpu(${target} COMMAND ${target})
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# sdf_java_launcher(NAME OUT_VAR): the command that starts the JVM of the Java test NAME: the
# JDK's java on the host; under emulation the target's JVM in the emulator, or nothing when NAME
# is not one of SDF_EMULATED_JAVA_TESTS.
function(sdf_java_launcher name out_var)
  if(NOT SDF_EMULATED)
    set(${out_var} "${Java_JAVA_EXECUTABLE}" PARENT_SCOPE)
  elseif(name IN_LIST SDF_EMULATED_JAVA_TESTS)
    set(${out_var} ${CMAKE_CROSSCOMPILING_EMULATOR} "${SDF_EMULATED_JAVA}" PARENT_SCOPE)
  else()
    set(${out_var} "" PARENT_SCOPE)
  endif()
endfunction()
