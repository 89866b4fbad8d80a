# The identity burn after aging: the reply readers (UID allocation, stock
# process, aging, Tuya, the recheck's UID comparer) and the UID key module's
# token recovery against a fixed test key (the module's source built in, so
# wolfSSL is linked only here and in the module). Seeds in corpus/<name>/.
qv_add_fuzz(burn_replies SOURCES ${CMAKE_CURRENT_LIST_DIR}/burn_replies_fuzz.cpp LIBS qvproduction)
if(QV_FUZZ)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(QV_FUZZ_WOLFSSL IMPORTED_TARGET wolfssl)
  if(QV_FUZZ_WOLFSSL_FOUND)
    qv_add_fuzz(burn_token
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/burn_token_fuzz.cpp
                        ${CMAKE_SOURCE_DIR}/app/production/uidkey/uidkey.cpp
                LIBS qvcommon PkgConfig::QV_FUZZ_WOLFSSL)
  endif()
endif()
