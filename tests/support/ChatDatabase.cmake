# The Messages database fixture, and the second process that writes into it while tests read.
add_executable(pinlet-test-chatdb-writer ChatDatabaseWriterMain.cpp)
target_link_libraries(pinlet-test-chatdb-writer PRIVATE SQLite::SQLite3 pinlet_warnings)

target_sources(pinlet_test_support PRIVATE
    ChatDatabaseFixture.cpp ChatDatabaseFixture.h
    ChatDatabaseWriter.cpp ChatDatabaseWriter.h)
target_link_libraries(pinlet_test_support PUBLIC SQLite::SQLite3)
target_compile_definitions(pinlet_test_support
    PRIVATE PINLET_CHATDB_WRITER_PATH="$<TARGET_FILE:pinlet-test-chatdb-writer>")
add_dependencies(pinlet_test_support pinlet-test-chatdb-writer)
