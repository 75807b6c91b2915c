# Code signatures of built files (build/bin/codesign, the layer's WinVerifyTrust). The default build
# signs with the demo publisher's certificate; a deployer points these at the firm's own.
set(TAVRIN_CODESIGN_CERT ${CMAKE_SOURCE_DIR}/tests/fixtures/center/pki/codesign.pem CACHE FILEPATH
  "PEM certificate (then any intermediates) that signs the built programs")
set(TAVRIN_CODESIGN_KEY ${CMAKE_SOURCE_DIR}/tests/fixtures/center/pki/codesign-key.pem CACHE FILEPATH
  "PEM private key of TAVRIN_CODESIGN_CERT")
if(TAVRIN_CODESIGN_CERT STREQUAL "${CMAKE_SOURCE_DIR}/tests/fixtures/center/pki/codesign.pem")
  message(WARNING "TAVRIN_CODESIGN_CERT is the demo publisher (${TAVRIN_CODESIGN_CERT}), whose private key is "
    "in the repository. For users, build with -DTAVRIN_CODESIGN_CERT=... -DTAVRIN_CODESIGN_KEY=... of the firm.")
endif()

# tavrin_codesign(<target> [OUTPUT <file>] [CERT <pem> KEY <pem>])
# Without OUTPUT the target's file is signed in place after each link; with OUTPUT a signed copy is
# written there (by a target named codesign_<file name>, built by default). CERT/KEY sign with another
# certificate (tests use another publisher's).
function(tavrin_codesign target)
  cmake_parse_arguments(S "" "OUTPUT;CERT;KEY" "" ${ARGN})
  if(NOT S_CERT)
    set(S_CERT ${TAVRIN_CODESIGN_CERT})
    set(S_KEY ${TAVRIN_CODESIGN_KEY})
  endif()
  set(sign $<TARGET_FILE:codesign> sign --cert ${S_CERT} --key ${S_KEY} $<TARGET_FILE:${target}>)
  if(S_OUTPUT)
    get_filename_component(name ${S_OUTPUT} NAME)
    string(MAKE_C_IDENTIFIER ${name} id)
    add_custom_command(OUTPUT ${S_OUTPUT} COMMAND ${sign} ${S_OUTPUT}
      DEPENDS ${target} codesign ${S_CERT} ${S_KEY} VERBATIM)
    add_custom_target(codesign_${id} ALL DEPENDS ${S_OUTPUT})
  else()
    add_custom_command(TARGET ${target} POST_BUILD COMMAND ${sign} VERBATIM)
    add_dependencies(${target} codesign)
  endif()
endfunction()

# The program's own publisher: only a file signed with one of these certificates (PEM files, a list, so
# that a renewed certificate can be named beside the old one) may replace the program. Their SHA-256
# thumbprints are written into ProgramPublisher.h (library tavrin_program_publisher).
set(TAVRIN_UPDATE_PUBLISHER ${TAVRIN_CODESIGN_CERT} CACHE STRING
  "PEM certificates (a list of files) of the publisher whose signature alone may replace the program")
find_program(TAVRIN_OPENSSL openssl REQUIRED)
set(rows)
foreach(cert ${TAVRIN_UPDATE_PUBLISHER})
  execute_process(COMMAND ${TAVRIN_OPENSSL} x509 -in ${cert} -noout -fingerprint -sha256
    OUTPUT_VARIABLE fingerprint RESULT_VARIABLE failed ERROR_QUIET)
  if(failed OR NOT fingerprint MATCHES "=([0-9A-Fa-f:]+)")
    message(FATAL_ERROR "TAVRIN_UPDATE_PUBLISHER: ${cert} is not a PEM certificate")
  endif()
  string(REPLACE ":" "" thumbprint ${CMAKE_MATCH_1})
  string(TOUPPER ${thumbprint} thumbprint)
  string(APPEND rows "    \"${thumbprint}\",\n")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${cert})
endforeach()
if(NOT rows)
  message(FATAL_ERROR "TAVRIN_UPDATE_PUBLISHER names no certificate")
endif()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/program-publisher/ProgramPublisher.h CONTENT
"// Written by cmake/CodeSign.cmake from TAVRIN_UPDATE_PUBLISHER: the SHA-256 thumbprints (upper-case hex)
// of the certificates whose signature alone may replace the program.
#pragma once

inline constexpr const char* kProgramPublisherThumbprints[] = {
${rows}};
")
add_library(tavrin_program_publisher INTERFACE)
target_include_directories(tavrin_program_publisher INTERFACE ${CMAKE_BINARY_DIR}/program-publisher)
