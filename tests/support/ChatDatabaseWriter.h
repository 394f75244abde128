#pragma once

#include "ChatDatabaseFixture.h"

#include <QProcess>
#include <QString>

namespace pinlet::test {

// A second process writing into the database while the code under test reads it. By default it
// holds the database open, as the Messages app does: rows it adds are committed to the -wal file by
// another process. A writer that holds no connection between writes opens the database for each
// one and closes it afterwards, which takes the database's lock once more, to checkpoint.
class ChatDatabaseWriter {
public:
    enum class Connection { keptOpen, openedForEachWrite };

    // Starts the writer on the existing database at `path` and waits until it has opened it.
    explicit ChatDatabaseWriter(const QString& path, Connection connection = Connection::keptOpen);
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
