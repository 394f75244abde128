# Permission and onboarding state, user notifications (on a private D-Bus bus).
pinlet_add_test(NAME tst_notificationmanager
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_notificationmanager.cpp
    LIBRARIES pinlet_state pinlet_test_dbus)
pinlet_add_test(NAME tst_appstatemanager
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_appstatemanager.cpp
    LIBRARIES pinlet_state pinlet_test_dbus pinlet_test_desktop pinlet_buildconfig)
