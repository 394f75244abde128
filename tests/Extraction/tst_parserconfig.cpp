/*
 * Tests how OTPParserConfiguration and its custom-pattern records convert to and from
 * nlohmann::json. It also checks that a decoded configuration drives OTPParser. Encoding writes
 * only pattern source texts, and decoding compiles them again, so compile options chosen at
 * creation are not kept. validConfiguration builds a small well-formed document, and the failure
 * rows change one part of it each. The tests check which exception each broken document raises and
 * that a failed decode leaves its target as it was.
 */
#include "Extraction/OTPParser.h"
#include "Extraction/OTPParserConfiguration.h"
#include "Extraction/OTPParserContants.h"

#include <QTest>

#include <nlohmann/json.hpp>

using namespace pinlet;
using nlohmann::json;

namespace {

// Reduces compiled patterns to their source texts, so pattern lists can be compared by what was
// written.
std::vector<std::string> texts(const std::vector<RegexPatternPtr>& patterns) {
    std::vector<std::string> out;
    for (const auto& pattern : patterns)
        out.push_back(regexText(*pattern));
    return out;
}

// Every key is present and both patterns compile. Failure rows start from this and break one part.
json validCustomPattern() {
    return json{
        {"matcherPattern", R"(ref:(\w+))"}, {"codeExtractorPattern", "(.*)"}, {"serviceName", "Acme"}};
}

json validConfiguration() {
    return json{{"servicePatterns", {R"(\bfrom\s+(\w+))"}},
                {"knownServices", {"nimbus"}},
                {"customPatterns", {validCustomPattern()}}};
}

} // namespace

class ParserConfigTest : public QObject {
    Q_OBJECT
private slots:
    void defaultConfigurationRoundTrip();
    void customPatternRoundTrip();
    void decodeIgnoresOtherKeys();
    void decodeFailures_data();
    void decodeFailures();
    void failedDecodeLeavesNoRecord();
    void decodedConfigurationDrivesTheParser();
};

void ParserConfigTest::defaultConfigurationRoundTrip() {
    const auto defaults = OTPParserConfiguration::defaultConfiguration();
    QVERIFY(defaults.customPatterns.empty());

    // The implicit conversion uses the configuration's to_json.
    const json encoded = defaults;
    QCOMPARE(encoded.at("servicePatterns").get<std::vector<std::string>>(), texts(defaultServicePatterns()));
    QCOMPARE(encoded.at("servicePatterns").size(), std::size_t(112));
    QCOMPARE(encoded.at("knownServices").get<std::vector<std::string>>(), defaultKnownServices());
    QCOMPARE(encoded.at("knownServices").size(), std::size_t(110));
    QVERIFY(encoded.at("customPatterns").is_array());
    QVERIFY(encoded.at("customPatterns").empty());

    // Through text and back: the same pattern texts, compiled without options, the same names.
    const auto decoded = json::parse(encoded.dump()).get<OTPParserConfiguration>();
    QCOMPARE(texts(decoded.servicePatterns), texts(defaultServicePatterns()));
    for (const auto& pattern : decoded.servicePatterns)
        QCOMPARE(pattern->flags(), 0u);
    QCOMPARE(decoded.knownServices, defaultKnownServices());
    QVERIFY(decoded.customPatterns.empty());
}

void ParserConfigTest::customPatternRoundTrip() {
    // The matcher is compiled multiline here so the round trip can show that this option is
    // dropped.
    const OTPParserCustomPatternConfiguration custom{
        compileRegex(std::string_view(R"(ref:(\d+))"), UREGEX_MULTILINE),
        compileRegex(std::string_view(R"(\d+)")), "Acme Bank"};
    const json encoded = custom;
    const json expected{
        {"matcherPattern", R"(ref:(\d+))"}, {"codeExtractorPattern", R"(\d+)"}, {"serviceName", "Acme Bank"}};
    // Comparing the dumped text checks that only these three keys are written, with no key for
    // options.
    QCOMPARE(encoded.dump(), expected.dump());

    const auto decoded = encoded.get<OTPParserCustomPatternConfiguration>();
    QCOMPARE(regexText(*decoded.matcherPattern), std::string(R"(ref:(\d+))"));
    QCOMPARE(regexText(*decoded.codeExtractorPattern), std::string(R"(\d+)"));
    QCOMPARE(decoded.serviceName, std::string("Acme Bank"));
    // Options are not written; decoding always compiles case-insensitive with dot-matches-all.
    const uint32_t expectedFlags = UREGEX_CASE_INSENSITIVE | UREGEX_DOTALL;
    QCOMPARE(decoded.matcherPattern->flags(), expectedFlags);
    QCOMPARE(decoded.codeExtractorPattern->flags(), expectedFlags);

    // An empty service-pattern list still round-trips, and the nested custom record is encoded
    // inside the configuration.
    OTPParserConfiguration config{{}, {"acme"}, {custom}};
    const auto again = json(config).get<OTPParserConfiguration>();
    QCOMPARE(again.customPatterns.size(), std::size_t(1));
    QCOMPARE(regexText(*again.customPatterns[0].matcherPattern), std::string(R"(ref:(\d+))"));
    QCOMPARE(again.customPatterns[0].serviceName, std::string("Acme Bank"));
}

