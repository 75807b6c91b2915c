# The display: Xlib and cairo (with its Xlib surface for tray icons); icons come from the program's resources
# (platform_process).
pkg_check_modules(WINDOW_X11 REQUIRED IMPORTED_TARGET x11 cairo-xlib)
pkg_check_modules(WINDOW_CAIRO REQUIRED IMPORTED_TARGET cairo)
# pango measures the font of a DC (GetTextMetricsW).
pkg_check_modules(WINDOW_PANGO REQUIRED IMPORTED_TARGET pangocairo)
target_link_libraries(platform_window PUBLIC PkgConfig::WINDOW_CAIRO
  PRIVATE PkgConfig::WINDOW_X11 PkgConfig::WINDOW_PANGO platform_process)
