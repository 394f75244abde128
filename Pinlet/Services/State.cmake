# Permission and onboarding state, user notifications.
add_library(pinlet_state STATIC
    DiskAccessState.cpp DiskAccessState.h
    AppStateManager.cpp AppStateManager.h
    NotificationManager.cpp NotificationManager.h
)
target_include_directories(pinlet_state PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/..)
target_link_libraries(pinlet_state
    PUBLIC pinlet_messages pinlet_platform pinlet_foundation Qt6::Widgets
    PRIVATE pinlet_buildconfig pinlet_warnings)
