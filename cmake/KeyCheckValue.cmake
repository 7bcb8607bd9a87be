# sdf_key_check_value(<variable> TARGETS <layer>...) sets <variable> to the key check value of the
# build's key and IV (six upper-case hexadecimal digits; what SDF.keyCheckValue() must return for
# this build's library) and writes it to key-check-value.txt in the build directory, for
# scripts/package. cmake/key_check_value.cpp computes it with the library's own hex decoder and
# SM4: the C++ sources of the layers, as their targets list them, compiled against the layers'
# include roots with the portable path only (SDF_SM4_ACCEL=0: the kernel files compile to nothing)
# by the build machine's compiler, and run at configure time. In a cross build the layers
# themselves are compiled for another CPU, and a library built for it is never run here. The
# program holds the key, so it is removed at once. Editing the layers' sources or headers, or the
# program, configures again.
if(CMAKE_CROSSCOMPILING)
  find_program(SDF_HOST_CXX NAMES c++ g++ clang++ NO_CMAKE_FIND_ROOT_PATH
               DOC "The build machine's C++ compiler, for the key check value")
else()
  set(SDF_HOST_CXX "${CMAKE_CXX_COMPILER}")
endif()
if(NOT SDF_HOST_CXX)
  message(FATAL_ERROR "No C++ compiler for the build machine (SDF_HOST_CXX) to compute the key "
                      "check value with")
endif()

function(sdf_key_check_value variable)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "TARGETS")
  set(sources "${PROJECT_SOURCE_DIR}/cmake/key_check_value.cpp")
  set(includes "-I${SDF_GENERATED_DIR}")
  set(watched)
  foreach(target IN LISTS arg_TARGETS)
    get_target_property(target_sources ${target} SOURCES)
    get_target_property(target_directory ${target} SOURCE_DIR)
    foreach(source IN LISTS target_sources)
      if(source MATCHES "\\$<")
        message(FATAL_ERROR "sdf_key_check_value: ${target} has a source with a generator "
                            "expression (${source}), which cannot be compiled at configure time")
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${target_directory}" NORMALIZE)
      if(source MATCHES "\\.cpp$")
        list(APPEND sources "${source}")
      endif()
      cmake_path(GET source PARENT_PATH directory)
      file(GLOB headers "${directory}/*.h")
      list(APPEND watched "${source}" ${headers})
    endforeach()
    get_target_property(root ${target} SDF_LAYER_ROOT)
    list(APPEND includes "-I${root}")
  endforeach()
  list(REMOVE_DUPLICATES includes)
  list(REMOVE_DUPLICATES watched)
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               "${PROJECT_SOURCE_DIR}/cmake/key_check_value.cpp" ${watched})

  set(directory "${PROJECT_BINARY_DIR}/key-check-value")
  file(MAKE_DIRECTORY "${directory}")
  file(CHMOD "${directory}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  set(program "${directory}/key_check_value")
  execute_process(
    COMMAND "${SDF_HOST_CXX}" -std=c++20 -O1 -DSDF_SM4_ACCEL=0 ${includes} ${sources} -o "${program}"
    RESULT_VARIABLE result OUTPUT_VARIABLE log ERROR_VARIABLE log)
  if(result EQUAL 0)
    execute_process(COMMAND "${program}" RESULT_VARIABLE result OUTPUT_VARIABLE value
                    ERROR_VARIABLE log OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  file(REMOVE "${program}")
  if(NOT result EQUAL 0 OR NOT value MATCHES "^[0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F]$")
    message(FATAL_ERROR "Cannot compute the key check value with ${SDF_HOST_CXX}:\n${log}")
  endif()
  file(WRITE "${PROJECT_BINARY_DIR}/key-check-value.txt" "${value}\n")
  set(${variable} "${value}" PARENT_SCOPE)
endfunction()
