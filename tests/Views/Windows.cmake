# The onboarding and settings windows, the log viewer and their building blocks.
pinlet_add_test(NAME tst_logsview
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_logsview.cpp ${CMAKE_CURRENT_SOURCE_DIR}/support/OutputCapture.h
    LIBRARIES pinlet_windows
    ENVIRONMENT DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent)
# Runs on a private session bus of its own, with our test notification server for the "granted"
# cases.
pinlet_add_test(NAME tst_onboarding
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_onboarding.cpp ${CMAKE_CURRENT_LIST_DIR}/WindowsTestSupport.h
    LIBRARIES pinlet_windows pinlet_test_dbus pinlet_buildconfig)
pinlet_add_test(NAME tst_settings_window
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_settings_window.cpp ${CMAKE_CURRENT_LIST_DIR}/WindowsTestSupport.h
    LIBRARIES pinlet_windows pinlet_test_dbus pinlet_bridge_test_support pinlet_buildconfig)
