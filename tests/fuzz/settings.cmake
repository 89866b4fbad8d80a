# Fuzz target of the settings window's pure rules and the verbatim writer
# (Qt-free, qvsettings_model).
qv_add_fuzz(settingsrules SOURCES settingsrules_fuzz.cpp LIBS qvsettings_model)
