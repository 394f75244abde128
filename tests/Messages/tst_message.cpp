/*
 * Tests Message values and makeUUID. Copies compare equal, changing any single field, the id
 * included, makes two messages unequal, and ten thousand generated ids all have the version 4 form
 * with no repeats.
 */
#include "Messages/Message.h"

#include <QRegularExpression>
#include <QTest>

#include <functional>
#include <set>

using namespace pinlet;

// Lets a QTest data column hold a callable that changes one field of a message.
Q_DECLARE_METATYPE(std::function<void(Message&)>)

class MessageTest : public QObject {
    Q_OBJECT

    static Message sample() {
        // Every call yields a new id from makeUUID with otherwise identical contents, so each data
        // row can change one field away from it.
        return Message{makeUUID(), "GUID-1", "Your code is 123456", "+15555550100", std::nullopt,
                       false,      false};
    }

private slots:
    void copyIsEqual() {
        const Message original = sample();
        const Message copy = original;
        QVERIFY(copy == original);
    }

    void anyDifferingFieldMakesUnequal_data() {
        QTest::addColumn<std::function<void(Message&)>>("change");
        QTest::newRow("id") << std::function<void(Message&)>([](Message& m) { m.id = makeUUID(); });
        QTest::newRow("guid") << std::function<void(Message&)>([](Message& m) { m.guid = "GUID-2"; });
        QTest::newRow("text") << std::function<void(Message&)>([](Message& m) { m.text += " "; });
        QTest::newRow("handle") << std::function<void(Message&)>(
            [](Message& m) { m.handle = "+15555550101"; });
        // An optional group holding an empty string is unequal to an absent group.
        QTest::newRow("absent group vs empty group")
            << std::function<void(Message&)>([](Message& m) { m.group = std::string(); });
        QTest::newRow("fromMe") << std::function<void(Message&)>([](Message& m) { m.fromMe = true; });
        QTest::newRow("isRead") << std::function<void(Message&)>([](Message& m) { m.isRead = true; });
    }
    void anyDifferingFieldMakesUnequal() {
        QFETCH(std::function<void(Message&)>, change);
        const Message original = sample();
        Message changed = original;
        change(changed);
        // Checks both operators, so == and != must agree.
        QVERIFY(!(changed == original));
        QVERIFY(changed != original);
    }

    // The same row read twice: everything but the id agrees, and the values are not equal.
    void sameContentWithFreshIdIsUnequal() {
        const Message first = sample();
        Message second = first;
        second.id = makeUUID();
        QVERIFY(first != second);
    }

    void uuidsAreVersion4AndUnique() {
        // Lowercase hex with 4 as the version digit and 8, 9, a or b as the variant digit; the
        // anchors reject any surrounding text.
        static const QRegularExpression form(
            QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
        std::set<std::string> seen;
        for (int i = 0; i < 10'000; ++i) {
            const auto uuid = makeUUID();
            QVERIFY2(form.match(QString::fromStdString(uuid)).hasMatch(), uuid.c_str());
            // The second member of insert's result is false on a repeat.
            QVERIFY2(seen.insert(uuid).second, "a UUID came twice");
        }
    }
};

// Runs the cases without creating any application object.
QTEST_APPLESS_MAIN(MessageTest)
#include "tst_message.moc"
