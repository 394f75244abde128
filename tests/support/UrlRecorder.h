#pragma once

#include <QByteArray>
#include <QList>
#include <QTemporaryDir>
#include <QUrl>

namespace pinlet::test {

// Stands in for the desktop's opener while it exists: an xdg-open of its own comes first on the
// search path (PATH), records every address it is given and the soft limit of open files it
// started with, and exits with the status asked for instead of starting a browser or file manager.
class UrlRecorder {
public:
    explicit UrlRecorder(int exitStatus = 0);
    ~UrlRecorder();
    UrlRecorder(const UrlRecorder&) = delete;
    UrlRecorder& operator=(const UrlRecorder&) = delete;

    // The addresses handed to the opener so far, in order; a path counts as a local file.
    QList<QUrl> urls() const;
    // The soft limit of open files (ulimit -n) each opener started with, in order.
    QList<qint64> openFileLimits() const;
    // Forgets what was recorded so far.
    void clear();
    // Waits until every opener started so far has ended and its parent has collected it (and
    // with that heard how it ended).
    bool waitForOpenersToEnd(int timeoutMilliseconds = 30'000) const;

private:
    QList<QByteArray> lines(const char* file) const;

    QTemporaryDir dir_;
    QByteArray oldPath_;
};

} // namespace pinlet::test
