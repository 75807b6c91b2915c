// A module for the search-order tests; FIXTURE_ID tells which copy was loaded.
extern "C" const char* fixture_id() { return FIXTURE_ID; }
