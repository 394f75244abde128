# The tray item with its floating panel, and the project's artwork looked up by name.
add_library(pinlet_tray STATIC
    ${CMAKE_CURRENT_LIST_DIR}/SymbolImages.cpp ${CMAKE_CURRENT_LIST_DIR}/SymbolImages.h
    ${CMAKE_CURRENT_LIST_DIR}/StatusPanel.cpp ${CMAKE_CURRENT_LIST_DIR}/StatusPanel.h
    ${CMAKE_CURRENT_LIST_DIR}/StatusItem.cpp ${CMAKE_CURRENT_LIST_DIR}/StatusItem.h
    ${CMAKE_CURRENT_LIST_DIR}/../Resources/pinlet_resources.qrc
)
target_include_directories(pinlet_tray PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(pinlet_tray PUBLIC Qt6::Widgets Qt6::Svg PRIVATE pinlet_warnings)
