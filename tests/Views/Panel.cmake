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
