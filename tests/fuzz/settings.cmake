# Fuzz target of the station's configuration file.
qv_add_fuzz(stationini SOURCES stationini_fuzz.cpp LIBS qvsettings_model)
# Fuzz target of the settings window's pure rules and the verbatim writer
# (Qt-free, qvsettings_model).
qv_add_fuzz(settingsrules SOURCES settingsrules_fuzz.cpp LIBS qvsettings_model)
# The settings periphery: the MES checks over arbitrary "cloud_mes.ini" and
# [SyncToMES] texts, the Wi-Fi standard's normaliser and hint, the test
# print's sample choice.
qv_add_fuzz(mesconfig SOURCES mesconfig_fuzz.cpp LIBS qvsettings_periphery)
# The customisation windows: the record server's LP2P list reply and the
# prompt-voice folder matching over arbitrary file names.
find_package(PkgConfig REQUIRED)
pkg_check_modules(CJSON REQUIRED IMPORTED_TARGET libcjson)
qv_add_fuzz(lp2plist SOURCES lp2plist_fuzz.cpp LIBS qvsettings_custom PkgConfig::CJSON)
qv_add_fuzz(voicefolder SOURCES voicefolder_fuzz.cpp LIBS qvsettings_custom)
# The model configuration file's reads over arbitrary files, the 4G revision
# list's split and join and the LP2P check value.
qv_add_fuzz(modelconf SOURCES modelconf_fuzz.cpp LIBS qvmodelconf)
