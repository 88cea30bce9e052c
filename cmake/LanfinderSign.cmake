# lanfinder_sign(FILE): signs FILE in place with osslsigncode, when LANFINDER_SIGN
# holds the tool and the PKCS#12 certificate; the certificate's password comes
# from LANFINDER_SIGNING_PASSWORD in the environment. Included by the install and
# packaging scripts.
function(lanfinder_sign file)
  if(NOT LANFINDER_SIGN)
    return()
  endif()
  list(GET LANFINDER_SIGN 0 _tool)
  list(GET LANFINDER_SIGN 1 _certificate)
  set(_password)
  if(DEFINED ENV{LANFINDER_SIGNING_PASSWORD})
    set(_password -pass "$ENV{LANFINDER_SIGNING_PASSWORD}")
  endif()
  execute_process(
    COMMAND "${_tool}" sign -pkcs12 "${_certificate}" ${_password} -h sha256
            -n "${LANFINDER_SIGN_NAME}" -in "${file}" -out "${file}.signed"
    RESULT_VARIABLE _result OUTPUT_VARIABLE _output ERROR_VARIABLE _output)
  if(NOT _result EQUAL 0)
    file(REMOVE "${file}.signed")
    message(FATAL_ERROR "could not sign ${file}: ${_output}")
  endif()
  file(RENAME "${file}.signed" "${file}")
endfunction()
