# Tests of the browser-extension bridge.
#
# A small WebSocket client of the tests' own, shared by the suites that talk to a real server.
add_library(pinlet_bridge_test_support STATIC
    ${CMAKE_CURRENT_LIST_DIR}/bridge/WebSocketTestClient.cpp ${CMAKE_CURRENT_LIST_DIR}/bridge/WebSocketTestClient.h
)
target_include_directories(pinlet_bridge_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR}/bridge)
target_link_libraries(pinlet_bridge_test_support PUBLIC Qt6::Network Qt6::Test PRIVATE pinlet_warnings)

pinlet_add_test(NAME tst_websocketframe SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_websocketframe.cpp
                LIBRARIES pinlet_bridge)
pinlet_add_test(NAME tst_websockethandshake SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_websockethandshake.cpp
                LIBRARIES pinlet_bridge)
pinlet_add_test(NAME tst_websocketserver SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_websocketserver.cpp
                LIBRARIES pinlet_bridge pinlet_bridge_test_support)
pinlet_add_test(NAME tst_browsermanager SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_browsermanager.cpp
                LIBRARIES pinlet_bridge pinlet_bridge_test_support RESOURCE_LOCK port9234)
# Headless Chromium with the test extension under extension/ as the peer.
pinlet_add_test(NAME tst_browser_chromium SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_browser_chromium.cpp
                LIBRARIES pinlet_bridge RESOURCE_LOCK port9234 TIMEOUT 240)
target_compile_definitions(tst_browser_chromium PRIVATE PINLET_TEST_EXTENSION_DIR="${CMAKE_CURRENT_LIST_DIR}/extension")

# libFuzzer targets over the frame decoder and the request-head parser. They need clang:
#
#   cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
#         -DPINLET_BUILD_FUZZERS=ON
#   cmake --build build-fuzz --target fuzz_websocketframe fuzz_handshake
#   mkdir -p /tmp/frames && build-fuzz/tests/Services/fuzz_websocketframe -max_total_time=300 \
#         /tmp/frames tests/Services/fuzz/corpus/websocketframe
#   mkdir -p /tmp/heads && build-fuzz/tests/Services/fuzz_handshake -max_total_time=300 \
#         /tmp/heads tests/Services/fuzz/corpus/handshake
#
# The first corpus directory collects what the run finds; the second holds the seeds. A crash
# leaves its input in a crash-* file, which the same command replays when given as argument.
if(PINLET_BUILD_FUZZERS AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(PINLET_FUZZ_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined)
    # llhttp again, instrumented so that the fuzzer sees its branches; it is not our code, so
    # our warnings do not apply.
    add_library(pinlet_fuzz_llhttp STATIC
        ${LLHTTP_SOURCE_DIR}/api.c ${LLHTTP_SOURCE_DIR}/http.c ${LLHTTP_SOURCE_DIR}/llhttp.c)
    target_include_directories(pinlet_fuzz_llhttp SYSTEM PUBLIC ${LLHTTP_INCLUDE_DIR})
    target_compile_options(pinlet_fuzz_llhttp PRIVATE ${PINLET_FUZZ_FLAGS})
    foreach(fuzzer fuzz_websocketframe fuzz_handshake)
        add_executable(${fuzzer} ${CMAKE_CURRENT_LIST_DIR}/fuzz/${fuzzer}.cpp
            ${CMAKE_CURRENT_LIST_DIR}/fuzz/InputPieces.h ${PINLET_BRIDGE_CODEC_SOURCES})
        target_include_directories(${fuzzer} PRIVATE ${PROJECT_SOURCE_DIR}/Pinlet)
        target_compile_options(${fuzzer} PRIVATE ${PINLET_FUZZ_FLAGS})
        target_link_options(${fuzzer} PRIVATE -fsanitize=fuzzer,address,undefined)
        target_link_libraries(${fuzzer} PRIVATE pinlet_fuzz_llhttp Qt6::Core pinlet_warnings)
    endforeach()
endif()
