#include "Extraction/AIOTPParser.h"
#include "Extraction/OTPParser.h"
#include "Extraction/OTPParserFactory.h"
#include "LogLines.h"
#include "Services/Settings.h"
#include "TemporaryHome.h"

#include <QTest>

using namespace pinlet;

namespace {

// The factory's lines and the remote parser's creation line; the rule-based parser's own lines
// are its business.
QStringList factoryLines() {
    QStringList lines;
    for (const auto& line : test::logLines()) {
        if (line.contains(QLatin1String("OTPParserFactory.")) || line.contains(QLatin1String("AIOTPParser.")))
            lines << line;
    }
    return lines;
}

} // namespace

class OTPParserFactoryTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void choosesStrategyFromSetting_data();
    void choosesStrategyFromSetting();
};

void OTPParserFactoryTest::init() {
    LogStore::shared().clear();
}

void OTPParserFactoryTest::choosesStrategyFromSetting_data() {
    QTest::addColumn<QString>("setting"); // "unset", "false", "true" or "removed" (set true, then removed)
    QTest::addColumn<bool>("remote");
    QTest::newRow("never set") << "unset" << false;
    QTest::newRow("off") << "false" << false;
    QTest::newRow("on") << "true" << true;
    QTest::newRow("on, then reset") << "removed" << false;
}

void OTPParserFactoryTest::choosesStrategyFromSetting() {
    QFETCH(QString, setting);
    QFETCH(bool, remote);
    test::TemporaryHome home;
    if (setting != QLatin1String("unset"))
        settings::useAIForParsing.setValue(setting != QLatin1String("false"));
    if (setting == QLatin1String("removed"))
        settings::useAIForParsing.remove();

    const auto parser = OTPParserFactory::createParser();
    QVERIFY(parser);
    QCOMPARE(dynamic_cast<AIOTPParser*>(parser.get()) != nullptr, remote);
    QCOMPARE(dynamic_cast<OTPParser*>(parser.get()) != nullptr, !remote);

    const QString prefix = QStringLiteral("Info: OTPParserFactory.createParser: ");
    const QStringList expected =
        remote ? QStringList{prefix + "Creating parser type=true", prefix + "Creating AI parser",
                             QStringLiteral("Info: AIOTPParser.init: Initialized with API client")}
               : QStringList{prefix + "Creating parser type=false", prefix + "Creating regular parser"};
    QCOMPARE(factoryLines(), expected);
}

QTEST_GUILESS_MAIN(OTPParserFactoryTest)
#include "tst_otpparserfactory.moc"
