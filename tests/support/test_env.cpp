// Linked into every test program: the environment the tests rely on, set before main runs (values already
// set by the caller are kept).
#include <cstdlib>
#include <ctime>

namespace {

const bool kEnvironmentSet = [] {
  setenv("TAVRIN_SOURCE_DIR", TAVRIN_TEST_SOURCE_DIR, 0);
  setenv("TAVRIN_BIN_DIR", TAVRIN_TEST_BIN_DIR, 0);
  setenv("TZ", "Asia/Shanghai", 0);
  tzset();
  return true;
}();

}  // namespace
