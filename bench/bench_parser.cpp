// Time per message of the rule-based parser, its log lines kept in the process's store as in the
// application.
#include "Extraction/OTPParser.h"
#include "Extraction/Regex.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

// One message per line; "\n" and "\r" stand for line breaks inside a message.
std::vector<std::string> loadCorpus() {
    std::ifstream file(PINLET_PARSER_CORPUS);
    if (!file) {
        std::cerr << "cannot read " << PINLET_PARSER_CORPUS << '\n';
        std::exit(1);
    }
    std::vector<std::string> messages;
    std::string line;
    while (std::getline(file, line)) {
        std::string message;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == 'n' || line[i + 1] == 'r')) {
                message += line[i + 1] == 'n' ? '\n' : '\r';
                ++i;
            } else {
                message += line[i];
            }
        }
        messages.push_back(std::move(message));
    }
    return messages;
}

std::string repeated(std::string_view unit, std::size_t size) {
    std::string text;
    text.reserve(size + unit.size());
    while (text.size() < size)
        text += unit;
    return text;
}

const std::vector<std::string>& corpus() {
    static const std::vector<std::string> messages = [] {
        auto all = loadCorpus();
        // A few long messages, as newsletters and terms-of-service notices arrive.
        const std::string paragraph =
            "Thank you for being a valued customer. Our terms have changed; please review "
            "them at your convenience. Nothing is required from you at this time. ";
        all.push_back(repeated(paragraph, 3000));
        all.push_back(repeated(paragraph, 3000) + "Your verification code is 482913.");
        all.push_back(repeated("感谢您使用我们的服务，条款已经更新，请您查看。", 3000) +
                      "【腾讯】验证码482913");
        return all;
    }();
    return messages;
}

void BM_ParseCorpus(benchmark::State& state) {
    const auto& messages = corpus();
    pinlet::OTPParser parser;
    std::size_t found = 0;
    for (auto _ : state) {
        for (const auto& message : messages) {
            auto result = parser.parseMessage(message);
            found += result.has_value();
            benchmark::DoNotOptimize(result);
        }
    }
    state.counters["messages"] = static_cast<double>(messages.size());
    state.counters["per_message"] =
        benchmark::Counter(static_cast<double>(messages.size()),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["codes_found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ParseCorpus)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true);

void BM_InferService(benchmark::State& state) {
    const auto& messages = corpus();
    pinlet::OTPParser parser;
    for (auto _ : state) {
        for (const auto& message : messages)
            benchmark::DoNotOptimize(parser.inferServiceFromMessage(message));
    }
    state.counters["per_message"] =
        benchmark::Counter(static_cast<double>(messages.size()),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_InferService)->Unit(benchmark::kMicrosecond);

// The parser compiles the phone-number pattern once; this is what compiling it at every parse,
// or cloning a cached copy, would add to each message.
icu::UnicodeString phoneNumberPatternText() {
    return icu::UnicodeString(pinlet::OTPParser::phoneNumberPattern.data(),
                              static_cast<int32_t>(pinlet::OTPParser::phoneNumberPattern.size()));
}

void BM_CompilePhoneNumberPattern(benchmark::State& state) {
    const auto text = phoneNumberPatternText();
    for (auto _ : state)
        benchmark::DoNotOptimize(pinlet::compileRegex(text));
}
BENCHMARK(BM_CompilePhoneNumberPattern)->Unit(benchmark::kMicrosecond);

void BM_ClonePhoneNumberPattern(benchmark::State& state) {
    const auto compiled = pinlet::compileRegex(phoneNumberPatternText());
    for (auto _ : state)
        benchmark::DoNotOptimize(std::unique_ptr<icu::RegexPattern>(compiled->compiled().clone()));
}
BENCHMARK(BM_ClonePhoneNumberPattern)->Unit(benchmark::kMicrosecond);

// A short harmless message on which the service patterns backtrack through a run of spaces for
// milliseconds, and the same shape long enough to count as crafted: past a few hundred spaces a
// search is given up on at its limit of work.
void BM_ParseSpacedService(benchmark::State& state) {
    const std::string message = "Your" + std::string(static_cast<std::size_t>(state.range(0)), ' ') +
                                "! Your acme account code is 123456";
    pinlet::OTPParser parser;
    for (auto _ : state)
        benchmark::DoNotOptimize(parser.parseMessage(message));
}
BENCHMARK(BM_ParseSpacedService)->Arg(120)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond);

// 100 KB messages of the shapes that make a backtracking engine work hardest on these tables.
void BM_ParseLongText(benchmark::State& state, std::string unit) {
    const std::string message = repeated(unit, 100 * 1024);
    pinlet::OTPParser parser;
    for (auto _ : state)
        benchmark::DoNotOptimize(parser.parseMessage(message));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * message.size()));
}
BENCHMARK_CAPTURE(BM_ParseLongText, prose, std::string("the quick brown fox jumps over the lazy dog. "))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseLongText, one_word, std::string("a"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseLongText, digits, std::string("1"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseLongText, spaces, std::string(" "))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseLongText, your_words, std::string("your "))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseLongText, your_spaced, std::string("your" + std::string(200, ' ')))
    ->Unit(benchmark::kMillisecond);
// Every word the service patterns name, after runs of spaces they backtrack through: the case the
// limit of a search's work is there for.
BENCHMARK_CAPTURE(
    BM_ParseLongText, backtracking,
    "your" + std::string(200, ' ') +
        "verification activation otp auth authentication security confirmation access code number pin "
        "account login for welcome to as on ")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseLongText, codes, std::string("code 1234/ "))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseLongText, cjk, std::string("【验证码"))->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
