#pragma once

#include "ChatDatabaseFixture.h"

#include <QString>

#include <memory>

namespace pinlet::bench {

// A Messages database as a long-time user has it: 100,000 messages over two years, mostly
// iMessage, each with the attributed body the Messages app stores beside the text, and in the last
// 23 hours `recentSMS` incoming and outgoing SMS (a third with codes) among as many iMessages: 30
// for a typical user, 300 for a heavy one, 3,000 for a shared business number. The fixture's
// schema is the real one, so opening it costs what it costs on a user's machine.
class RealisticChatDatabase {
public:
    static constexpr int totalMessages = 100'000;

    // Builds the database at `path`, replacing whatever was there; check errorString().
    RealisticChatDatabase(const QString& path, int recentSMS);

    bool isValid() const { return errorString_.isEmpty(); }
    QString errorString() const { return errorString_; }
    // The writer's connection, kept open for as long as this object lives, as the Messages app
    // keeps its own.
    test::ChatDatabaseFixture& fixture() { return *fixture_; }

private:
    std::unique_ptr<test::ChatDatabaseFixture> fixture_;
    QString errorString_;
};

} // namespace pinlet::bench
