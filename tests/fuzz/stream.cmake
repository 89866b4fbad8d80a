# Fuzz targets of the live-stream client: the reply head with its
# description, and the packet loop over a memory byte source.
qv_add_fuzz(streamhead SOURCES streamhead_fuzz.cpp LIBS qvstream)
qv_add_fuzz(streampackets SOURCES streampackets_fuzz.cpp LIBS qvstream)
