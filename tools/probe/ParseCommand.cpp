/*
 * Runs the parse subcommand: answer turns each input line into one JSON reply through resultLine
 * or errorLine, and runParse writes those replies in input order. parseCommand picks the parser.
 * With exactly "--remote" and a URL it uses AIOTPParser over an APIClient; with no arguments it
 * uses OTPParser. Any other arguments give exit status 2.
 */
#include "ParseCommand.h"

#include "Commands.h"

#include "Extraction/AIOTPParser.h"
#include "Extraction/OTPParser.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

namespace pinlet::probe {

namespace {

using Json = nlohmann::ordered_json;

Json errorLine(const Json& id, std::string_view error) {
    return Json{{"id", id}, {"error", error}};
}

// The "service" key stays present in every result and is null when the parser found no service.
Json resultLine(const Json& id, const std::optional<ParsedOTP>& parsed) {
    if (!parsed)
        return Json{{"id", id}, {"result", nullptr}};
    return Json{
        {"id", id},
        {"result",
         {{"service", parsed->service ? Json(*parsed->service) : Json(nullptr)}, {"code", parsed->code}}}};
}

Json answer(OTPParserProtocol& parser, const std::string& line) {
    Json request;
    try {
        request = Json::parse(line);
    } catch (const Json::parse_error& error) {
        return errorLine(nullptr, error.what());
    }
    if (!request.is_object())
        return errorLine(nullptr, "expected a JSON object with \"id\" and \"text\"");
    // A missing id is answered as null, so every reply carries an "id" key; an id of any JSON type
    // is echoed back unchanged.
    const Json id = request.value("id", Json(nullptr));
    const auto text = request.find("text");
    if (text == request.end() || !text->is_string())
        return errorLine(id, "\"text\" must be a string");
    // An exception from the parser becomes an error line that keeps the request's id, so one bad
    // message does not end the run.
    try {
        return resultLine(id, parser.parseMessage(text->get_ref<const std::string&>()));
    } catch (const std::exception& error) {
        return errorLine(id, error.what());
    }
}

} // namespace

int runParse(OTPParserProtocol& parser, std::istream& in, std::ostream& out) {
    std::string line;
    // Dumping with the replace handler substitutes invalid UTF-8 instead of throwing, so text the
    // parser returns cannot abort the loop.
    while (std::getline(in, line)) {
        // Flushed line by line so that a reader on a pipe sees each answer as it is made.
        out << answer(parser, line).dump(-1, ' ', false, Json::error_handler_t::replace) << std::endl;
    }
    return 0;
}

int parseCommand(const Arguments& arguments) {
    // --remote BASE_URL asks the code-extraction service at BASE_URL instead of the rules.
    if (arguments.size() == 2 && arguments[0] == "--remote") {
        AIOTPParser parser(APIClient(appLogger(), arguments[1]));
        return runParse(parser, std::cin, std::cout);
    }
    if (!arguments.empty()) {
        std::fprintf(stderr, "pinlet-probe parse: unexpected argument \"%s\"\n", arguments.front().c_str());
        return 2;
    }
    OTPParser parser;
    return runParse(parser, std::cin, std::cout);
}

} // namespace pinlet::probe
