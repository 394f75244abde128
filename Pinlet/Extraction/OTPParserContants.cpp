/*
 * Supplies the fixed tables the rule-based parser searches: the G- code pattern, the standard code
 * patterns, the built-in known services, the stop words that disqualify an inferred service, and
 * the built-in service patterns. Each table is a function-local static built on its first call and
 * returned by reference, so every parser and every default configuration shares one copy. The
 * service patterns and known services are written in lowercase because they are searched in the
 * lowercased message.
 */
#include "Extraction/OTPParserContants.h"

namespace pinlet {

namespace {

// Compiles the texts in the given order, and that order later decides precedence.
std::vector<RegexPatternPtr> constantRegexes(std::initializer_list<std::u16string_view> texts) {
    std::vector<RegexPatternPtr> patterns;
    patterns.reserve(texts.size());
    for (const auto text : texts)
        patterns.push_back(constantRegex(text));
    return patterns;
}

} // namespace

const RegexPatternPtr& googleCodeRegex() {
    // Needs a capital "G-" and exactly five capitals or digits, such as "G-AB12C". The \b on each
    // side rejects a longer run such as "G-AB12CD".
    static const RegexPatternPtr pattern = constantRegex(uR"re(\b(G-[A-Z0-9]{5})\b)re");
    return pattern;
}

// The first pattern takes four to eight digits standing alone, so "123456" matches while "123" and
// "123456789" do not. The second takes two groups of three digits joined by one hyphen or space,
// such as "123-456".
const std::vector<RegexPatternPtr>& standardCodeRegexes() {
    // The third takes any letters, then a digit, then at least three letters or digits, all as one
    // word. "a8k2pq" and "1234ab" match and "abcd" does not, and a nine-digit run such as
    // "123456789", too long for the first pattern, matches here.
    static const std::vector<RegexPatternPtr> patterns{
        constantRegex(uR"re(\b(\d{4,8})\b)re"),
        constantRegex(uR"re(\b(\d{3}[- ]\d{3})\b)re"),
        constantRegex(uR"re(\b([a-zA-Z]*\d[a-zA-Z\d]{3,})\b)re", UREGEX_CASE_INSENSITIVE),
    };
    // parse stops at the first pattern that yields an accepted candidate, so a bare 4–8 digit
    // number anywhere in the message beats an alphanumeric code.
    return patterns;
}

// Four entries are web domains, written as the services write them in their messages:
// "id.me" (ID.me, identity verification), "bill.com" (BILL, business payments), "delivery.com"
// (Delivery.com, food delivery) and "wise.com" (Wise, money transfers).
const std::vector<std::string>& defaultKnownServices() {
    // Searched in this order as plain substrings of the lowercased message, and the first entry
    // found wins. For example, a message saying "cashback", with no earlier entry present, is
    // credited to "cash".
    static const std::vector<std::string> services{
        "td ameritrade", "coinbase",   "ally",        "schwab",
        "id.me",         "bofa",       "dropboxing",  "bill.com",
        "paypal",        "venmo",      "cash",        "segment",
        "verizon",       "kotak bank", "weibo",       "wechat",
        "whatsapp",      "viber",      "snapchat",    "line",
        "slack",         "signal",     "telegram",    "allo",
        "kakaotalk",     "voxer",      "im+",         "skype",
        "facebook",      "microsoft",  "google",      "twitter",
        "instagram",     "sony",       "apple",       "ubereats",
        "uber",          "lyft",       "postmates",   "doordash",
        "delivery.com",  "eat24",      "foodler",     "amazon",
        "tencent",       "alibaba",    "taobao",      "baidu",
        "youku",         "toutaio",    "netease",     "yandex",
        "uc browser",    "qq browser", "qmenu",       "sogou",
        "bbm",           "ebay",       "intel",       "cisco",
        "citizen",       "oracle",     "xerox",       "ibm",
        "foursquare",    "hotmail",    "outlook",     "yahoo",
        "netflix",       "spotify",    "producthunt", "nike",
        "adidas",        "shopify",    "wordpress",   "yelp eats",
        "yelp",          "drizly",     "eaze",        "gopuff",
        "grubhub",       "seamless",   "foodpanda",   "freshdirect",
        "github",        "flickr",     "etsy",        "bank of america",
        "lenscrafters",  "zocdoc",     "flycleaners", "cleanly",
        "handy",         "twilio",     "kik",         "xbox",
        "imo",           "kayak",      "grab",        "qq",
        "moonpay",       "robinhood",  "ao retail",   "cater allen",
        "apple pay",     "wise.com",   "amex",        "sia",
        "fanduel",       "cart",
    };
    return services;
}

const std::set<std::string, std::less<>>& serviceStopWords() {
    // A capture is dropped only if it equals an entry exactly: "code" is dropped, "login code" is
    // not. Multi-word entries such as "access code" exist because some patterns allow spaces in
    // the capture.
    static const std::set<std::string, std::less<>> words{
        "your",        "auth",     "login",  "activation", "authentication", "verification", "confirmation",
        "access code", "code",     "pin",    "otp",        "purchase",       "receipt",      "phone",
        "number",      "security", "2-step", "2-fac",      "2-factor",       "pinkode",
    };
    return words;
}

// Ordered from specific to broad. First come "[for|on|as] your <name> account" forms, then "your
// <name> <kind> <noun>", then "your <kind> <noun> for <name>", then single-word "your <name>
// code|pin", then "<name> [login] <kind> <noun>". After those come patterns anchored at the start:
// "welcome to <name>", "[name]" and "(name)" without digits. Last come the short
// "code|pin|otp|number for <name>", "<name> [login] code|number|pin" and the run of CJK
// ideographs, digits or word characters after an opening 【.
const std::vector<RegexPatternPtr>& defaultServicePatterns() {
    // Worked cases: "for your acme bank account" gives "acme bank", because the capture may hold
    // spaces. "your acme verification code" gives "acme". "your security code for acme." gives
    // "acme", the capture ending at the full stop. "[acme] your code is 123456" reaches the
    // bracket pattern and gives "acme". "your login code" captures the stop word "login", so that
    // pattern is passed over.
    static const std::vector<RegexPatternPtr> patterns = constantRegexes({
        uR"re(\bfor\s+your\s+([\w\d ]{4,64})\s+account\b)re",
        uR"re(\bon\s+your\s+([\w\d ]{4,64})\s+account\b)re",
        uR"re(\bas\s+your\s+([\w\d ]{4,64})\s+account\b)re",
        uR"re(\bas\s+([\w\d ]{4,64})\s+account\b)re",
        uR"re(\byour\s+([\w\d ]{4,64})\s+account\b)re",
        uR"re(\byour\s+([\w\d ]{4,64})\s+verification\s+code\b)re",
        uR"re(\byour\s+([\w\d ]{4,64})\s+verification\s+number\b)re",
        uR"re(\byour\s+([\w\d ]{4,64})\s+verification\s+pin\b)re",
        uR"re(\byour\s+([\w\d ]{4,64})\s+activation\s+code\b)re",
        uR"re(\byour\s+([\w\d ]{4,64})\s+activation\s+number\b)re",
        uR"re(\byour\s+([\w\d ]{4,64})\s+activation\s+pin\b)re",
        uR"re(\byour\s+([\w\d ]{4,64})\s+otp\s+code\b)re",
        uR"re(\byour\s+([\w\d ]{4,64})\s+otp\s+pin\b)re",
        uR"re(\byour\s+([\w\d ]{4,64})\s+auth\s+pin\b)re",
        uR"re(\byour\s+([\w\d ]{4,64})\s+auth\s+code\b)re",
        uR"re(\byour\s+([\w\d ]{4,64})\s+authentication\s+code\b)re",
        uR"re(\byour\s+([\w\d ]{4,64})\s+authentication\s+number\b)re",
        uR"re(\byour\s+([\w\d ]{4,64})\s+authentication\s+pin\b)re",
        uR"re(\byour\s+([\w\d ]{4,64})\s+security\s+code\b)re",
        uR"re(\byour\s+([\w\d ]{4,64})\s+security\s+number\b)re",
        uR"re(\byour\s+([\w\d ]{4,64})\s+security\s+pin\b)re",
        uR"re(\byour\s+([\w\d ]{4,64})\s+confirmation\s+code\b)re",
        uR"re(\byour\s+([\w\d ]{4,64})\s+confirmation\s+number\b)re",
        uR"re(\byour\s+([\w\d ]{4,64})\s+confirmation\s+pin\b)re",
        uR"re(\byour\s+([\w\d ]{4,64})\s+access\s+code\b)re",
        uR"re(\byour\s+([\w\d ]{4,64})\s+access\s+number\b)re",
        uR"re(\byour\s+([\w\d ]{4,64})\s+access\s+pin\b)re",
        uR"re(\byour\s+verification\s+code\s+for\s+([\w\d ]{4,64})\b)re",
        uR"re(\byour\s+verification\s+number\s+for\s+([\w\d ]{4,64})\b)re",
        uR"re(\byour\s+verification\s+pin\s+for\s+([\w\d ]{4,64})\b)re",
        uR"re(\byour\s+activation\s+code\s+for\s+([\w\d ]{4,64})\b)re",
        uR"re(\byour\s+activation\s+number\s+for\s+([\w\d ]{4,64})\b)re",
        uR"re(\byour\s+activation\s+pin\s+for\s+([\w\d ]{4,64})\b)re",
        uR"re(\byour\s+otp\s+code\s+for\s+([\w\d ]{4,64})\b)re",
        uR"re(\byour\s+otp\s+pin\s+for\s+([\w\d ]{4,64})\b)re",
        uR"re(\byour\s+auth\s+code\s+for\s+([\w\d ]{4,64})\b)re",
        uR"re(\byour\s+auth\s+pin\s+for\s+([\w\d ]{4,64})\b)re",
        uR"re(\byour\s+authentication\s+code\s+for\s+([\w\d ]{4,64})\b)re",
        uR"re(\byour\s+authentication\s+number\s+for\s+([\w\d ]{4,64})\b)re",
        uR"re(\byour\s+authentication\s+pin\s+for\s+([\w\d ]{4,64})\b)re",
        uR"re(\byour\s+security\s+code\s+for\s+([\w\d ]{4,64})\b)re",
        uR"re(\byour\s+security\s+number\s+for\s+([\w\d ]{4,64})\b)re",
        uR"re(\byour\s+security\s+pin\s+for\s+([\w\d ]{4,64})\b)re",
        uR"re(\byour\s+confirmation\s+code\s+for\s+([\w\d ]{4,64})\b)re",
        uR"re(\byour\s+confirmation\s+number\s+for\s+([\w\d ]{4,64})\b)re",
        uR"re(\byour\s+confirmation\s+pin\s+for\s+([\w\d ]{4,64})\b)re",
        uR"re(\byour\s+access\s+code\s+for\s+([\w\d ]{4,64})\b)re",
        uR"re(\byour\s+access\s+number\s+for\s+([\w\d ]{4,64})\b)re",
        uR"re(\byour\s+access\s+pin\s+for\s+([\w\d ]{4,64})\b)re",
        uR"re(\byour\s+([\w\d]{4,64})\s+code\b)re",
        uR"re(\byour\s+([\w\d]{4,64})\s+pin\b)re",
        uR"re(\b([\w\d]{4,64})\s+login\s+verification\s+code\b)re",
        uR"re(\b([\w\d]{4,64})\s+login\s+verification\s+number\b)re",
        uR"re(\b([\w\d]{4,64})\s+login\s+verification\s+pin\b)re",
        uR"re(\b([\w\d]{4,64})\s+login\s+activation\s+code\b)re",
        uR"re(\b([\w\d]{4,64})\s+login\s+activation\s+number\b)re",
        uR"re(\b([\w\d]{4,64})\s+login\s+activation\s+pin\b)re",
        uR"re(\b([\w\d]{4,64})\s+login\s+otp\s+code\b)re",
        uR"re(\b([\w\d]{4,64})\s+login\s+otp\s+pin\b)re",
        uR"re(\b([\w\d]{4,64})\s+login\s+auth\s+code\b)re",
        uR"re(\b([\w\d]{4,64})\s+login\s+auth\s+number\b)re",
        uR"re(\b([\w\d]{4,64})\s+login\s+auth\s+pin\b)re",
        uR"re(\b([\w\d]{4,64})\s+login\s+authentication\s+code\b)re",
        uR"re(\b([\w\d]{4,64})\s+login\s+authentication\s+number\b)re",
        uR"re(\b([\w\d]{4,64})\s+login\s+authentication\s+pin\b)re",
        uR"re(\b([\w\d]{4,64})\s+login\s+security\s+code\b)re",
        uR"re(\b([\w\d]{4,64})\s+login\s+security\s+number\b)re",
        uR"re(\b([\w\d]{4,64})\s+login\s+security\s+pin\b)re",
        uR"re(\b([\w\d]{4,64})\s+login\s+confirmation\s+code\b)re",
        uR"re(\b([\w\d]{4,64})\s+login\s+confirmation\s+number\b)re",
        uR"re(\b([\w\d]{4,64})\s+login\s+confirmation\s+pin\b)re",
        uR"re(\b([\w\d]{4,64})\s+login\s+access\s+code\b)re",
        uR"re(\b([\w\d]{4,64})\s+login\s+access\s+number\b)re",
        uR"re(\b([\w\d]{4,64})\s+login\s+access\s+pin\b)re",
        uR"re(\b([\w\d]{4,64})\s+verification\s+code\b)re",
        uR"re(\b([\w\d]{4,64})\s+verification\s+number\b)re",
        uR"re(\b([\w\d]{4,64})\s+verification\s+pin\b)re",
        uR"re(\b([\w\d]{4,64})\s+activation\s+code\b)re",
        uR"re(\b([\w\d]{4,64})\s+activation\s+number\b)re",
        uR"re(\b([\w\d]{4,64})\s+activation\s+pin\b)re",
        uR"re(\b([\w\d]{4,64})\s+otp\s+code\b)re",
        uR"re(\b([\w\d]{4,64})\s+otp\s+pin\b)re",
        uR"re(\b([\w\d]{4,64})\s+auth\s+code\b)re",
        uR"re(\b([\w\d]{4,64})\s+auth\s+number\b)re",
        uR"re(\b([\w\d]{4,64})\s+auth\s+pin\b)re",
        uR"re(\b([\w\d]{4,64})\s+authentication\s+code\b)re",
        uR"re(\b([\w\d]{4,64})\s+authentication\s+number\b)re",
        uR"re(\b([\w\d]{4,64})\s+authentication\s+pin\b)re",
        uR"re(\b([\w\d]{4,64})\s+security\s+code\b)re",
        uR"re(\b([\w\d]{4,64})\s+security\s+number\b)re",
        uR"re(\b([\w\d]{4,64})\s+security\s+pin\b)re",
        uR"re(\b([\w\d]{4,64})\s+confirmation\s+code\b)re",
        uR"re(\b([\w\d]{4,64})\s+confirmation\s+number\b)re",
        uR"re(\b([\w\d]{4,64})\s+confirmation\s+pin\b)re",
        uR"re(\b([\w\d]{4,64})\s+access\s+code\b)re",
        uR"re(\b([\w\d]{4,64})\s+access\s+number\b)re",
        uR"re(\b([\w\d]{4,64})\s+access\s+pin\b)re",
        uR"re(^welcome\s+to\s+([\w\d ]{4,64})[,;.])re",
        uR"re(^welcome\s+to\s+([\w\d]{4,64})\b)re",
        uR"re(^\[([^\]\d]{4,64})])re",
        uR"re(^\(([^)\d]{4,64})\))re",
        uR"re(\bcode\s+for\s+([\w\d]{3,64})\b)re",
        uR"re(\bpin\s+for\s+([\w\d]{3,64})\b)re",
        uR"re(\botp\s+for\s+([\w\d]{3,64})\b)re",
        uR"re(\bnumber\s+for\s+([\w\d]{3,64})\b)re",
        uR"re(\b([\w\d]{3,64})\s+login\s+code\b)re",
        uR"re(\b([\w\d]{3,64})\s+login\s+number\b)re",
        uR"re(\b([\w\d]{3,64})\s+login\s+pin\b)re",
        uR"re(\b([\w\d]{3,64})\s+code\b)re",
        uR"re(\b([\w\d]{3,64})\s+number\b)re",
        uR"re(\b([\w\d]{3,64})\s+pin\b)re",
        uR"re(【([\u4e00-\u9fa5\d\w]+))re",
    });
    return patterns;
}

} // namespace pinlet
