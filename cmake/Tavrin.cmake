# Helpers shared by every folder of the build.

find_package(GTest REQUIRED)
include(GoogleTest)

# tavrin_add_test(<name> SOURCES <files...> LIBS <libs...>)
# One GoogleTest program; every test case becomes its own CTest test so that ctest -j runs them in parallel.
function(tavrin_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    PROPERTIES ENVIRONMENT "TAVRIN_SOURCE_DIR=${CMAKE_SOURCE_DIR};TAVRIN_BIN_DIR=${CMAKE_BINARY_DIR}/bin;TZ=Asia/Shanghai"
    DISCOVERY_TIMEOUT 60)
endfunction()
