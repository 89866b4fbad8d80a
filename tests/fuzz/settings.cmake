# Fuzz target of the settings window's pure rules and the verbatim writer
# (Qt-free, qvsettings_model).
qv_add_fuzz(settingsrules SOURCES settingsrules_fuzz.cpp LIBS qvsettings_model)
# The settings periphery: the MES checks over arbitrary "cloud_mes.ini" and
# [SyncToMES] texts, the Wi-Fi standard's normaliser and hint, the test
# print's sample choice.
qv_add_fuzz(mesconfig SOURCES mesconfig_fuzz.cpp LIBS qvsettings_periphery)
