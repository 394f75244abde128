#include "Extraction/Regex.h"

#include "Extraction/UnicodeText.h"

#include <cstdio>
#include <cstdlib>

namespace pinlet {

namespace {

std::string describe(const std::string& pattern, UErrorCode status, const UParseError& where) {
    return "Invalid regular expression \"" + pattern + "\": " + u_errorName(status) + " at line " +
           std::to_string(where.line) + ", offset " + std::to_string(where.offset);
}

std::unique_ptr<icu::RegexPattern> compileOrThrow(const icu::UnicodeString& pattern, uint32_t flags) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(pattern, flags, where, status));
    if (U_FAILURE(status) || !compiled)
        throw RegexCompileError(unicode::toUTF8(pattern), status, where);
    return compiled;
}

std::vector<icu::UnicodeString> literalsOf(const icu::UnicodeString& text, uint32_t flags) {
    if (flags != 0)
        return {};
    // Alternation, optional parts, inline flags, look-around, backreferences and the escapes that
    // stand for characters make runs of plain characters unreliable; leave such patterns alone.
    for (const char16_t* unsafe :
         {u"|",   u"?",   u"*",   u"{0",  u"\\u", u"\\U", u"\\x", u"\\N", u"\\p", u"\\P", u"\\Q",
          u"\\E", u"\\c", u"\\0", u"\\1", u"\\2", u"\\3", u"\\4", u"\\5", u"\\6", u"\\7", u"\\8",
          u"\\9", u"\\k", u"\\e", u"\\t", u"\\n", u"\\r", u"\\f", u"\\a", u"\\X", u"\\R"}) {
        if (text.indexOf(icu::UnicodeString(unsafe)) >= 0)
            return {};
    }
    std::vector<icu::UnicodeString> literals;
    icu::UnicodeString run;
    const auto endRun = [&] {
        if (!run.isEmpty())
            literals.push_back(run);
        run.remove();
    };
    int32_t setDepth = 0;
    for (int32_t i = 0; i < text.length(); ++i) {
        const char16_t c = text.charAt(i);
        if (c == u'\\') {
            ++i; // an escape (\b, \s, \d, \[ ...) stands for no plain character here
            endRun();
        } else if (setDepth > 0) {
            if (c == u'[')
                ++setDepth;
            else if (c == u']')
                --setDepth;
        } else if (c == u'[') {
            ++setDepth;
            endRun();
        } else if (c == u'+' || c == u'{') {
            // A quantifier repeats the character before it, so that character ends the run
            // ("ab+c" matches "abbc").
            endRun();
            if (c == u'{') {
                while (i < text.length() && text.charAt(i) != u'}')
                    ++i;
            }
        } else if (c == u'(' || c == u')' || c == u'^' || c == u'$' || c == u'.' || c == u'}' || c == u']') {
            endRun();
        } else {
            run.append(c);
        }
    }
    if (setDepth != 0)
        return {};
    endRun();
    return literals;
}

} // namespace

RegexCompileError::RegexCompileError(const std::string& pattern, UErrorCode status, const UParseError& where)
    : std::runtime_error(describe(pattern, status, where)), status_(status) {}

Regex::Regex(icu::UnicodeString text, uint32_t flags, std::unique_ptr<icu::RegexPattern> compiled)
    : text_(std::move(text)), flags_(flags), compiled_(std::move(compiled)) {}

const icu::RegexPattern& Regex::compiled() const {
    std::call_once(compileOnce_, [this] {
        if (compiled_)
            return;
        try {
            compiled_ = compileOrThrow(text_, flags_);
        } catch (const RegexCompileError& error) {
            std::fprintf(stderr, "Fatal error: %s\n", error.what());
            std::abort();
        }
    });
    return *compiled_;
}

const std::vector<icu::UnicodeString>& Regex::requiredLiterals() const {
    std::call_once(literalsOnce_, [this] { literals_ = literalsOf(text_, flags_); });
    return literals_;
}

