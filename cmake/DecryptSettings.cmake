# The deployed SM4 key and IV come only from these two cache variables. Their values are checked
# here but never printed, and end up only in a generated header readable by the owner alone.
set(SDF_DECRYPT_KEY_HEX "" CACHE STRING "SM4 key of the decrypt method: 32 hexadecimal digits")
set(SDF_DECRYPT_IV_HEX "" CACHE STRING "CBC IV of the decrypt method: 32 hexadecimal digits")
mark_as_advanced(SDF_DECRYPT_KEY_HEX SDF_DECRYPT_IV_HEX)

foreach(_sdf_setting IN ITEMS SDF_DECRYPT_KEY_HEX SDF_DECRYPT_IV_HEX)
  string(LENGTH "${${_sdf_setting}}" _sdf_length)
  if(NOT _sdf_length EQUAL 32 OR NOT "${${_sdf_setting}}" MATCHES "^[0-9A-Fa-f]+$")
    message(FATAL_ERROR "${_sdf_setting} must be exactly 32 hexadecimal digits (0-9, A-F, a-f); "
                        "pass it with -D${_sdf_setting}=<32 digits>.")
  endif()
endforeach()

set(SDF_GENERATED_DIR "${CMAKE_CURRENT_BINARY_DIR}/generated")
configure_file(cmake/sdf_decrypt_settings.h.in "${SDF_GENERATED_DIR}/sdf_decrypt_settings.h" @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE)
