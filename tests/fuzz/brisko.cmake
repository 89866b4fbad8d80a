# Brisko: the search answers (classification and both parsers) and the
# router channel's read, replace and print path. Seeds in corpus/brisko_*/.
qv_add_fuzz(brisko_reply SOURCES ${CMAKE_CURRENT_LIST_DIR}/brisko_reply_fuzz.cpp LIBS brisko_core)
qv_add_fuzz(brisko_channel SOURCES ${CMAKE_CURRENT_LIST_DIR}/brisko_channel_fuzz.cpp
            LIBS brisko_core)
# The card files: the screen test-list patcher, the card's Wi-Fi file writer
# over any earlier content, and the mount-table parser behind the card list.
qv_add_fuzz(brisko_screen SOURCES ${CMAKE_CURRENT_LIST_DIR}/brisko_screen_fuzz.cpp LIBS brisko_core)
qv_add_fuzz(brisko_cardfile SOURCES ${CMAKE_CURRENT_LIST_DIR}/brisko_cardfile_fuzz.cpp
            LIBS brisko_core)
qv_add_fuzz(volume_mountinfo SOURCES ${CMAKE_CURRENT_LIST_DIR}/volume_mountinfo_fuzz.cpp LIBS plcore)
