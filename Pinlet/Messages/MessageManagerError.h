#pragma once

#include <exception>
#include <string>
#include <utility>

namespace pinlet {

// Why the monitor could not read its messages. `permission` covers every failure to open or
// read the database (a missing file, a file that is not a Messages database, an error while
// reading), not only a missing access right; `generic` covers anything else. The message is
// also the description shown in log lines.
class MessageManagerError : public std::exception {
public:
    enum class Kind { generic, permission };

    static MessageManagerError generic(std::string message) { return {Kind::generic, std::move(message)}; }
    static MessageManagerError permission(std::string message) {
        return {Kind::permission, std::move(message)};
    }

    Kind kind() const { return kind_; }
    const std::string& message() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    MessageManagerError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

    Kind kind_;
    std::string message_;
};

} // namespace pinlet
