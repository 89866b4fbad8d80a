# Fuzz targets of the record tools: the ID-log merge and the sheet exporter.
qv_add_fuzz(recorddialogs_dedupe SOURCES recorddialogs_dedupe_fuzz.cpp LIBS qvproduction)
qv_add_fuzz(recorddialogs_export SOURCES recorddialogs_export_fuzz.cpp LIBS qvproduction)
