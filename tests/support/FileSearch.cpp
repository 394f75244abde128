#include "FileSearch.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>

namespace pinlet::test {

namespace {

// Read, not mapped: other programs write and truncate files under /tmp while we look, and a
// mapping of a file that shrinks under us faults.
bool holds(const QString& path, const QByteArray& text) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    constexpr qint64 chunk = 1 << 20;
    QByteArray window;
    while (!file.atEnd()) {
        const QByteArray read = file.read(chunk);
        if (read.isEmpty())
            break;
        // Keep the end of the last chunk, so that a match across two chunks is found.
        window = window.right(text.size() - 1) + read;
        if (window.contains(text))
            return true;
    }
    return false;
}

} // namespace

QStringList filesHolding(const QByteArray& text, const QDateTime& since, const QStringList& skipped) {
    QStringList folders{QStringLiteral("/tmp")};
    for (const char* variable : {"XDG_RUNTIME_DIR", "HOME"})
        if (!qEnvironmentVariableIsEmpty(variable))
            folders << QDir(qEnvironmentVariable(variable)).canonicalPath();
    QStringList skippedFolders;
    for (const QString& folder : skipped)
        skippedFolders << QFileInfo(folder).canonicalFilePath();
    auto isSkipped = [&skippedFolders](const QString& path) {
        return std::any_of(skippedFolders.begin(), skippedFolders.end(), [&path](const QString& folder) {
            return path == folder || path.startsWith(folder + QLatin1Char('/'));
        });
    };
    QStringList found;
    for (const QString& folder : folders) {
        // Sockets and pipes are not read: a pipe would wait for a writer.
        QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            if (!isSkipped(path) && files.fileInfo().lastModified() >= since && holds(path, text))
                found << path;
        }
    }
    found.removeDuplicates();
    return found;
}

QByteArray randomCode() {
    return QByteArray::number(QRandomGenerator::global()->bounded(10'000'000, 100'000'000));
}

} // namespace pinlet::test
