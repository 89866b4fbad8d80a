# Fuzz targets of the installer-tool platform client: the record-file parser
# and every reader of a platform reply (reply convention, dealer list, login
# reply check, token redaction).
qv_add_fuzz(platform_records SOURCES platform_records_fuzz.cpp LIBS qvplatform)
qv_add_fuzz(platform_reply SOURCES platform_reply_fuzz.cpp LIBS qvplatform)
