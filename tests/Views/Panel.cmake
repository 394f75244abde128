# The tray item, the artwork and the menu-bar panel.
pinlet_add_test(NAME tst_symbolimages
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/../Platform/tst_symbolimages.cpp
    LIBRARIES pinlet_tray)
pinlet_add_test(NAME tst_statusitem
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/../Platform/tst_statusitem.cpp
    LIBRARIES pinlet_tray)
pinlet_add_test(NAME tst_menuitembuttonstyle
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_menuitembuttonstyle.cpp
    LIBRARIES pinlet_panel)
# Binds only free loopback ports: the endpoint is moved off 9234 with BrowserManager::setPort(0).
pinlet_add_test(NAME tst_appmenu
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_appmenu.cpp
    LIBRARIES pinlet_panel pinlet_test_dbus pinlet_bridge_test_support)
# Starts its own Xvfb display and trayer, so it needs no lock.
pinlet_add_test(NAME tst_statusitem_x11
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/../Platform/tst_statusitem_x11.cpp
    LIBRARIES pinlet_panel
    TIMEOUT 180)
