# Fuzz targets of the production records.
qv_add_fuzz(collectlog SOURCES collectlog_fuzz.cpp LIBS qvproduction)
