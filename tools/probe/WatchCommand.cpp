#include "Commands.h"

#include "Messages/MessageManager.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <sys/socket.h>
#include <unistd.h>

namespace pinlet::probe {

namespace {

int signalSockets[2] = {-1, -1};

void forwardSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalSockets[1], &byte, 1);
}

} // namespace

// Runs the real monitor on the database the application reads (home + "/Library/Messages/chat.db";
// point HOME elsewhere for another file) with the parser the application would choose, and writes
// {"guid": ..., "service": ..., "code": ...} on standard output for each pair as it is found,
// until SIGINT or SIGTERM. The monitor's log goes to standard error as the logging rules say:
// errors only, unless QT_LOGGING_RULES="pinlet.*.info=true" (or .debug) turns on its steps.
int watchCommand(const Arguments& arguments) {
    if (!arguments.empty()) {
        std::fprintf(stderr, "pinlet-probe watch: unexpected argument \"%s\"\n", arguments.front().c_str());
        return 2;
    }
    int argc = 1;
    char name[] = "pinlet-probe";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);

    // Signals become an event on the loop, so the monitor is destroyed in an orderly way.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalSockets) != 0) {
        std::perror("pinlet-probe watch: socketpair");
        return 1;
    }
    QSocketNotifier signalNotifier(signalSockets[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &application, &QCoreApplication::quit);
    std::signal(SIGINT, forwardSignal);
    std::signal(SIGTERM, forwardSignal);

    MessageManager manager;
    std::size_t written = 0;
    manager.subscribe(&application, [&written](const std::vector<MessagePair>& pairs) {
        for (; written < pairs.size(); ++written) {
            const auto& [message, parsed] = pairs[written];
            const nlohmann::ordered_json line{{"guid", message.guid},
                                              {"service", parsed.service
                                                              ? nlohmann::ordered_json(*parsed.service)
                                                              : nlohmann::ordered_json()},
                                              {"code", parsed.code}};
            std::cout << line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                      << std::endl;
        }
    });
    manager.startListening();
    const int status = application.exec();

    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    ::close(signalSockets[0]);
    ::close(signalSockets[1]);
    return status;
}

} // namespace pinlet::probe
