#include "Messages/GuidSet.h"

#include <QTest>

#include <string>
#include <vector>

using namespace pinlet;

class GuidSetTest : public QObject {
    Q_OBJECT
private slots:
    void holdsEveryGuidGivenAndNoOther_data();
    void holdsEveryGuidGivenAndNoOther();
};

void GuidSetTest::holdsEveryGuidGivenAndNoOther_data() {
    QTest::addColumn<int>("count");
    QTest::newRow("empty") << 0;
    QTest::newRow("one") << 1;
    QTest::newRow("the first table, full") << 128;
    QTest::newRow("grown many times") << 20'000;
}

void GuidSetTest::holdsEveryGuidGivenAndNoOther() {
    QFETCH(int, count);
    // GUIDs as the Messages database writes them, and some that differ from them by a little:
    // a prefix, one more character, another case, a NUL inside.
    std::vector<std::string> guids;
    for (int i = 0; i < count; ++i)
        guids.push_back("6C2E1A4B-" + std::to_string(1000 + i) + "-4F0B-9C1D-3A5B7E9F1D2C");
    GuidSet set;
    for (const auto& guid : guids)
        set.insert(guid);
    for (const auto& guid : guids)
        set.insert(guid); // twice: still one each
    QCOMPARE(set.size(), guids.size());

    for (const auto& guid : guids) {
        QVERIFY(set.contains(guid));
        QVERIFY(!set.contains(guid.substr(0, guid.size() - 1)));
        QVERIFY(!set.contains(guid + "0"));
        std::string lower = guid;
        lower[0] = 'c';
        QVERIFY(!set.contains(lower));
    }
    QVERIFY(!set.contains(""));
    QVERIFY(!set.contains(std::string("6C2E1A4B-\0", 10)));
    set.insert("");
    QVERIFY(set.contains(""));
    QCOMPARE(set.size(), guids.size() + 1);
}

QTEST_APPLESS_MAIN(GuidSetTest)
#include "tst_guidset.moc"
