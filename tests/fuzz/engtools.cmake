# Fuzz targets of the engineer tools' text functions (Qt-free, qvpcdev_text).
qv_add_fuzz(engtools_text SOURCES engtools_fuzz.cpp LIBS qvpcdev_text)
