# A loopback HTTP/1.1 server that tests put in place of a web service.
target_sources(pinlet_test_support PRIVATE HttpTestServer.cpp HttpTestServer.h)
target_link_libraries(pinlet_test_support PUBLIC Qt6::Network)
