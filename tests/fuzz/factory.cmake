# The factory-server client's reply judge with the serial reader, the
# camera-MAC reply parsers, the label serial and check character, and the
# factory-server simulator's scenario loader. Seeds in corpus/<name>/.
qv_add_fuzz(factory_reply SOURCES ${CMAKE_CURRENT_LIST_DIR}/factory_reply_fuzz.cpp LIBS qvproduction)
qv_add_fuzz(factory_macreply SOURCES ${CMAKE_CURRENT_LIST_DIR}/factory_macreply_fuzz.cpp
            LIBS qvproduction)
qv_add_fuzz(factory_labelnum SOURCES ${CMAKE_CURRENT_LIST_DIR}/factory_labelnum_fuzz.cpp
            LIBS qvproduction)
qv_add_fuzz(factorysim_scenario SOURCES ${CMAKE_CURRENT_LIST_DIR}/factorysim_scenario_fuzz.cpp
            LIBS factorysim)
