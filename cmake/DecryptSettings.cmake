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

# Each text is held XORed with a mask (cmake/sdf_decrypt_settings.h.in): 32 bytes of the SHA-512
# of both settings, each with its high bit set, the first half for the key and the second for the
# IV. The mask follows from the settings, so a build is reproducible; it differs from build to
# build with the key.
string(SHA512 _sdf_digest
       "PentaqSDFClient decrypt settings mask\n${SDF_DECRYPT_KEY_HEX}\n${SDF_DECRYPT_IV_HEX}")
foreach(_sdf_setting IN ITEMS KEY IV)
  if(_sdf_setting STREQUAL "KEY")
    string(SUBSTRING "${_sdf_digest}" 0 64 _sdf_mask)
  else()
    string(SUBSTRING "${_sdf_digest}" 64 64 _sdf_mask)
  endif()
  string(HEX "${SDF_DECRYPT_${_sdf_setting}_HEX}" _sdf_text)
  set(_sdf_masked_bytes)
  set(_sdf_mask_bytes)
  foreach(_sdf_at RANGE 0 62 2)
    string(SUBSTRING "${_sdf_mask}" ${_sdf_at} 2 _sdf_byte)
    math(EXPR _sdf_byte "0x${_sdf_byte} | 0x80" OUTPUT_FORMAT HEXADECIMAL)
    string(SUBSTRING "${_sdf_text}" ${_sdf_at} 2 _sdf_char)
    math(EXPR _sdf_masked "0x${_sdf_char} ^ ${_sdf_byte}" OUTPUT_FORMAT HEXADECIMAL)
    list(APPEND _sdf_mask_bytes "${_sdf_byte}")
    list(APPEND _sdf_masked_bytes "${_sdf_masked}")
  endforeach()
  list(JOIN _sdf_mask_bytes ", " SDF_DECRYPT_${_sdf_setting}_MASK)
  list(JOIN _sdf_masked_bytes ", " SDF_DECRYPT_${_sdf_setting}_MASKED)
endforeach()
unset(_sdf_digest)
unset(_sdf_text)

set(SDF_GENERATED_DIR "${CMAKE_CURRENT_BINARY_DIR}/generated")
configure_file(cmake/sdf_decrypt_settings.h.in "${SDF_GENERATED_DIR}/sdf_decrypt_settings.h" @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE)
