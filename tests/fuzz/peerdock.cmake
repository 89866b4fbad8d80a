# Peerdock fuzz targets (included by tests/fuzz/CMakeLists.txt).
qv_add_fuzz(pd_llist SOURCES ${CMAKE_CURRENT_LIST_DIR}/pd_llist_fuzz.cpp LIBS peerdock_internal)
qv_add_fuzz(pd_udx_intake
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/pd_udx_intake_fuzz.cpp
    LIBS peerdock_internal)
# Built once the library carries its copy of the XML parser.
get_property(pd_xml_parser GLOBAL PROPERTY PEERDOCK_XML_PARSER)
if(pd_xml_parser)
  qv_add_fuzz(pd_xmltokeylist
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/pd_xmltokeylist_fuzz.cpp
      LIBS peerdock_internal)
endif()
qv_add_fuzz(pd_soup SOURCES ${CMAKE_CURRENT_LIST_DIR}/pd_soup_fuzz.cpp LIBS peerdock_internal)
qv_add_fuzz(pd_ltcp SOURCES ${CMAKE_CURRENT_LIST_DIR}/pd_ltcp_fuzz.cpp LIBS peerdock_internal)
qv_add_fuzz(pd_stun SOURCES ${CMAKE_CURRENT_LIST_DIR}/pd_stun_fuzz.cpp LIBS peerdock_internal)
qv_add_fuzz(pd_svrlist SOURCES ${CMAKE_CURRENT_LIST_DIR}/pd_svrlist_fuzz.cpp LIBS peerdock_internal)
if(pd_xml_parser)
  qv_add_fuzz(pd_cloud_reply
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/pd_cloud_reply_fuzz.cpp
      LIBS peerdock_internal)
endif()

# ---- Media ---------------------------------------------------------------
# pd_soup (above) reaches the live start, talk and alarm pulls; this one
# reads a device's stream as the peer client does.
qv_add_fuzz(pd_peer_stream
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/pd_peer_stream_fuzz.cpp
    LIBS pdclient_core)
# ---- end of media --------------------------------------------------------

# ---- Virtual connections -------------------------------------------------
# Data of a record-server vcon and a remote-setup vcon: classification,
# search parse and reply, description, replay commands.
if(pd_xml_parser)
  qv_add_fuzz(pd_vcon
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/pd_vcon_fuzz.cpp
      LIBS peerdock_internal pdclient_core)
endif()
# ---- end of virtual connections ------------------------------------------

# Traversal: LAN discovery requests into the request-to-reply function.
if(pd_xml_parser)
  qv_add_fuzz(pd_discover SOURCES ${CMAKE_CURRENT_LIST_DIR}/pd_discover_fuzz.cpp LIBS peerdock_internal)
endif()
