# Fuzz targets of the station's configuration file.
qv_add_fuzz(stationini SOURCES stationini_fuzz.cpp LIBS qvsettings_model)
