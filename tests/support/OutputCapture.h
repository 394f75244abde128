#pragma once

#include <QByteArray>
#include <QList>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace pinlet::test {

// Captures what the process writes to one of its standard streams (STDOUT_FILENO or
// STDERR_FILENO) from construction until take(). Qt Test reports on standard output too, so a
// test looks for whole lines in what was captured rather than comparing all of it.
class OutputCapture {
public:
    explicit OutputCapture(int descriptor) : descriptor_(descriptor) {
        flush();
        if (::pipe(pipe_) != 0)
            return;
        ::fcntl(pipe_[0], F_SETFL, O_NONBLOCK);
        saved_ = ::dup(descriptor_);
        ::dup2(pipe_[1], descriptor_);
    }
    ~OutputCapture() {
        restore();
        if (pipe_[0] >= 0)
            ::close(pipe_[0]);
    }
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    // Stops capturing and returns what was written. Reads what the pipe holds, so keep captured
    // output below the pipe's capacity (64 KiB on Linux).
    QByteArray take() {
        restore();
        QByteArray out;
        char buffer[4096];
        ssize_t n;
        while (pipe_[0] >= 0 && (n = ::read(pipe_[0], buffer, sizeof buffer)) > 0)
            out.append(buffer, n);
        return out;
    }

    QList<QByteArray> takeLines() { return take().split('\n'); }

private:
    void flush() const { std::fflush(descriptor_ == STDERR_FILENO ? stderr : stdout); }
    void restore() {
        if (saved_ < 0)
            return;
        flush();
        ::dup2(saved_, descriptor_);
        ::close(saved_);
        ::close(pipe_[1]);
        saved_ = -1;
    }

    int descriptor_;
    int pipe_[2]{-1, -1};
    int saved_ = -1;
};

} // namespace pinlet::test
