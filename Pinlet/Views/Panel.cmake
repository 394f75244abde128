# The menu-bar panel: its rows, header, status line and recent codes.
add_library(pinlet_panel STATIC
    ${CMAKE_CURRENT_LIST_DIR}/PanelStyle.cpp ${CMAKE_CURRENT_LIST_DIR}/PanelStyle.h
    ${CMAKE_CURRENT_LIST_DIR}/ElidedLabel.cpp ${CMAKE_CURRENT_LIST_DIR}/ElidedLabel.h
    ${CMAKE_CURRENT_LIST_DIR}/TrackingHover.cpp ${CMAKE_CURRENT_LIST_DIR}/TrackingHover.h
    ${CMAKE_CURRENT_LIST_DIR}/MenuItemButtonStyle.cpp ${CMAKE_CURRENT_LIST_DIR}/MenuItemButtonStyle.h
    ${CMAKE_CURRENT_LIST_DIR}/StatusView.cpp ${CMAKE_CURRENT_LIST_DIR}/StatusView.h
    ${CMAKE_CURRENT_LIST_DIR}/MenuHeader.cpp ${CMAKE_CURRENT_LIST_DIR}/MenuHeader.h
    ${CMAKE_CURRENT_LIST_DIR}/CodesView.cpp ${CMAKE_CURRENT_LIST_DIR}/CodesView.h
    ${CMAKE_CURRENT_LIST_DIR}/AppMenu.cpp ${CMAKE_CURRENT_LIST_DIR}/AppMenu.h
)
target_include_directories(pinlet_panel PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(pinlet_panel
    PUBLIC pinlet_tray pinlet_state pinlet_bridge pinlet_messages pinlet_platform Qt6::Widgets
    PRIVATE pinlet_warnings)
