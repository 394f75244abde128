/*
 * Looks up the first argument in the commands table and runs that row's function with the
 * remaining arguments, returning its status. With no command or an unknown one, it prints every
 * row's usage and exits with status 2.
 */
#include "Commands.h"

#include <cstdio>
#include <string_view>

namespace {

struct Command {
    std::string_view name;
    std::string_view usage;
    int (*run)(const pinlet::probe::Arguments& arguments);
};

// One row per subcommand.
constexpr Command commands[] = {
    {"parse", "parse [--remote BASE_URL] < messages.jsonl", pinlet::probe::parseCommand},
    {"watch", "watch (until interrupted; HOME selects the database)", pinlet::probe::watchCommand},
};

int usage() {
    std::fputs("usage: pinlet-probe <command> [arguments]\ncommands:\n", stderr);
    for (const auto& command : commands)
        std::fprintf(stderr, "  %.*s\n", static_cast<int>(command.usage.size()), command.usage.data());
    return 2;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 2)
        return usage();
    const std::string_view name = argv[1];
    for (const auto& command : commands) {
        if (command.name == name)
            return command.run(pinlet::probe::Arguments(argv + 2, argv + argc));
    }
    std::fprintf(stderr, "pinlet-probe: unknown command \"%s\"\n", argv[1]);
    return usage();
}
