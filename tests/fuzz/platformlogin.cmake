# Fuzz targets of the platform login: the login replies (reply check, token,
# maker code and name), the token redaction's promise, and the remembered
# password's reader. Seeds in corpus/platformlogin_*/.
qv_add_fuzz(platformlogin_reply SOURCES platformlogin_reply_fuzz.cpp LIBS qvplatform)
qv_add_fuzz(platformlogin_password SOURCES platformlogin_password_fuzz.cpp LIBS qvplatform)
