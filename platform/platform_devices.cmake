pkg_check_modules(LIBUDEV REQUIRED IMPORTED_TARGET libudev)
target_link_libraries(platform_devices PUBLIC PkgConfig::LIBUDEV)
