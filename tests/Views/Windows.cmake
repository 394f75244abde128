# The onboarding and settings windows, the log viewer and their building blocks.
pinlet_add_test(NAME tst_logsview
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_logsview.cpp
    LIBRARIES pinlet_windows)
