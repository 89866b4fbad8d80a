# The Wi-Fi module tests: any bytes as the camera's hotspot list, through the
# list reader and the judgement in both modes. Seeds in corpus/scan_list/.
find_package(PkgConfig REQUIRED)
pkg_check_modules(CJSON REQUIRED IMPORTED_TARGET libcjson)
qv_add_fuzz(scan_list SOURCES scan_list_fuzz.cpp LIBS qvcustom qvsession PkgConfig::CJSON)
