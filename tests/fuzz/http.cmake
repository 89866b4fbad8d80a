# Fuzz targets of the HTTP transport: any reply bytes through each family.
qv_add_fuzz(httpreply SOURCES httpreply_fuzz.cpp LIBS qvsession qvcommon)
# The camera simulator's request parser and scenario loader.
qv_add_fuzz(camsiminput SOURCES camsiminput_fuzz.cpp LIBS camsim)
