# The operator prompts: scanned texts (serial numbers, addresses) and the
# camera replies the light and battery dialogs read. Seeds in
# corpus/prompts_scan/ and corpus/prompts_replies/.
if(TARGET qvprompts_core)
  qv_add_fuzz(prompts_scan SOURCES ${CMAKE_CURRENT_LIST_DIR}/prompts_scan_fuzz.cpp
              LIBS qvprompts_core)
  qv_add_fuzz(prompts_replies SOURCES ${CMAKE_CURRENT_LIST_DIR}/prompts_replies_fuzz.cpp
              LIBS qvprompts_core)
endif()
