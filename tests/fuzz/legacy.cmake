# The main window's single-camera flow: its session in main-window mode with
# any camera reply to the valid-area read, write and read-back and to the
# device information request. Seeds in corpus/legacy_frame/.
find_package(PkgConfig REQUIRED)
pkg_check_modules(CJSON REQUIRED IMPORTED_TARGET libcjson)
qv_add_fuzz(legacy_frame SOURCES legacy_frame_fuzz.cpp LIBS qvsession PkgConfig::CJSON)
# The same flow's records and factory checks: the station signal, MAC and
# hotspot SSID readers, the factory server's reply judgement, the capability
# bits, type rules and extended ID, the handshake's upper-case copy.
qv_add_fuzz(legacy_records SOURCES legacy_records_fuzz.cpp LIBS qvsession PkgConfig::CJSON)

# The main window's customisation and module checks: any camera reply to the
# OEM document, the language list, the 4G report and the hotspot list, by
# the flow's session in main-window mode, and any shell output to its picture
# test through the loopback shell. Seeds in corpus/legacy_modules/.
qv_add_fuzz(legacy_modules SOURCES legacy_modules_fuzz.cpp LIBS qvcustom qvsession telnetsim
            PkgConfig::CJSON)
