# Fuzz targets of the HTTP transport: any reply bytes through each family.
qv_add_fuzz(httpreply SOURCES httpreply_fuzz.cpp LIBS qvsession qvcommon)
