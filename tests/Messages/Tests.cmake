# Message monitoring: the message record, the database reader, the monitor and the watch command.
pinlet_add_test(NAME tst_message
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_message.cpp
    LIBRARIES pinlet_messages)
pinlet_add_test(NAME tst_messagesdatabase
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_messagesdatabase.cpp ${CMAKE_CURRENT_LIST_DIR}/MonitorTestSupport.h
    LIBRARIES pinlet_messages SQLite::SQLite3)
pinlet_add_test(NAME tst_messagemanager
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_messagemanager.cpp ${CMAKE_CURRENT_LIST_DIR}/MonitorTestSupport.h
    LIBRARIES pinlet_messages)
