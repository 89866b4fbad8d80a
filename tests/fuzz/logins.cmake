# Fuzz targets of the identity logins: the token and allocation reply readers,
# the MES's employee-check judge and the employee-login judge and URL
# mask. Seeds in corpus/logins_replies/.
qv_add_fuzz(logins_replies SOURCES logins_replies_fuzz.cpp LIBS qvplatform qvproduction)