// Unknown keys at either level are skipped rather than rejected.
void ParserConfigTest::decodeIgnoresOtherKeys() {
    json document = validConfiguration();
    document["comment"] = "written by hand";
    document["customPatterns"][0]["priority"] = 3;
    const auto config = document.get<OTPParserConfiguration>();
    QCOMPARE(config.knownServices, std::vector<std::string>{"nimbus"});
    QCOMPARE(config.servicePatterns.size(), std::size_t(1));
    QCOMPARE(config.customPatterns.size(), std::size_t(1));
}

// Each row starts from validConfiguration, changes one part and names the expected failure.
// Missing keys and wrong types fail in the JSON decoder. A pattern that is valid JSON text but not
// a valid regex fails when it is compiled.
void ParserConfigTest::decodeFailures_data() {
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("failure"); // "json" (decoder) or "regex" (pattern compile)

    const auto variant = [](auto change) {
        json document = validConfiguration();
        change(document);
        return QByteArray::fromStdString(document.dump());
    };
    QTest::newRow("custom pattern without serviceName")
        << variant([](json& d) { d["customPatterns"][0].erase("serviceName"); }) << "json";
    QTest::newRow("custom pattern without codeExtractorPattern")
        << variant([](json& d) { d["customPatterns"][0].erase("codeExtractorPattern"); }) << "json";
    QTest::newRow("serviceName not a text")
        << variant([](json& d) { d["customPatterns"][0]["serviceName"] = 7; }) << "json";
    QTest::newRow("missing knownServices") << variant([](json& d) { d.erase("knownServices"); }) << "json";
    QTest::newRow("missing servicePatterns")
        << variant([](json& d) { d.erase("servicePatterns"); }) << "json";
    QTest::newRow("missing customPatterns") << variant([](json& d) { d.erase("customPatterns"); }) << "json";
    QTest::newRow("knownServices not an array")
        << variant([](json& d) { d["knownServices"] = "nimbus"; }) << "json";
    QTest::newRow("a known service not a text")
        << variant([](json& d) { d["knownServices"][0] = nullptr; }) << "json";
    QTest::newRow("customPatterns holds a text")
        << variant([](json& d) { d["customPatterns"][0] = "ref"; }) << "json";
    QTest::newRow("not an object") << QByteArray("[1, 2]") << "json";
    QTest::newRow("service pattern does not compile")
        << variant([](json& d) { d["servicePatterns"].push_back("(unclosed"); }) << "regex";
    QTest::newRow("matcher pattern does not compile")
        << variant([](json& d) { d["customPatterns"][0]["matcherPattern"] = "a{2,1}"; }) << "regex";
    QTest::newRow("extractor pattern does not compile")
        << variant([](json& d) { d["customPatterns"][0]["codeExtractorPattern"] = "[z-a]"; }) << "regex";
}

void ParserConfigTest::decodeFailures() {
    QFETCH(QByteArray, document);
    QFETCH(QString, failure);
    // Every row is valid JSON text, so only the conversion to OTPParserConfiguration may throw.
    const json parsed = json::parse(document.toStdString());
    QString caught = "none";
    try {
        parsed.get<OTPParserConfiguration>();
    } catch (const json::exception&) {
        caught = "json";
    } catch (const RegexCompileError& error) {
        caught = "regex";
        // A compile failure keeps the failing ICU status and a message with a fixed prefix.
        QVERIFY(U_FAILURE(error.status()));
        QVERIFY(std::string_view(error.what()).starts_with("Invalid regular expression"));
    }
    QCOMPARE(caught, failure);
}

// from_json into an existing configuration that throws must leave it unchanged. Its default lists
// survive even though the document's other keys are valid.
void ParserConfigTest::failedDecodeLeavesNoRecord() {
    OTPParserConfiguration config = OTPParserConfiguration::defaultConfiguration();
    json document = validConfiguration();
    document["customPatterns"][0]["matcherPattern"] = "(";
    QVERIFY_THROWS_EXCEPTION(RegexCompileError, nlohmann::from_json(document, config));
    QCOMPARE(config.knownServices, defaultKnownServices());
    QCOMPARE(config.servicePatterns.size(), std::size_t(112));
}

void ParserConfigTest::decodedConfigurationDrivesTheParser() {
    // The document's service pattern, known service and custom pattern each drive one call below.
    OTPParser parser(validConfiguration().get<OTPParserConfiguration>());
    // The name comes back lowercase, although the message spells it "Globex".
    QCOMPARE(parser.inferServiceFromMessage("Sent from Globex"), std::optional<std::string>("globex"));
    QCOMPARE(parser.inferServiceFromMessage("Nimbus says hi"), std::optional<std::string>("nimbus"));
    // The custom matcher decodes case-insensitive, so "REF:" matches "ref:". The extractor "(.*)"
    // yields only "ab12", so it runs on the matcher's capture, and the service name keeps its
    // written case.
    QCOMPARE(parser.parseMessage("REF:ab12 for you"), (std::optional<ParsedOTP>(ParsedOTP{"Acme", "ab12"})));
}

QTEST_GUILESS_MAIN(ParserConfigTest)
#include "tst_parserconfig.moc"
