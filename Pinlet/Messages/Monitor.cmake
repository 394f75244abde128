# The Messages database reader and the message monitor.
target_sources(pinlet_messages PRIVATE
    MessageManager.cpp MessageManager.h
    MessageManagerError.h
    MessagesDatabase.cpp MessagesDatabase.h
)
target_link_libraries(pinlet_messages PUBLIC Qt6::Core Qt6::Gui Qt6::Concurrent SQLite::SQLite3)
