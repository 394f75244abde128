#include "ChildProcess.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pinlet::test {

namespace {

// NUL-terminated words that stay valid, and in place, until exec.
class Words {
public:
    explicit Words(const QStringList& words) {
        for (const QString& word : words)
            storage_.push_back(word.toStdString());
        for (std::string& word : storage_)
            pointers_.push_back(word.data());
        pointers_.push_back(nullptr);
    }
    char* const* data() { return pointers_.data(); }

private:
    std::vector<std::string> storage_;
    std::vector<char*> pointers_;
};

} // namespace

ChildProcess::~ChildProcess() {
    end();
}

bool ChildProcess::start(const QString& program, const QStringList& arguments,
                         const QProcessEnvironment& environment, const QString& outputPath, int keepOpen) {
    end();
    // Everything is made before the fork: the child of a threaded process may only make calls that
    // take no lock until it executes the program.
    Words argv(QStringList{program} + arguments);
    Words envp(environment.toStringList());
    const std::string output = outputPath.toStdString();
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ != 0)
        return pid_ > 0;
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The test died before the line above: nobody would end the program.
    if (::getppid() != parent)
        ::_exit(1);
    // Not through stdio: its buffers still hold the test's own output.
    const int input = ::open("/dev/null", O_RDONLY);
    const int written = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (input < 0 || written < 0)
        ::_exit(126);
    ::dup2(input, STDIN_FILENO);
    ::dup2(written, STDOUT_FILENO);
    ::dup2(written, STDERR_FILENO);
    // Our sockets (the X and D-Bus connections, the test's listening ports) stay ours.
    constexpr unsigned firstOther = STDERR_FILENO + 1;
    if (keepOpen >= int(firstOther)) {
        if (keepOpen > int(firstOther))
            ::close_range(firstOther, unsigned(keepOpen) - 1, 0);
        ::close_range(unsigned(keepOpen) + 1, UINT_MAX, 0);
    } else {
        ::close_range(firstOther, UINT_MAX, 0);
    }
    ::execve(argv.data()[0], argv.data(), envp.data());
    ::_exit(127);
}

bool ChildProcess::isRunning() {
    if (pid_ <= 0)
        return false;
    const pid_t reaped = ::waitpid(pid_, nullptr, WNOHANG);
    if (reaped == pid_ || (reaped < 0 && errno == ECHILD))
        pid_ = -1;
    return pid_ > 0;
}

void ChildProcess::end() {
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

} // namespace pinlet::test
