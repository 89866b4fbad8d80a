# Fuzz targets of the main window's rules: the version split of the title
# and the main window's settings readers over any station file.
qv_add_fuzz(window SOURCES window_fuzz.cpp LIBS qvwindow_rules)
