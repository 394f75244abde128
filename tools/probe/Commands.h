#pragma once

#include <string>
#include <vector>

namespace pinlet::probe {

// A subcommand gets the arguments after its name and answers the process's exit status.
using Arguments = std::vector<std::string>;

int parseCommand(const Arguments& arguments);
int watchCommand(const Arguments& arguments);

} // namespace pinlet::probe
