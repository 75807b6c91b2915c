// A libcurl.so.4 that holds none of libcurl's functions.
extern "C" int tavrin_curl_stub() { return 0; }
