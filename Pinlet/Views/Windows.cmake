# The onboarding window and the settings window with its tabs and the log viewer.
add_library(pinlet_windows STATIC
    ${CMAKE_CURRENT_LIST_DIR}/AboutSettingsView.cpp ${CMAKE_CURRENT_LIST_DIR}/AboutSettingsView.h
    ${CMAKE_CURRENT_LIST_DIR}/BrowserExtensionOnboardingTask.cpp ${CMAKE_CURRENT_LIST_DIR}/BrowserExtensionOnboardingTask.h
    ${CMAKE_CURRENT_LIST_DIR}/BundleInfo.cpp ${CMAKE_CURRENT_LIST_DIR}/BundleInfo.h
    ${CMAKE_CURRENT_LIST_DIR}/BusyIndicator.cpp ${CMAKE_CURRENT_LIST_DIR}/BusyIndicator.h
    ${CMAKE_CURRENT_LIST_DIR}/DiskAccessOnboardingTask.cpp ${CMAKE_CURRENT_LIST_DIR}/DiskAccessOnboardingTask.h
    ${CMAKE_CURRENT_LIST_DIR}/EmptyLogsView.cpp ${CMAKE_CURRENT_LIST_DIR}/EmptyLogsView.h
    ${CMAKE_CURRENT_LIST_DIR}/FormStyle.cpp ${CMAKE_CURRENT_LIST_DIR}/FormStyle.h
    ${CMAKE_CURRENT_LIST_DIR}/GeneralSettingsView.cpp ${CMAKE_CURRENT_LIST_DIR}/GeneralSettingsView.h
    ${CMAKE_CURRENT_LIST_DIR}/GroupedForm.cpp ${CMAKE_CURRENT_LIST_DIR}/GroupedForm.h
    ${CMAKE_CURRENT_LIST_DIR}/GroupedFormSection.cpp ${CMAKE_CURRENT_LIST_DIR}/GroupedFormSection.h
    ${CMAKE_CURRENT_LIST_DIR}/LinkButton.cpp ${CMAKE_CURRENT_LIST_DIR}/LinkButton.h
    ${CMAKE_CURRENT_LIST_DIR}/LoadingView.cpp ${CMAKE_CURRENT_LIST_DIR}/LoadingView.h
    ${CMAKE_CURRENT_LIST_DIR}/LogEntryModel.cpp ${CMAKE_CURRENT_LIST_DIR}/LogEntryModel.h
    ${CMAKE_CURRENT_LIST_DIR}/LogEntryRow.cpp ${CMAKE_CURRENT_LIST_DIR}/LogEntryRow.h
    ${CMAKE_CURRENT_LIST_DIR}/LogsView.cpp ${CMAKE_CURRENT_LIST_DIR}/LogsView.h
    ${CMAKE_CURRENT_LIST_DIR}/NotificationsOnboardingTask.cpp ${CMAKE_CURRENT_LIST_DIR}/NotificationsOnboardingTask.h
    ${CMAKE_CURRENT_LIST_DIR}/OnboardingItemLayout.cpp ${CMAKE_CURRENT_LIST_DIR}/OnboardingItemLayout.h
    ${CMAKE_CURRENT_LIST_DIR}/OnboardingItemStatusIcon.cpp ${CMAKE_CURRENT_LIST_DIR}/OnboardingItemStatusIcon.h
    ${CMAKE_CURRENT_LIST_DIR}/OnboardingPopoverContent.cpp ${CMAKE_CURRENT_LIST_DIR}/OnboardingPopoverContent.h
    ${CMAKE_CURRENT_LIST_DIR}/OnboardingTask.cpp ${CMAKE_CURRENT_LIST_DIR}/OnboardingTask.h
    ${CMAKE_CURRENT_LIST_DIR}/OnboardingTaskList.cpp ${CMAKE_CURRENT_LIST_DIR}/OnboardingTaskList.h
    ${CMAKE_CURRENT_LIST_DIR}/OnboardingView.cpp ${CMAKE_CURRENT_LIST_DIR}/OnboardingView.h
    ${CMAKE_CURRENT_LIST_DIR}/PermissionsView.cpp ${CMAKE_CURRENT_LIST_DIR}/PermissionsView.h
    ${CMAKE_CURRENT_LIST_DIR}/Popover.cpp ${CMAKE_CURRENT_LIST_DIR}/Popover.h
    ${CMAKE_CURRENT_LIST_DIR}/SettingsTab.cpp ${CMAKE_CURRENT_LIST_DIR}/SettingsTab.h
    ${CMAKE_CURRENT_LIST_DIR}/SettingsView.cpp ${CMAKE_CURRENT_LIST_DIR}/SettingsView.h
    ${CMAKE_CURRENT_LIST_DIR}/StatusIndicatorView.cpp ${CMAKE_CURRENT_LIST_DIR}/StatusIndicatorView.h
    ${CMAKE_CURRENT_LIST_DIR}/StatusSettingsView.cpp ${CMAKE_CURRENT_LIST_DIR}/StatusSettingsView.h
)
target_include_directories(pinlet_windows PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(pinlet_windows
    PUBLIC pinlet_state pinlet_bridge pinlet_platform pinlet_tray pinlet_foundation
           Qt6::Widgets Qt6::Concurrent Qt6::Svg
    PRIVATE pinlet_buildconfig pinlet_warnings)
