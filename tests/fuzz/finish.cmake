# The finish's outside texts: device IDs, MACs and an operator's serial in
# the record server's form, and ownership rows in the platform's upload
# text. Seeds in corpus/finish_texts/.
find_package(PkgConfig REQUIRED)
pkg_check_modules(CJSON REQUIRED IMPORTED_TARGET libcjson)
qv_add_fuzz(finish_texts SOURCES ${CMAKE_CURRENT_LIST_DIR}/finish_texts_fuzz.cpp
            LIBS qvsession PkgConfig::CJSON)
