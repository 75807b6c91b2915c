# Resources and version records of programs: packed by a host tool into one blob that becomes the ELF
# section read by FindResourceW and GetFileVersionInfoW (layout in platform/resource/format.h).

add_executable(tavrin_rcpack ${CMAKE_CURRENT_LIST_DIR}/../platform/resource/pack/rcpack.cpp)
set_target_properties(tavrin_rcpack PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/host)
find_program(TAVRIN_OBJCOPY NAMES ${CMAKE_OBJCOPY} objcopy REQUIRED)

# tavrin_add_resources(<target>
#   [RESOURCES <type> <id> <file> [<type> <id> <file> ...]]
#   [VERSION <a.b.c.d> [STRINGS "<Key>=<Value>" ...]])
# Types and ids are numbers (3 is RT_ICON, 14 RT_GROUP_ICON) or names ("ZIPRES", "BIN"). A file may be
# a generator expression such as $<TARGET_FILE:other>; the caller then adds the target dependency.
# Changing a file relinks the target, so the section is always current.
function(tavrin_add_resources target)
  cmake_parse_arguments(R "" "VERSION" "RESOURCES;STRINGS" ${ARGN})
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

  add_dependencies(${target} tavrin_rcpack)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${files})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND tavrin_rcpack --objcopy ${TAVRIN_OBJCOPY} --program $<TARGET_FILE:${target}> ${args}
    COMMENT "Adding resources to ${target}"
    VERBATIM)
endfunction()
