# Fuzz targets of the live-stream client: the reply head with its
# description, and the packet loop over a memory byte source handing its
# payloads to the real decoders and audio player (qvmedia).
qv_add_fuzz(streamhead SOURCES streamhead_fuzz.cpp LIBS qvstream)
qv_add_fuzz(streampackets SOURCES streampackets_fuzz.cpp LIBS qvstream qvmedia)
