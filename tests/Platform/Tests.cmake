# The platform layer: analytics, login item, application object and URL opener, notification
# centre (on a private D-Bus bus).
pinlet_add_test(NAME tst_analyticsclient
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_analyticsclient.cpp
    LIBRARIES pinlet_platform)
pinlet_add_test(NAME tst_loginitem
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_loginitem.cpp
    LIBRARIES pinlet_platform)
pinlet_add_test(NAME tst_application
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_application.cpp
    LIBRARIES pinlet_platform pinlet_test_desktop)
pinlet_add_test(NAME tst_notificationcenter
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_notificationcenter.cpp
    LIBRARIES pinlet_platform pinlet_test_dbus)
