# The key and IV of a build that stamps its own outputs. Without them the build makes the key-less
# library and jar, which are stamped where they are deployed (java -jar pentaq-sdf.jar stamp). With
# them, configure checks them (never printing a value), writes them into files of the build tree
# that only the owner can read, for the stamp step (cmake/StampBuildOutput.cmake), and makes the
# build directory 0700, as its cache holds them too. No command line or environment of a build
# rule carries them.
set(SDF_DECRYPT_KEY_HEX "" CACHE STRING "SM4 key to stamp the build's outputs with: 32 hexadecimal digits")
set(SDF_DECRYPT_IV_HEX "" CACHE STRING "CBC IV to stamp the build's outputs with: 32 hexadecimal digits")
mark_as_advanced(SDF_DECRYPT_KEY_HEX SDF_DECRYPT_IV_HEX)

set(SDF_STAMPED OFF)
if(NOT SDF_DECRYPT_KEY_HEX STREQUAL "" OR NOT SDF_DECRYPT_IV_HEX STREQUAL "")
  foreach(_sdf_setting IN ITEMS SDF_DECRYPT_KEY_HEX SDF_DECRYPT_IV_HEX)
    string(LENGTH "${${_sdf_setting}}" _sdf_length)
    if(NOT _sdf_length EQUAL 32 OR NOT "${${_sdf_setting}}" MATCHES "^[0-9A-Fa-f]+$")
      message(FATAL_ERROR "${_sdf_setting} must be exactly 32 hexadecimal digits (0-9, A-F, a-f) "
                          "when SDF_DECRYPT_KEY_HEX or SDF_DECRYPT_IV_HEX is set. Leave both unset "
                          "for the key-less library and jar, and stamp them where they are "
                          "deployed (docs/deploying.md).")
    endif()
  endforeach()
  set(SDF_STAMPED ON)
  file(CHMOD "${PROJECT_BINARY_DIR}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  set(SDF_STAMP_SETTINGS_DIR "${PROJECT_BINARY_DIR}/stamp-settings")
  file(MAKE_DIRECTORY "${SDF_STAMP_SETTINGS_DIR}")
  file(CHMOD "${SDF_STAMP_SETTINGS_DIR}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  foreach(_sdf_setting IN ITEMS KEY IV)
    string(TOLOWER "${_sdf_setting}" _sdf_file)
    file(CONFIGURE OUTPUT "${SDF_STAMP_SETTINGS_DIR}/${_sdf_file}.hex"
         CONTENT "${SDF_DECRYPT_${_sdf_setting}_HEX}\n")
    file(CHMOD "${SDF_STAMP_SETTINGS_DIR}/${_sdf_file}.hex" PERMISSIONS OWNER_READ OWNER_WRITE)
  endforeach()
endif()

# The marker of the settings block (src/native/settings_block.h), said once in
# src/native/settings-block-marker.txt: as bytes for the block's initialiser, and as hexadecimal
# text for the Java side, whose code then does not hold the bytes.
set(SDF_SETTINGS_BLOCK_MARKER_FILE "${PROJECT_SOURCE_DIR}/src/native/settings-block-marker.txt")
file(STRINGS "${SDF_SETTINGS_BLOCK_MARKER_FILE}" SDF_SETTINGS_BLOCK_MARKER REGEX "^[0-9a-f]+$")
string(LENGTH "${SDF_SETTINGS_BLOCK_MARKER}" _sdf_length)
if(NOT _sdf_length EQUAL 64)
  message(FATAL_ERROR "${SDF_SETTINGS_BLOCK_MARKER_FILE} must hold one line of 64 lower-case "
                      "hexadecimal digits")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " _sdf_bytes "${SDF_SETTINGS_BLOCK_MARKER}")
string(REGEX REPLACE ", $" "" _sdf_bytes "${_sdf_bytes}")
set(SDF_GENERATED_DIR "${CMAKE_CURRENT_BINARY_DIR}/generated")
file(CONFIGURE OUTPUT "${SDF_GENERATED_DIR}/settings_block_marker.h"
     CONTENT "// Generated from src/native/settings-block-marker.txt by cmake/DecryptSettings.cmake.\n#define SDF_SETTINGS_BLOCK_MARKER ${_sdf_bytes}\n")
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             "${SDF_SETTINGS_BLOCK_MARKER_FILE}")
unset(_sdf_bytes)
unset(_sdf_length)
