# The application executable: entry, application type and delegate over every library.
add_executable(pinlet
    ${CMAKE_CURRENT_LIST_DIR}/main.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PinletApp.cpp ${CMAKE_CURRENT_LIST_DIR}/PinletApp.h
    ${CMAKE_CURRENT_LIST_DIR}/AppDelegate.cpp ${CMAKE_CURRENT_LIST_DIR}/AppDelegate.h
)
target_include_directories(pinlet PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(pinlet PRIVATE pinlet_panel pinlet_windows pinlet_state pinlet_bridge pinlet_platform
                                     pinlet_tray pinlet_messages pinlet_extraction pinlet_foundation
                                     pinlet_buildconfig pinlet_warnings)
install(TARGETS pinlet RUNTIME DESTINATION bin)
