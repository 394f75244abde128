# The remote parser, its web client over libcurl and the parser factory.
target_sources(pinlet_extraction PRIVATE
    APIClient.cpp APIClient.h
    AIOTPParser.cpp AIOTPParser.h
    OTPParserFactory.cpp OTPParserFactory.h
)
target_link_libraries(pinlet_extraction PUBLIC CURL::libcurl nlohmann_json::nlohmann_json PRIVATE pinlet_buildconfig)