RegexPatternPtr compileRegex(const icu::UnicodeString& pattern, uint32_t flags) {
    return std::make_shared<const Regex>(pattern, flags, compileOrThrow(pattern, flags));
}

RegexPatternPtr compileRegex(std::string_view utf8Pattern, uint32_t flags) {
    return compileRegex(unicode::fromUTF8(utf8Pattern), flags);
}

RegexPatternPtr constantRegex(std::u16string_view pattern, uint32_t flags) {
    // A read-only alias of the literal: the text is never copied.
    icu::UnicodeString text(false, icu::ConstChar16Ptr(pattern.data()), static_cast<int32_t>(pattern.size()));
    return std::make_shared<const Regex>(std::move(text), flags, nullptr);
}

std::string regexText(const Regex& pattern) {
    return unicode::toUTF8(pattern.text());
}

namespace regex {

namespace {

// The work one search may do before it is given up on, in the engine's own unit: a step is ten
// thousand of its backtracking state saves. Counting work instead of time gives every machine,
// loaded, slow or sanitized, the same results. Ordinary messages take no step at all; the harmless
// texts that take most are "your" and a few hundred spaces before a service name (143 steps for
// 250 spaces) and 100 KB of digits or of one word (20). Where steps are cheapest, in pure
// backtracking, a current server core does about 12 a millisecond, so a search is given up on only
// after some 100 ms of work there: nothing that ends within 50 ms is cut short on a machine up to
// twice as fast, while a text crafted to backtrack for seconds cannot hold the sync.
constexpr int32_t searchStepLimit = 1200;

// One search over one text. A fresh matcher per search costs about a tenth of a parse; keeping
// matchers per thread was measured and not worth its bookkeeping.
class Search {
public:
    Search(const RegexPatternPtr& pattern, const icu::UnicodeString& text) {
        if (!pattern)
            return;
        UErrorCode status = U_ZERO_ERROR;
        matcher_.reset(pattern->compiled().matcher(text, status));
        // The steps count from the first match on, across every match the search visits.
        if (U_SUCCESS(status) && matcher_)
            matcher_->setTimeLimit(searchStepLimit, status);
        if (U_FAILURE(status))
            matcher_.reset();
    }
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;

    // The next match from left to right; a search the engine gives up on ends the matches.
    bool findNext() {
        UErrorCode status = U_ZERO_ERROR;
        return matcher_ && matcher_->find(status) && U_SUCCESS(status);
    }
    const icu::RegexMatcher& matcher() const { return *matcher_; }

private:
    std::unique_ptr<icu::RegexMatcher> matcher_;
};

// Group 1 of the matcher's current match, or nothing when the pattern has no group 1 or the
// group did not take part.
std::optional<icu::UnicodeString> captureOfMatch(const icu::RegexMatcher& matcher,
                                                 const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t start = matcher.start(1, status);
    const int32_t end = matcher.end(1, status);
    if (U_FAILURE(status) || start < 0 || end < start)
        return std::nullopt;
    return icu::UnicodeString(text, start, end - start);
}

} // namespace

bool contains(const RegexPatternPtr& pattern, const icu::UnicodeString& text) {
    Search search(pattern, text);
    return search.findNext();
}

std::optional<icu::UnicodeString> firstCapture(const RegexPatternPtr& pattern,
                                               const icu::UnicodeString& text) {
    Search search(pattern, text);
    if (!search.findNext())
        return std::nullopt;
    return captureOfMatch(search.matcher(), text);
}

std::optional<icu::UnicodeString> findCapture(const RegexPatternPtr& pattern, const icu::UnicodeString& text,
                                              const std::function<bool(const icu::UnicodeString&)>& visit) {
    Search search(pattern, text);
    while (search.findNext()) {
        auto capture = captureOfMatch(search.matcher(), text);
        if (capture && visit(*capture))
            return capture;
    }
    return std::nullopt;
}

} // namespace regex

} // namespace pinlet
