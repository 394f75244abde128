# The application shell: the application type and its delegate over every library, and the
# executable, which is little more than main().
add_library(pinlet_app STATIC
    ${CMAKE_CURRENT_LIST_DIR}/PinletApp.cpp ${CMAKE_CURRENT_LIST_DIR}/PinletApp.h
    ${CMAKE_CURRENT_LIST_DIR}/AppDelegate.cpp ${CMAKE_CURRENT_LIST_DIR}/AppDelegate.h
)
target_include_directories(pinlet_app PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(pinlet_app
    PUBLIC pinlet_panel pinlet_windows pinlet_state pinlet_bridge pinlet_platform pinlet_tray
           pinlet_messages pinlet_extraction pinlet_foundation
    PRIVATE pinlet_buildconfig pinlet_warnings)

add_executable(pinlet ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(pinlet PRIVATE pinlet_app pinlet_warnings)
install(TARGETS pinlet RUNTIME DESTINATION bin)
