# Camera answers to the discovery search: classification, both parsers and
# the cloud-ID rule. Seed corpus in corpus/discovery/.
qv_add_fuzz(discovery SOURCES ${CMAKE_CURRENT_LIST_DIR}/discovery_fuzz.cpp LIBS qvdevice)
