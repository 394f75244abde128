# pinlet-probe: runs the real parts of Pinlet from the command line, for development.
add_executable(pinlet-probe
    probe/main.cpp
    probe/Commands.h
    probe/ParseCommand.cpp probe/ParseCommand.h
    probe/WatchCommand.cpp
)
target_link_libraries(pinlet-probe PRIVATE pinlet_extraction pinlet_messages nlohmann_json::nlohmann_json pinlet_warnings)
