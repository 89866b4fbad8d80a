# RzUtils fuzz targets of the XML parser, HTTP heads, URLs, text encodings
# and H.264 start codes; seed corpora in corpus/<name>/.
foreach(name xml http_head url textenc h264)
  qv_add_fuzz(${name} SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_${name}.cc LIBS rzutils_internal)
endforeach()
