# One idle monitor tick beside the bare query, on a database of 100,000 messages.
if(TARGET pinlet_test_support)
    add_executable(bench_monitor bench_monitor.cpp)
    target_link_libraries(bench_monitor PRIVATE pinlet_messages pinlet_test_support SQLite::SQLite3
                                                benchmark::benchmark pinlet_warnings)
endif()
