# The telnet client's exchanges (login and device ID, sn.conf read and
# write) fed from a byte stream, without a socket. Seed corpus in
# corpus/telnet/.
qv_add_fuzz(telnet SOURCES ${CMAKE_CURRENT_LIST_DIR}/telnet_fuzz.cpp LIBS qvdevice)
