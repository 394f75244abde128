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
if(TARGET pinlet-probe)
    pinlet_add_test(NAME tst_probewatch
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_probewatch.cpp
        LIBRARIES Qt6::Core)
    target_compile_definitions(tst_probewatch PRIVATE PINLET_PROBE_PATH="$<TARGET_FILE:pinlet-probe>")
    add_dependencies(tst_probewatch pinlet-probe)
endif()
