/*
 * Checks that OTPParserFactory::createParser returns an AIOTPParser when AI parsing is asked for
 * and an OTPParser otherwise. It also checks that the right info lines are logged. A LogProbe
 * records log lines while each data row runs, and the check keeps only lines from the factory and
 * the AI parser.
 */
#include "Extraction/AIOTPParser.h"
#include "Extraction/OTPParser.h"
#include "Extraction/OTPParserFactory.h"
#include "LogProbe.h"

#include <QTest>

using namespace pinlet;

class OTPParserFactoryTest : public QObject {
    Q_OBJECT
private slots:
    void choosesTheStrategy_data();
    void choosesTheStrategy();
};

void OTPParserFactoryTest::choosesTheStrategy_data() {
    QTest::addColumn<bool>("useAIForParsing");
    QTest::newRow("rule-based") << false;
    QTest::newRow("remote") << true;
}

void OTPParserFactoryTest::choosesTheStrategy() {
    QFETCH(bool, useAIForParsing);
    const test::LogProbe logs;

    const auto parser = OTPParserFactory::createParser(useAIForParsing);
    QVERIFY(parser);
    // Both casts are checked, so a parser of neither type fails one comparison. A parser that
    // casts to both types also fails one.
    QCOMPARE(dynamic_cast<AIOTPParser*>(parser.get()) != nullptr, useAIForParsing);
    QCOMPARE(dynamic_cast<OTPParser*>(parser.get()) != nullptr, !useAIForParsing);

    // The factory's lines and the remote parser's creation line; the rule-based parser's own
    // lines are its business.
    const QString prefix = QStringLiteral("Info: OTPParserFactory.createParser: ");
    const QStringList expected =
        useAIForParsing
            ? QStringList{prefix + "Creating parser type=true", prefix + "Creating AI parser",
                          QStringLiteral("Info: AIOTPParser.init: Initialized with API client")}
            : QStringList{prefix + "Creating parser type=false", prefix + "Creating regular parser"};
    // The lines are compared as an ordered list. The type line must come before the kind line, and
    // for AI the parser's init line must come last.
    QCOMPARE(logs.lines({QStringLiteral("OTPParserFactory."), QStringLiteral("AIOTPParser.")}), expected);
}

QTEST_GUILESS_MAIN(OTPParserFactoryTest)
#include "tst_otpparserfactory.moc"
