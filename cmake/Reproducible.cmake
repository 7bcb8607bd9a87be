# Reproducible artifacts: the same sources and settings give byte-identical libraries and jars.
#  - SDF_SOURCE_DATE_EPOCH, the one date every jar entry carries: SOURCE_DATE_EPOCH from the
#    environment when it is set at configuration, otherwise the date of the last commit, otherwise
#    the earliest date a zip entry can hold. SDF_JAR_DATE is the same instant for `jar --date`.
#  - no path of the source or build tree ends up in a binary (__FILE__, debug information).
#  - sdf_jar_command(OUT_VAR JAR <file> [MANIFEST <file>] ROOTS <dir>... [STORED <prefix>...]):
#    the command that writes JAR from the files under the ROOTS, in sorted order, all dated
#    SDF_JAR_DATE; the entries whose names begin with a STORED prefix uncompressed.
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(_sdf_epoch "$ENV{SOURCE_DATE_EPOCH}")
else()
  find_package(Git QUIET)
  set(_sdf_epoch "")
  if(GIT_EXECUTABLE)
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" log -1 --format=%ct
                    OUTPUT_VARIABLE _sdf_epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE _sdf_git_status ERROR_QUIET)
    if(NOT _sdf_git_status EQUAL 0)
      set(_sdf_epoch "")
    endif()
  endif()
  if(_sdf_epoch STREQUAL "")
    set(_sdf_epoch 315532802)  # 1980-01-01T00:00:02Z
  endif()
endif()
if(NOT _sdf_epoch MATCHES "^[0-9]+$" OR _sdf_epoch LESS 315532802)
  message(FATAL_ERROR "SOURCE_DATE_EPOCH must be a number of seconds from 1980-01-01T00:00:02Z on")
endif()
set(SDF_SOURCE_DATE_EPOCH "${_sdf_epoch}")
# string(TIMESTAMP) reads the instant from SOURCE_DATE_EPOCH.
set(_sdf_saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} "${SDF_SOURCE_DATE_EPOCH}")
string(TIMESTAMP SDF_JAR_DATE "%Y-%m-%dT%H:%M:%SZ" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${_sdf_saved_epoch}")

# The build directory's map comes last, as the compiler tries the last one first: the build
# directory may lie inside the source tree.
add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}/="
                    "-ffile-prefix-map=${PROJECT_BINARY_DIR}/=")

set(_sdf_jar_script "${CMAKE_CURRENT_LIST_DIR}/ReproducibleJar.cmake")
function(sdf_jar_command out_var)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "JAR;MANIFEST" "ROOTS;STORED")
  string(JOIN "|" roots ${arg_ROOTS})
  string(JOIN "|" stored ${arg_STORED})
  set(${out_var} "${CMAKE_COMMAND}" "-DJAR=${arg_JAR}" "-DJAR_TOOL=${Java_JAR_EXECUTABLE}"
      "-DDATE=${SDF_JAR_DATE}" "-DMANIFEST=${arg_MANIFEST}" "-DROOTS=${roots}"
      "-DSTORED=${stored}" -P "${_sdf_jar_script}" PARENT_SCOPE)
endfunction()
