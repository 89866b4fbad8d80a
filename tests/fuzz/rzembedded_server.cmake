# Fuzz targets of the embedded HTTP server: its session routine on one end
# of a socket pair, and its probe on peeked bytes. Seed corpora in
# tests/fuzz/corpus/http_session and .../http_probe (requests made by curl
# and the robustness cases of the tests).
qv_add_fuzz(http_session SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_http_session.cc
            LIBS rzembedded_internal)
qv_add_fuzz(http_probe SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_http_probe.cc
            LIBS rzembedded_internal)
