#include "Foundation/Settings.h"
#include "TemporaryHome.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace pinlet;

class SettingsTest : public QObject {
    Q_OBJECT
private slots:
    void freshAccountReadsDefaults();
    void writesAreReadBackAndPersisted();
    void resetRemovesEveryKey();
    void unreadableValueReadsAsDefault();
    void changesAreAnnounced();
};

void SettingsTest::freshAccountReadsDefaults() {
    test::TemporaryHome home;
    QCOMPARE(settings::showNotifications.value(), true);
    QCOMPARE(settings::enableBrowserIntegration.value(), true);
    QCOMPARE(settings::useAIForParsing.value(), false);
    QVERIFY(!settings::libraryFolderBookmark.value().has_value());
}

void SettingsTest::writesAreReadBackAndPersisted() {
    test::TemporaryHome home;
    settings::showNotifications.setValue(false);
    settings::useAIForParsing.setValue(true);
    settings::libraryFolderBookmark.setValue(QByteArray("\x00\x01bookmark", 10));

    QCOMPARE(settings::showNotifications.value(), false);
    QCOMPARE(settings::enableBrowserIntegration.value(), true);
    QCOMPARE(settings::useAIForParsing.value(), true);
    QCOMPARE(settings::libraryFolderBookmark.value().value(), QByteArray("\x00\x01bookmark", 10));

    // The values live in the INI file under the XDG config home, not in memory.
    QFile ini(home.configPath() + "/Pinlet/Pinlet.ini");
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const auto contents = ini.readAll();
    QVERIFY(contents.contains("showNotifications=false"));
    QVERIFY(contents.contains("useAIForParsing=true"));
}

void SettingsTest::resetRemovesEveryKey() {
    test::TemporaryHome home;
    settings::showNotifications.setValue(false);
    settings::enableBrowserIntegration.setValue(false);
    settings::useAIForParsing.setValue(true);
    settings::libraryFolderBookmark.setValue("data");

    QStringList removed;
    auto connection = QObject::connect(&SettingsStore::shared(), &SettingsStore::changed,
                                       [&removed](const QString& key) { removed << key; });
    settings::removeAll();
    QObject::disconnect(connection);

    QCOMPARE(removed, (QStringList{"libraryFolderBookmark", "showNotifications", "enableBrowserIntegration",
                                   "useAIForParsing"}));
    QCOMPARE(settings::showNotifications.value(), true);
    QCOMPARE(settings::enableBrowserIntegration.value(), true);
    QCOMPARE(settings::useAIForParsing.value(), false);
    QVERIFY(!settings::libraryFolderBookmark.value().has_value());
    auto store = SettingsStore::open();
    QVERIFY(store->allKeys().isEmpty());
}

void SettingsTest::unreadableValueReadsAsDefault() {
    test::TemporaryHome home;
    {
        auto store = SettingsStore::open();
        store->setValue("showNotifications", "perhaps");
        store->setValue("useAIForParsing", "1");
    }
    QCOMPARE(settings::showNotifications.value(), true);
    QCOMPARE(settings::useAIForParsing.value(), true);
}

void SettingsTest::changesAreAnnounced() {
    test::TemporaryHome home;
    QSignalSpy spy(&SettingsStore::shared(), &SettingsStore::changed);
    settings::enableBrowserIntegration.setValue(false);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QString("enableBrowserIntegration"));
}

QTEST_GUILESS_MAIN(SettingsTest)
#include "tst_settings.moc"
