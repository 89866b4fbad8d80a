# Fuzz target of the camera's network, radio and time requests: any camera
# reply to every reader, through the session's replaceable request, and any
# SSID bytes to the hotspot profile text.
find_package(PkgConfig REQUIRED)
pkg_check_modules(CJSON REQUIRED IMPORTED_TARGET libcjson)
qv_add_fuzz(items_requests SOURCES items_requests_fuzz.cpp session_fuzz_init.cpp
            LIBS qvsession PkgConfig::CJSON)
# Any bytes as iw's output to the PC's Wi-Fi readers.
qv_add_fuzz(iw_readers SOURCES iw_readers_fuzz.cpp LIBS qvpcdev_text)
