# Resources and version records of programs: packed by a host tool into one blob that becomes the ELF
# section read by FindResourceW and GetFileVersionInfoW (layout in platform/resource/format.h).

add_executable(tavrin_rcpack ${CMAKE_CURRENT_LIST_DIR}/../platform/resource/pack/rcpack.cpp)
set_target_properties(tavrin_rcpack PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/host)
find_program(TAVRIN_OBJCOPY NAMES ${CMAKE_OBJCOPY} objcopy REQUIRED)

# tavrin_add_resources(<target>
#   [RESOURCES <type> <id> <file> [<type> <id> <file> ...]]
#   [VERSION <a.b.c.d> [STRINGS "<Key>=<Value>" ...]]
#   [VARIANT <file> <a.b.c.d>])
# Types and ids are numbers (3 is RT_ICON, 14 RT_GROUP_ICON) or names ("ZIPRES", "BIN"). A file may be
# a generator expression such as $<TARGET_FILE:other>; the caller then adds the target dependency.
# Changing a file relinks the target, so the section is always current.
# VARIANT also writes <file>: the same program with the same resources and another version (FileVersion
# string included), made from the linked program after each link.
function(tavrin_add_resources target)
  cmake_parse_arguments(R "" "VERSION" "RESOURCES;STRINGS;VARIANT" ${ARGN})
  if(R_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tavrin_add_resources(${target}): unknown arguments ${R_UNPARSED_ARGUMENTS}")
  endif()
  list(LENGTH R_RESOURCES n)
  math(EXPR rest "${n} % 3")
  if(rest)
    message(FATAL_ERROR "tavrin_add_resources(${target}): RESOURCES takes <type> <id> <file> triples")
  endif()
  if(R_STRINGS AND NOT R_VERSION)
    message(FATAL_ERROR "tavrin_add_resources(${target}): STRINGS needs VERSION")
  endif()

  set(blob ${CMAKE_CURRENT_BINARY_DIR}/${target}.rsrc)
  set(args --out ${blob})
  set(files)
  while(R_RESOURCES)
    list(POP_FRONT R_RESOURCES type id file)
    if(NOT file MATCHES "^\\$<")
      get_filename_component(file ${file} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    list(APPEND args --resource ${type} ${id} ${file})
    list(APPEND files ${file})
  endwhile()
  if(R_VERSION)
    list(APPEND args --version ${R_VERSION})
    foreach(s ${R_STRINGS})
      list(APPEND args --string ${s})
    endforeach()
  endif()

  set(variant_commands)
  if(R_VARIANT)
    list(GET R_VARIANT 0 variant_file)
    list(GET R_VARIANT 1 variant_version)
    string(REPLACE "--version;${R_VERSION}" "--version;${variant_version}" variant_args "${args}")
    string(REPLACE "FileVersion=${R_VERSION}" "FileVersion=${variant_version}" variant_args "${variant_args}")
    string(REPLACE "--out;${blob}" "--out;${blob}.variant" variant_args "${variant_args}")
    get_filename_component(variant_dir ${variant_file} DIRECTORY)
    set(variant_commands
      COMMAND ${CMAKE_COMMAND} -E make_directory ${variant_dir}
      COMMAND ${TAVRIN_OBJCOPY} --remove-section .tavrin.rsrc $<TARGET_FILE:${target}> ${variant_file}
      COMMAND tavrin_rcpack --objcopy ${TAVRIN_OBJCOPY} --program ${variant_file} ${variant_args})
  endif()

  add_dependencies(${target} tavrin_rcpack)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${files})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND tavrin_rcpack --objcopy ${TAVRIN_OBJCOPY} --program $<TARGET_FILE:${target}> ${args}
    ${variant_commands}
    COMMENT "Adding resources to ${target}"
    VERBATIM)
endfunction()
