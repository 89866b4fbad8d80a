# Fuzz targets of the device test session: any camera reply to its factory
# and picture operations, through the session's replaceable request.
find_package(PkgConfig REQUIRED)
pkg_check_modules(CJSON REQUIRED IMPORTED_TARGET libcjson)
qv_add_fuzz(session_factory SOURCES session_factory_fuzz.cpp session_fuzz_init.cpp
            LIBS qvsession PkgConfig::CJSON)
qv_add_fuzz(session_picture SOURCES session_picture_fuzz.cpp session_fuzz_init.cpp
            LIBS qvsession PkgConfig::CJSON)
