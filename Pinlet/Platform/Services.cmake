# The platform layer: notification centre, usage analytics, login item, URL opener and the
# application object.
add_library(pinlet_platform STATIC
    Application.cpp Application.h
    AnalyticsClient.cpp AnalyticsClient.h
    LoginItem.cpp LoginItem.h
    LoginItemToggle.cpp LoginItemToggle.h
    NotificationCenter.cpp NotificationCenter.h
    SystemSettings.cpp SystemSettings.h
)
target_include_directories(pinlet_platform PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/..)
target_link_libraries(pinlet_platform
    PUBLIC pinlet_foundation Qt6::Widgets Qt6::DBus
    PRIVATE pinlet_buildconfig CURL::libcurl pinlet_warnings)
