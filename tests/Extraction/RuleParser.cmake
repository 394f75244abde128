# The rule tables, the rule-based parser, its configuration records and pinlet-probe's parse command.
pinlet_add_test(NAME tst_otpparsertables SOURCES tst_otpparsertables.cpp LIBRARIES pinlet_extraction)
pinlet_add_test(NAME tst_otpparser SOURCES tst_otpparser.cpp LogLines.h LIBRARIES pinlet_extraction)
pinlet_add_test(NAME tst_parserconfig SOURCES tst_parserconfig.cpp LIBRARIES pinlet_extraction)
if(TARGET pinlet-probe)
    pinlet_add_test(NAME tst_probeparse SOURCES tst_probeparse.cpp LIBRARIES Qt6::Core
                    ENVIRONMENT PINLET_PROBE=$<TARGET_FILE:pinlet-probe>)
    add_dependencies(tst_probeparse pinlet-probe)
endif()
