# The session's readers of camera texts: both device-information replies,
# the gateway choice, the device-ID rule and its overlay lines, and the
# camera's quoted time. Seed corpus in corpus/sessioninfo/.
qv_add_fuzz(sessioninfo SOURCES ${CMAKE_CURRENT_LIST_DIR}/sessioninfo_fuzz.cpp
            LIBS qvsession qvcommon)
