# A private D-Bus session bus for tests and a notification service of our own to run on it.
add_executable(pinlet-test-notification-server pinlet-test-notification-server.cpp)
target_link_libraries(pinlet-test-notification-server PRIVATE Qt6::DBus pinlet_warnings)

add_library(pinlet_test_dbus STATIC
    PrivateSessionBus.cpp PrivateSessionBus.h
    PrivateBusTestMain.h
    TestNotificationServer.cpp TestNotificationServer.h
)
target_include_directories(pinlet_test_dbus PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(pinlet_test_dbus PUBLIC Qt6::Core Qt6::DBus PRIVATE pinlet_warnings)
target_compile_definitions(pinlet_test_dbus
    PRIVATE PINLET_TEST_NOTIFICATION_SERVER="$<TARGET_FILE:pinlet-test-notification-server>")
add_dependencies(pinlet_test_dbus pinlet-test-notification-server)

# A stand-in for the desktop's URL handlers.
add_library(pinlet_test_desktop STATIC UrlRecorder.cpp UrlRecorder.h)
target_include_directories(pinlet_test_desktop PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(pinlet_test_desktop PUBLIC Qt6::Gui PRIVATE pinlet_warnings)
