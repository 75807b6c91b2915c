# Small dependencies linked from their static archives (the same Debian packages' .a files): every shared
# library a program needs costs its start a load, relocations and page faults, and these are used by few
# calls. Each becomes an imported target; only the archive members a program reaches are linked in.
function(tavrin_static_archive target archive)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  find_library(archive_path NAMES ${archive} REQUIRED NO_CACHE)
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${archive_path}
    INTERFACE_LINK_LIBRARIES "${A_LIBS}")
endfunction()

find_package(ZLIB REQUIRED)
tavrin_static_archive(Static::sqlite3 libsqlite3.a LIBS m ZLIB::ZLIB Threads::Threads ${CMAKE_DL_LIBS})
tavrin_static_archive(Static::tinyxml libtinyxml.a)
tavrin_static_archive(Static::minizip libminizip.a LIBS ZLIB::ZLIB)
tavrin_static_archive(Static::gif libgif.a)
tavrin_static_archive(Static::mbedcrypto libmbedcrypto.a)
tavrin_static_archive(Static::mbedx509 libmbedx509.a LIBS Static::mbedcrypto)
tavrin_static_archive(Static::mbedtls libmbedtls.a LIBS Static::mbedx509)
# minizip's headers are in a folder of their own.
set_target_properties(Static::minizip PROPERTIES INTERFACE_INCLUDE_DIRECTORIES /usr/include/minizip)
