# The customisation steps: any camera reply to the OEM document, the
# language list and the IR-cut filter, and any two version texts. Seeds in
# corpus/custom_oem/.
find_package(PkgConfig REQUIRED)
pkg_check_modules(CJSON REQUIRED IMPORTED_TARGET libcjson)
qv_add_fuzz(custom_oem SOURCES custom_oem_fuzz.cpp session_fuzz_init.cpp
            LIBS qvcustom qvsession PkgConfig::CJSON)
# The capability, battery, cellular, product and lens documents (seeds in
# corpus/custom_documents/).
qv_add_fuzz(custom_documents SOURCES custom_documents_fuzz.cpp session_fuzz_init.cpp
            LIBS qvcustom qvsession PkgConfig::CJSON)

# The 4G module report, its read through the session, the SIM operator and
# the short ID. Seeds in corpus/module_replies/.
qv_add_fuzz(module_replies SOURCES module_replies_fuzz.cpp session_fuzz_init.cpp
            LIBS qvcustom qvsession PkgConfig::CJSON)
