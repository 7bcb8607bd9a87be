# The sample key and IV for local builds, tests and the demo (never deploy them) are said once: the
# cache variables of the preset sample-settings in CMakePresets.json. Included, this sets
# SDF_SAMPLE_KEY_HEX and SDF_SAMPLE_IV_HEX from there; run as a script
# (cmake -P cmake/SampleSettings.cmake), it prints the key and the IV on one line, for
# scripts/common.sh.
file(READ "${CMAKE_CURRENT_LIST_DIR}/../CMakePresets.json" _sdf_presets)
string(JSON _sdf_count LENGTH "${_sdf_presets}" configurePresets)
math(EXPR _sdf_last "${_sdf_count} - 1")
foreach(_sdf_index RANGE ${_sdf_last})
  string(JSON _sdf_name GET "${_sdf_presets}" configurePresets ${_sdf_index} name)
  if(_sdf_name STREQUAL "sample-settings")
    string(JSON SDF_SAMPLE_KEY_HEX GET "${_sdf_presets}" configurePresets ${_sdf_index}
           cacheVariables SDF_DECRYPT_KEY_HEX)
    string(JSON SDF_SAMPLE_IV_HEX GET "${_sdf_presets}" configurePresets ${_sdf_index}
           cacheVariables SDF_DECRYPT_IV_HEX)
  endif()
endforeach()
if(NOT SDF_SAMPLE_KEY_HEX MATCHES "^[0-9A-Fa-f]+$" OR NOT SDF_SAMPLE_IV_HEX MATCHES "^[0-9A-Fa-f]+$")
  message(FATAL_ERROR "CMakePresets.json has no preset sample-settings with a key and an IV")
endif()
if(CMAKE_SCRIPT_MODE_FILE)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${SDF_SAMPLE_KEY_HEX} ${SDF_SAMPLE_IV_HEX}")
endif()
