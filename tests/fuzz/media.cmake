# Fuzz targets of the media library: both parameter-set parsers, arbitrary
# payload sequences into the H.264 and H.265 decoders, and arbitrary G.711
# and AAC payloads into the audio player (null device).
qv_add_fuzz(media_sps SOURCES media_sps_fuzz.cpp LIBS qvmedia)
qv_add_fuzz(media_h264 SOURCES media_h264_fuzz.cpp LIBS qvmedia)
qv_add_fuzz(media_h265 SOURCES media_h265_fuzz.cpp LIBS qvmedia)
qv_add_fuzz(media_audio SOURCES media_audio_fuzz.cpp LIBS qvmedia)
