# cmake -DJAR=<file> -DJAR_TOOL=<jar> -DDATE=<ISO-8601> [-DMANIFEST=<file>] -DROOTS=<dir>|<dir>...
#       [-DSTORED=<prefix>|<prefix>...] -P ReproducibleJar.cmake
# Writes JAR from every file under the ROOTS (a path relative to its root becomes the entry's
# name), sorted by name, with the manifest MANIFEST (or none), every entry dated DATE. A manifest
# found under a root is left out when MANIFEST is given. Entries whose names begin with one of the
# STORED prefixes are stored uncompressed, and come after the others, still sorted.
string(REPLACE "|" ";" roots "${ROOTS}")
set(entries)
foreach(root IN LISTS roots)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${root}" "${root}/*")
  foreach(file IN LISTS files)
    if(MANIFEST AND file STREQUAL "META-INF/MANIFEST.MF")
      continue()
    endif()
    if(DEFINED "_root_of_${file}")
      message(FATAL_ERROR "${file} is under both ${_root_of_${file}} and ${root}")
    endif()
    set("_root_of_${file}" "${root}")
    list(APPEND entries "${file}")
  endforeach()
endforeach()
list(SORT entries)
string(REPLACE "|" ";" stored_prefixes "${STORED}")
set(arguments)
set(stored_arguments)
foreach(file IN LISTS entries)
  set(list arguments)
  foreach(prefix IN LISTS stored_prefixes)
    string(FIND "${file}" "${prefix}" at)
    if(at EQUAL 0)
      set(list stored_arguments)
    endif()
  endforeach()
  list(APPEND ${list} -C "${_root_of_${file}}" "${file}")
endforeach()
if(MANIFEST)
  set(manifest_option "--manifest=${MANIFEST}")
else()
  set(manifest_option --no-manifest)
endif()
file(REMOVE "${JAR}")
execute_process(COMMAND "${JAR_TOOL}" --create "--file=${JAR}.part" ${manifest_option}
                        "--date=${DATE}" ${arguments}
                RESULT_VARIABLE status)
if(status EQUAL 0 AND stored_arguments)
  execute_process(COMMAND "${JAR_TOOL}" --update "--file=${JAR}.part" --no-compress
                          "--date=${DATE}" ${stored_arguments}
                  RESULT_VARIABLE status)
endif()
if(NOT status EQUAL 0)
  file(REMOVE "${JAR}.part")
  message(FATAL_ERROR "jar failed on ${JAR}")
endif()
file(RENAME "${JAR}.part" "${JAR}")
