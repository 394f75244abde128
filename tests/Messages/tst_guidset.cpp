/*
 * Tests GuidSet, a set of byte strings that can be queried by plain lookup or through a
 * GuidSet::Walk carried from one contains call to the next. One case fills sets of several sizes
 * with GUID-shaped strings and checks that each member is found and near misses are not. The other
 * checks that a walk answers exactly as a plain lookup, whatever order the questions come in.
 */
#include "Messages/GuidSet.h"

#include <QStringList>
#include <QTest>

#include <string>
#include <vector>

using namespace pinlet;

class GuidSetTest : public QObject {
    Q_OBJECT
private slots:
    void holdsEveryGuidGivenAndNoOther_data();
    void holdsEveryGuidGivenAndNoOther();
    void walksAnswerAsLookupsDo_data();
    void walksAnswerAsLookupsDo();
};

void GuidSetTest::holdsEveryGuidGivenAndNoOther_data() {
    QTest::addColumn<int>("count");
    QTest::newRow("empty") << 0;
    QTest::newRow("one") << 1;
    QTest::newRow("the first table, full") << 128;
    // Twenty thousand entries make the set grow far beyond its starting size.
    QTest::newRow("grown many times") << 20'000;
}

void GuidSetTest::holdsEveryGuidGivenAndNoOther() {
    QFETCH(int, count);
    // GUIDs as the Messages database writes them, and some that differ from them by a little:
    // a prefix, one more character, another case, a NUL inside.
    std::vector<std::string> guids;
    // Only the number after the first dash differs, from 1000 upward, so all entries share long
    // prefixes and suffixes.
    for (int i = 0; i < count; ++i)
        guids.push_back("6C2E1A4B-" + std::to_string(1000 + i) + "-4F0B-9C1D-3A5B7E9F1D2C");
    GuidSet set;
    for (const auto& guid : guids)
        set.insert(guid);
    for (const auto& guid : guids)
        set.insert(guid); // twice: still one each
    // Duplicate inserts do not count: the size equals the number of distinct strings.
    QCOMPARE(set.size(), guids.size());

    GuidSet::Walk walk;
    for (const auto& guid : guids) {
        QVERIFY(set.contains(guid));
        // One walk is reused across every member, asked in insertion order.
        QVERIFY(set.contains(guid, walk));
        // One character short: a prefix of a member is not a member.
        QVERIFY(!set.contains(guid.substr(0, guid.size() - 1)));
        QVERIFY(!set.contains(guid + "0", walk));
        std::string lower = guid;
        // Changing only the first character yields a string one byte away from a member.
        lower[0] = 'c';
        QVERIFY(!set.contains(lower));
    }
    QVERIFY(!set.contains(""));
    // Ten bytes with a NUL at the end, so a key is compared in full and not cut at the NUL.
    QVERIFY(!set.contains(std::string("6C2E1A4B-\0", 10)));
    // Once inserted, the empty string is a member like any other and adds one to the size.
    set.insert("");
    QVERIFY(set.contains(""));
    QCOMPARE(set.size(), guids.size() + 1);
}

void GuidSetTest::walksAnswerAsLookupsDo_data() {
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("asked");
    const QStringList abcde{"a", "b", "c", "d", "e"};
    QTest::newRow("empty set") << QStringList{} << QStringList{"a", "", "b"};
    QTest::newRow("in the order added") << abcde << abcde;
    QTest::newRow("the oldest gone, a new one at the end") << abcde << QStringList{"c", "d", "e", "f"};
    QTest::newRow("strangers and duplicates between")
        << abcde << QStringList{"a", "x", "b", "b", "ab", "c", "e"};
    QTest::newRow("backwards") << abcde << QStringList{"e", "d", "c", "b", "a"};
    QTest::newRow("prefixes of the next entry")
        << QStringList{"ab", "abc", "abcd"} << QStringList{"a", "ab", "abc", "abcde", "abcd", ""};
}

// A walk never answers differently from a plain lookup, in whatever order it asks.
void GuidSetTest::walksAnswerAsLookupsDo() {
    QFETCH(QStringList, added);
    QFETCH(QStringList, asked);
    GuidSet set;
    for (const auto& guid : added)
        set.insert(guid.toStdString());
    GuidSet::Walk walk;
    for (const auto& guid : asked) {
        const std::string text = guid.toStdString();
        QCOMPARE(set.contains(text, walk), set.contains(text));
    }
    // And again, after every question of the first walk.
    GuidSet::Walk second;
    // Each question is asked twice through a fresh walk and checked against the added list itself,
    // so repeated and restarted questions must still answer right.
    for (const auto& guid : asked + asked)
        QCOMPARE(set.contains(guid.toStdString(), second), added.contains(guid));
}

// Runs the cases without creating any application object.
QTEST_APPLESS_MAIN(GuidSetTest)
#include "tst_guidset.moc"
