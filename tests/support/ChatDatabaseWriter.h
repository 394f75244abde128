#pragma once

#include "ChatDatabaseFixture.h"

#include <QProcess>
#include <QString>

namespace pinlet::test {

// A second process holding the database open for writing while the code under test reads it, as
// the Messages app does: rows it adds are committed to the -wal file by another process.
class ChatDatabaseWriter {
public:
    // Starts the writer on the existing database at `path` and waits until it has opened it.
    explicit ChatDatabaseWriter(const QString& path);
    ~ChatDatabaseWriter();
    ChatDatabaseWriter(const ChatDatabaseWriter&) = delete;
    ChatDatabaseWriter& operator=(const ChatDatabaseWriter&) = delete;

    bool isValid() const { return errorString_.isEmpty(); }
    QString errorString() const { return errorString_; }

    // Returns once the other process has committed the row; the GUID used, empty on failure.
    QString addMessage(const ChatMessage& message);
    bool execute(const QString& sql);

private:
    bool runInWriter(const QString& sql);

    QProcess process_;
    QString errorString_;
};

} // namespace pinlet::test
