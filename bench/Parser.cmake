# The rule-based parser over a corpus of varied messages, and on very long texts.
add_executable(bench_parser bench_parser.cpp)
target_link_libraries(bench_parser PRIVATE pinlet_extraction benchmark::benchmark pinlet_warnings)
target_compile_definitions(bench_parser PRIVATE PINLET_PARSER_CORPUS="${CMAKE_CURRENT_SOURCE_DIR}/parser_corpus.txt")
