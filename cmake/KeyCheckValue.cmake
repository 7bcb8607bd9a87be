# SDF_KEY_CHECK_VALUE: the key check value of the build's key and IV (six upper-case hexadecimal
# digits; what SDF.keyCheckValue() must return for this build's library). cmake/key_check_value.cpp
# computes it with the project's own SM4 (the portable path), compiled for and run on the build
# machine at configure time, also in a cross build: a library built for another machine is never
# run for it. The program holds the key, so it is removed at once. Editing the SM4 sources or the
# program configures again.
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

set(_sdf_kcv_sources
    "${PROJECT_SOURCE_DIR}/cmake/key_check_value.cpp"
    "${PROJECT_SOURCE_DIR}/src/crypto/sm4.cpp"
    "${PROJECT_SOURCE_DIR}/src/crypto/sm4_accel_dispatch.cpp"
    "${PROJECT_SOURCE_DIR}/src/util/secure_wipe.cpp")
file(GLOB _sdf_kcv_headers "${PROJECT_SOURCE_DIR}/src/crypto/*.h"
     "${PROJECT_SOURCE_DIR}/src/util/*.h")
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${_sdf_kcv_sources} ${_sdf_kcv_headers})

set(_sdf_kcv_dir "${PROJECT_BINARY_DIR}/key-check-value")
file(MAKE_DIRECTORY "${_sdf_kcv_dir}")
file(CHMOD "${_sdf_kcv_dir}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(_sdf_kcv_program "${_sdf_kcv_dir}/key_check_value")
execute_process(
  COMMAND "${SDF_HOST_CXX}" -std=c++20 -O1 -DSDF_SM4_ACCEL=0 "-I${PROJECT_SOURCE_DIR}/src"
          "-I${SDF_GENERATED_DIR}" ${_sdf_kcv_sources} -o "${_sdf_kcv_program}"
  RESULT_VARIABLE _sdf_kcv_result OUTPUT_VARIABLE _sdf_kcv_log ERROR_VARIABLE _sdf_kcv_log)
if(_sdf_kcv_result EQUAL 0)
  execute_process(COMMAND "${_sdf_kcv_program}" RESULT_VARIABLE _sdf_kcv_result
                  OUTPUT_VARIABLE SDF_KEY_CHECK_VALUE ERROR_VARIABLE _sdf_kcv_log
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
file(REMOVE "${_sdf_kcv_program}")
if(NOT _sdf_kcv_result EQUAL 0 OR NOT SDF_KEY_CHECK_VALUE MATCHES "^[0-9A-F]+$"
   OR NOT SDF_KEY_CHECK_VALUE MATCHES "^......$")
  message(FATAL_ERROR "Cannot compute the key check value with ${SDF_HOST_CXX}:\n${_sdf_kcv_log}")
endif()
# For scripts/package, which prints it.
file(WRITE "${PROJECT_BINARY_DIR}/key-check-value.txt" "${SDF_KEY_CHECK_VALUE}\n")
