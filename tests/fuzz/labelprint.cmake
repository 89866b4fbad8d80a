# The wireless-MAC allocation and ack readers, and the label data-text
# builders fed arbitrary session texts. Seeds in corpus/<name>/.
qv_add_fuzz(labelprint_reply SOURCES ${CMAKE_CURRENT_LIST_DIR}/labelprint_reply_fuzz.cpp
            LIBS qvproduction)
qv_add_fuzz(labelprint_data SOURCES ${CMAKE_CURRENT_LIST_DIR}/labelprint_data_fuzz.cpp
            LIBS qvproduction)
