# Tests of the browser-extension bridge.
#
# A small WebSocket client of the tests' own, shared by the suites that talk to a real server.
add_library(pinlet_bridge_test_support STATIC
    ${CMAKE_CURRENT_LIST_DIR}/bridge/WebSocketTestClient.cpp ${CMAKE_CURRENT_LIST_DIR}/bridge/WebSocketTestClient.h
)
target_include_directories(pinlet_bridge_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR}/bridge)
target_link_libraries(pinlet_bridge_test_support PUBLIC Qt6::Network Qt6::Test PRIVATE pinlet_warnings)

pinlet_add_test(NAME tst_websocketframe SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_websocketframe.cpp
                LIBRARIES pinlet_bridge)
pinlet_add_test(NAME tst_websockethandshake SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_websockethandshake.cpp
                LIBRARIES pinlet_bridge)
pinlet_add_test(NAME tst_websocketserver SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_websocketserver.cpp
                LIBRARIES pinlet_bridge pinlet_bridge_test_support)
pinlet_add_test(NAME tst_browsermanager SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_browsermanager.cpp
                LIBRARIES pinlet_bridge pinlet_bridge_test_support RESOURCE_LOCK port9234)
