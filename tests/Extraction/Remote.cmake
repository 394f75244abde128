# The remote parser, its web client and the parser factory, against a loopback stand-in for the
# extraction service. Proxies are switched off so that nothing leaves the machine.
set(PINLET_REMOTE_TEST_ENVIRONMENT "no_proxy=*" "NO_PROXY=*")
pinlet_add_test(NAME tst_apiclient SOURCES tst_apiclient.cpp LogLines.h
                LIBRARIES pinlet_extraction Qt6::Concurrent ENVIRONMENT ${PINLET_REMOTE_TEST_ENVIRONMENT})
pinlet_add_test(NAME tst_aiotpparser SOURCES tst_aiotpparser.cpp LogLines.h
                LIBRARIES pinlet_extraction ENVIRONMENT ${PINLET_REMOTE_TEST_ENVIRONMENT})
pinlet_add_test(NAME tst_otpparserfactory SOURCES tst_otpparserfactory.cpp LogLines.h LIBRARIES pinlet_extraction)
if(TARGET pinlet-probe)
    pinlet_add_test(NAME tst_proberemote SOURCES tst_proberemote.cpp LIBRARIES Qt6::Core
                    ENVIRONMENT ${PINLET_REMOTE_TEST_ENVIRONMENT} PINLET_PROBE=$<TARGET_FILE:pinlet-probe>)
    add_dependencies(tst_proberemote pinlet-probe)
endif()
