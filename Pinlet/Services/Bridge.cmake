# The browser-extension bridge: a WebSocket server of our own (QTcpServer on its own thread,
# llhttp for the request head, RFC 6455 framing) and BrowserManager on top of it.
add_library(pinlet_bridge STATIC
    ${CMAKE_CURRENT_LIST_DIR}/BrowserManager.cpp ${CMAKE_CURRENT_LIST_DIR}/BrowserManager.h
    ${CMAKE_CURRENT_LIST_DIR}/HandshakeRequest.cpp ${CMAKE_CURRENT_LIST_DIR}/HandshakeRequest.h
    ${CMAKE_CURRENT_LIST_DIR}/WebSocketConnection.cpp ${CMAKE_CURRENT_LIST_DIR}/WebSocketConnection.h
    ${CMAKE_CURRENT_LIST_DIR}/WebSocketDelegate.h
    ${CMAKE_CURRENT_LIST_DIR}/WebSocketMessage.h
    ${CMAKE_CURRENT_LIST_DIR}/WebSocketServer.cpp ${CMAKE_CURRENT_LIST_DIR}/WebSocketServer.h
)
target_include_directories(pinlet_bridge PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(pinlet_bridge
    PUBLIC pinlet_messages pinlet_foundation Qt6::Core Qt6::Network nlohmann_json::nlohmann_json
    PRIVATE llhttp pinlet_warnings)
