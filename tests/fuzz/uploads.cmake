# The result uploads' readers of outside text: the camera's production record
# (the earlier-station check and the re-upload's extraction), the MES reply
# judge, the record acknowledgement, the two description builders over any
# description and the UID's URL encoding. Seeds in corpus/<name>/.
qv_add_fuzz(uploads_devrecord SOURCES ${CMAKE_CURRENT_LIST_DIR}/uploads_devrecord_fuzz.cpp
            LIBS qvproduction)
qv_add_fuzz(uploads_replies SOURCES ${CMAKE_CURRENT_LIST_DIR}/uploads_replies_fuzz.cpp
            LIBS qvproduction)
qv_add_fuzz(uploads_builders SOURCES ${CMAKE_CURRENT_LIST_DIR}/uploads_builders_fuzz.cpp
            LIBS qvproduction)
qv_add_fuzz(uploads_urlencode SOURCES ${CMAKE_CURRENT_LIST_DIR}/uploads_urlencode_fuzz.cpp
            LIBS qvproduction)
