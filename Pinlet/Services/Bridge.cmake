# The browser-extension bridge: a WebSocket server of our own (QTcpServer on its own thread,
# llhttp for the request head, RFC 6455 framing) and BrowserManager on top of it.

# The wire formats alone (request head, handshake answer, frames): no sockets, so the fuzz
# targets under tests/Services/fuzz can build them with sanitizers.
set(PINLET_BRIDGE_CODEC_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/HandshakeParser.cpp ${CMAKE_CURRENT_LIST_DIR}/HandshakeParser.h
    ${CMAKE_CURRENT_LIST_DIR}/HandshakeRequest.cpp ${CMAKE_CURRENT_LIST_DIR}/HandshakeRequest.h
    ${CMAKE_CURRENT_LIST_DIR}/HandshakeResponse.cpp ${CMAKE_CURRENT_LIST_DIR}/HandshakeResponse.h
    ${CMAKE_CURRENT_LIST_DIR}/WebSocketFrame.cpp ${CMAKE_CURRENT_LIST_DIR}/WebSocketFrame.h
    ${CMAKE_CURRENT_LIST_DIR}/WebSocketFrameDecoder.cpp ${CMAKE_CURRENT_LIST_DIR}/WebSocketFrameDecoder.h
    CACHE INTERNAL "Sources of the bridge's wire formats")

add_library(pinlet_bridge STATIC
    ${PINLET_BRIDGE_CODEC_SOURCES}
    ${CMAKE_CURRENT_LIST_DIR}/BrowserManager.cpp ${CMAKE_CURRENT_LIST_DIR}/BrowserManager.h
    ${CMAKE_CURRENT_LIST_DIR}/WebSocketConnection.cpp ${CMAKE_CURRENT_LIST_DIR}/WebSocketConnection.h
    ${CMAKE_CURRENT_LIST_DIR}/WebSocketDelegate.h
    ${CMAKE_CURRENT_LIST_DIR}/WebSocketMessage.h
    ${CMAKE_CURRENT_LIST_DIR}/WebSocketServer.cpp ${CMAKE_CURRENT_LIST_DIR}/WebSocketServer.h
    ${CMAKE_CURRENT_LIST_DIR}/WebSocketServerCore.cpp ${CMAKE_CURRENT_LIST_DIR}/WebSocketServerCore.h
    ${CMAKE_CURRENT_LIST_DIR}/WebSocketSession.cpp ${CMAKE_CURRENT_LIST_DIR}/WebSocketSession.h
)
target_include_directories(pinlet_bridge PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(pinlet_bridge
    PUBLIC pinlet_messages pinlet_foundation Qt6::Core Qt6::Network nlohmann_json::nlohmann_json
    PRIVATE llhttp pinlet_warnings)
