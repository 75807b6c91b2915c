# Helpers shared by every folder of the build.

find_package(GTest REQUIRED)
include(GoogleTest)
include(${CMAKE_CURRENT_LIST_DIR}/Resources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/CodeSign.cmake)

# tavrin_add_test(<name> SOURCES <files...> LIBS <libs...> [PROPERTIES <ctest properties...>])
# The program gets TAVRIN_SOURCE_DIR, TAVRIN_BIN_DIR (build/bin) and TZ=Asia/Shanghai in its environment;
# TAVRIN_DEMO_PKI is 1 when the build's certificate folder is the demo PKI (see tests/support/demo_pki.h).
# One GoogleTest program; every test case becomes its own CTest test so that ctest -j runs them in parallel.
function(tavrin_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/test_env.cpp)
  get_property(demoPki GLOBAL PROPERTY TAVRIN_DEMO_PKI)
  target_compile_definitions(${name} PRIVATE TAVRIN_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TAVRIN_TEST_BIN_DIR="${CMAKE_BINARY_DIR}/bin" TAVRIN_DEMO_PKI=$<BOOL:${demoPki}>)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(T_PROPERTIES)
    gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} DISCOVERY_TIMEOUT 60
      PROPERTIES ${T_PROPERTIES})
  else()
    gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
