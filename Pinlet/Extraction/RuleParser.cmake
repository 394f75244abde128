# The rule tables, their configuration records and the rule-based parser.
target_sources(pinlet_extraction PRIVATE
    Regex.cpp Regex.h
    OTPParserContants.cpp OTPParserContants.h
    OTPParserConfiguration.cpp OTPParserConfiguration.h
    OTPParser.cpp OTPParser.h
)
target_link_libraries(pinlet_extraction PUBLIC nlohmann_json::nlohmann_json)
