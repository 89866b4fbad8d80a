# RzUtils JSON paths, INI documents and merge patches; seed corpora in
# tests/fuzz/corpus/jsonpath, .../ini and .../mergepatch.
qv_add_fuzz(jsonpath SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_jsonpath.cc LIBS rzutils_internal)
qv_add_fuzz(ini SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_ini.cc LIBS rzutils_internal)
qv_add_fuzz(mergepatch SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_mergepatch.cc LIBS rzutils_internal)
