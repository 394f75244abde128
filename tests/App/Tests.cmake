# The whole application, as a user runs it: the real executable on an X server of the test's own
# (Xvfb) with a tray host (trayer), a private D-Bus bus with our notification server, a Messages
# database written by another process, xdotool for clicks and xclip for the clipboard.
pinlet_add_test(NAME tst_endtoend
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_endtoend.cpp
    LIBRARIES pinlet_test_dbus pinlet_bridge_test_support pinlet_buildconfig Qt6::Widgets
    RESOURCE_LOCK port9234
    TIMEOUT 600)
target_compile_definitions(tst_endtoend PRIVATE PINLET_EXECUTABLE="$<TARGET_FILE:pinlet>")
add_dependencies(tst_endtoend pinlet)

# The delegate in-process: what launching does with and without the permissions.
pinlet_add_test(NAME tst_appdelegate
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_appdelegate.cpp
    LIBRARIES pinlet_app pinlet_test_dbus
    RESOURCE_LOCK port9234)

# The application object: the activation policy and focus as its windows come and go.
pinlet_add_test(NAME tst_pinletapp
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_pinletapp.cpp
    LIBRARIES pinlet_app pinlet_test_dbus)
