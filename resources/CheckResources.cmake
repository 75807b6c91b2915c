# Resources of the check items.
# The twelve root and intermediate certificates of the certificate check come from TAVRIN_CERT_DIR's
# manifest root-certs.list ("<resource id> <DER file>" lines). Each becomes a "BIN" resource holding a
# serialized store element; their SHA-1 thumbprints are written into RootCertThumbprints.h.
# The browser check's script time-out package (resource 134) is the file TAVRIN_SCRIPT_PATCH_MSI.
#   tavrin_root_certs          interface library: links the header's folder
#   tavrin_check_resources     target that writes the elements
#   global property TAVRIN_CHECK_RESOURCES: "BIN <id> <file>" triples for tavrin_add_resources

set(ids 132 133 135 136 137 138 139 140 141 142 143 144)
set(manifest ${TAVRIN_CERT_DIR}/root-certs.list)
if(NOT EXISTS ${manifest})
  message(FATAL_ERROR "TAVRIN_CERT_DIR (${TAVRIN_CERT_DIR}) has no root-certs.list")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${manifest})

add_executable(tavrin_certelem ${CMAKE_CURRENT_LIST_DIR}/certelem.cpp)
set_target_properties(tavrin_certelem PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/host)

set(out ${CMAKE_CURRENT_BINARY_DIR}/root-certs)
file(STRINGS ${manifest} lines REGEX "^[ \t]*[0-9]")
set(seen)
set(rows)
set(resources)
set(elements)
foreach(line ${lines})
  if(NOT line MATCHES "^[ \t]*([0-9]+)[ \t]+([^ \t]+)[ \t]*$")
    message(FATAL_ERROR "root-certs.list: cannot read \"${line}\"")
  endif()
  set(id ${CMAKE_MATCH_1})
  set(file ${TAVRIN_CERT_DIR}/${CMAKE_MATCH_2})
  if(NOT id IN_LIST ids OR id IN_LIST seen)
    message(FATAL_ERROR "root-certs.list: resource ${id} is unknown or listed twice")
  endif()
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "root-certs.list: ${file} does not exist")
  endif()
  list(APPEND seen ${id})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  file(SHA1 ${file} thumbprint)
  string(TOUPPER ${thumbprint} thumbprint)
  string(APPEND rows "    {${id}, L\"${thumbprint}\"},\n")
  set(element ${out}/${id}.bin)
  add_custom_command(OUTPUT ${element}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
    COMMAND tavrin_certelem ${file} ${thumbprint} ${element}
    DEPENDS tavrin_certelem ${file}
    COMMENT "Certificate element ${id}"
    VERBATIM)
  list(APPEND elements ${element})
  list(APPEND resources BIN ${id} ${element})
endforeach()
list(LENGTH seen count)
if(NOT count EQUAL 12)
  message(FATAL_ERROR "root-certs.list must name the resources ${ids}")
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/RootCertThumbprints.h.in ${out}/include/RootCertThumbprints.h @ONLY)
add_library(tavrin_root_certs INTERFACE)
target_include_directories(tavrin_root_certs INTERFACE ${out}/include)
add_custom_target(tavrin_check_resources DEPENDS ${elements})

set(TAVRIN_SCRIPT_PATCH_MSI "${CMAKE_CURRENT_LIST_DIR}/script-patch/MicrosoftFixit50403.msi" CACHE FILEPATH
  "The script time-out package that the browser check installs")
if(NOT EXISTS ${TAVRIN_SCRIPT_PATCH_MSI})
  message(FATAL_ERROR "TAVRIN_SCRIPT_PATCH_MSI (${TAVRIN_SCRIPT_PATCH_MSI}) does not exist")
endif()
list(APPEND resources BIN 134 ${TAVRIN_SCRIPT_PATCH_MSI})
set_property(GLOBAL PROPERTY TAVRIN_CHECK_RESOURCES ${resources})
