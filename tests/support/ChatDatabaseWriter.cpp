/*
 * Runs the writer program as a child process over a line protocol. The constructor starts it and
 * waits for its "ready" line. Each script goes to its standard input followed by a NUL byte, and
 * one answer line, "ok" or "error <message>", is read before the next script. Any failure lands in
 * errorString_.
 */
#include "ChatDatabaseWriter.h"

namespace pinlet::test {

ChatDatabaseWriter::ChatDatabaseWriter(const QString& path, Connection connection) {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments{path};
    if (connection == Connection::openedForEachWrite)
        arguments.prepend(QStringLiteral("--close-after-each"));
    process_.start(QStringLiteral(PINLET_CHATDB_WRITER_PATH), arguments);
    if (!process_.waitForStarted(30'000)) {
        errorString_ = process_.errorString();
        return;
    }
    // Reads until a whole line has arrived. If the writer exits or stays silent for 30 s, the line
    // below is empty or an error, and the check fails.
    while (!process_.canReadLine() && process_.waitForReadyRead(30'000)) {
    }
    const auto line = process_.readLine().trimmed();
    if (line != "ready")
        errorString_ = QStringLiteral("the writer did not open the database: ") + QString::fromUtf8(line);
}

ChatDatabaseWriter::~ChatDatabaseWriter() {
    if (process_.state() == QProcess::NotRunning)
        return;
    // Closing its input ends the writer's read loop, so it closes the database and exits by
    // itself; it is killed only after 30 s.
    process_.closeWriteChannel();
    if (!process_.waitForFinished(30'000)) {
        process_.kill();
        process_.waitForFinished(30'000);
    }
}

bool ChatDatabaseWriter::runInWriter(const QString& sql) {
    if (process_.state() != QProcess::Running) {
        errorString_ = QStringLiteral("the writer is not running");
        return false;
    }
    // Scripts may hold newlines; a NUL byte ends each one.
    process_.write(sql.toUtf8() + '\0');
    while (!process_.canReadLine() && process_.waitForReadyRead(30'000)) {
    }
    const auto line = process_.readLine().trimmed();
    if (line == "ok")
        return true;
    errorString_ = QString::fromUtf8(line.isEmpty() ? QByteArray("no answer from the writer") : line);
    return false;
}

QString ChatDatabaseWriter::addMessage(const ChatMessage& message) {
    // A copy, because insertStatements fills in the GUID that is returned. BEGIN/COMMIT makes the
    // message and handle rows commit together; on error the writer rolls back.
    auto row = message;
    const auto sql = ChatDatabaseFixture::insertStatements(row);
    return runInWriter(QStringLiteral("BEGIN;\n") + sql + QStringLiteral("COMMIT;")) ? row.guid : QString();
}

bool ChatDatabaseWriter::execute(const QString& sql) {
    return runInWriter(sql);
}

} // namespace pinlet::test
