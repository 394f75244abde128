#pragma once

#include <optional>
#include <string>

namespace pinlet {

// The outcome of one successful parse: the service that sent the code, when one was found, and
// the code exactly as the strategy extracted it (UTF-8).
struct ParsedOTP {
    std::optional<std::string> service;
    std::string code;

    friend bool operator==(const ParsedOTP&, const ParsedOTP&) = default;
};

} // namespace pinlet
