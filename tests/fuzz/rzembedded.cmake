# RzEmbedded fuzz targets; seed corpora in tests/fuzz/corpus/ws_reply and
# .../ws_frame. Both reach the websocket client's internal entry points.
qv_add_fuzz(ws_reply SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_ws_reply.cc LIBS rzembedded_internal)
qv_add_fuzz(ws_frame SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_ws_frame.cc LIBS rzembedded_internal)
