# RzUtils fuzz targets; seed corpora in tests/fuzz/corpus/json and .../base64.
qv_add_fuzz(json SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_json.cc LIBS rzutils_internal)
qv_add_fuzz(base64 SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_base64.cc LIBS rzutils_internal)
