# cmake -DJAVA=<java> -DTOOL=<jar with the stamp tool> -DSETTINGS=<directory> -DOUT=<file>
#       [-DLIBRARY=<file>] [-DFORCE=ON] [-DCHECK_VALUE_FILE=<file>] -P StampBuildOutput.cmake
# The build's stamp step: stamps LIBRARY, or else the jar TOOL itself, into OUT with the key and
# IV of SETTINGS/key.hex and SETTINGS/iv.hex (cmake/DecryptSettings.cmake writes them), and writes
# the key check value the tool prints into CHECK_VALUE_FILE. The tool must read the files, not the
# variables a shell may have exported, which it would refuse beside them.
unset(ENV{SDF_DECRYPT_KEY_HEX})
unset(ENV{SDF_DECRYPT_IV_HEX})
set(arguments --out "${OUT}" --key-file "${SETTINGS}/key.hex" --iv-file "${SETTINGS}/iv.hex")
if(LIBRARY)
  list(PREPEND arguments --library "${LIBRARY}")
endif()
if(FORCE)
  list(APPEND arguments --force)
endif()
execute_process(COMMAND "${JAVA}" -cp "${TOOL}" com.zun.korbelin.pentaq.sdf.Stamp stamp ${arguments}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "stamping ${OUT} failed:\n${output}")
endif()
if(CHECK_VALUE_FILE)
  if(NOT output MATCHES "(^|\n)key check value ([0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F])\n")
    message(FATAL_ERROR "the stamp tool printed no key check value:\n${output}")
  endif()
  file(WRITE "${CHECK_VALUE_FILE}" "${CMAKE_MATCH_2}\n")
endif()
