# Brisko: the search answers (classification and both parsers) and the
# router channel's read, replace and print path. Seeds in corpus/brisko_*/.
qv_add_fuzz(brisko_reply SOURCES ${CMAKE_CURRENT_LIST_DIR}/brisko_reply_fuzz.cpp LIBS brisko_core)
qv_add_fuzz(brisko_channel SOURCES ${CMAKE_CURRENT_LIST_DIR}/brisko_channel_fuzz.cpp
            LIBS brisko_core)
