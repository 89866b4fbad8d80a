# Fuzz targets of the platform layer and the station's common code.
qv_add_fuzz(base64decode SOURCES base64decode_fuzz.cpp LIBS qvcommon)
qv_add_fuzz(secretsfile SOURCES secretsfile_fuzz.cpp LIBS plcore)
qv_add_fuzz(unprotectdata SOURCES unprotectdata_fuzz.cpp LIBS plcore)
qv_add_fuzz(inifile SOURCES inifile_fuzz.cpp LIBS plcore)
qv_add_fuzz(codepage SOURCES codepage_fuzz.cpp LIBS plcore)
