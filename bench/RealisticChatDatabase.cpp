/*
 * Fills a fixture database with generated messages from a fixed seed, so every build has the same
 * rows. Older messages come first, then recent ones alternating SMS and iMessage. They are written
 * in batches, and the first failure ends the build with its message kept in errorString_.
 */
#include "RealisticChatDatabase.h"

#include <QList>
#include <QStringList>

#include <random>

namespace pinlet::bench {

namespace {

constexpr std::int64_t second = 1'000'000'000;
constexpr std::int64_t day = 86'400 * second;
constexpr int batch = 10'000;

} // namespace

RealisticChatDatabase::RealisticChatDatabase(const QString& path, int recentSMS)
    : fixture_(std::make_unique<test::ChatDatabaseFixture>(path)) {
    auto& db = *fixture_;
    if (!db.isValid()) {
        errorString_ = db.errorString();
        return;
    }
    std::mt19937 random(20240501);
    const auto now = test::ChatDatabaseFixture::databaseTimeNow();
    // Listing iMessage three times weights the draw: half iMessage, a third SMS, a sixth RCS.
    const QStringList services{"iMessage", "iMessage", "iMessage", "SMS", "SMS", "RCS"};
    const QStringList texts{
        "On my way, see you in ten minutes",          "Your Google verification code is %1",
        "Dinner at 8? I booked the usual place",      "Your package has been delivered",
        "Use %1 to sign in. Do not share this code.", "Ok"};
    const auto makeRow = [&](std::int64_t date, const QString& service) {
        QString text = texts[int(random() % texts.size())];
        // Drawn for every row, so each row takes the same number of draws; codes run from 100000
        // to 999999.
        const auto code = 100'000 + random() % 900'000;
        if (text.contains(QLatin1String("%1")))
            text = text.arg(code);
        // Handles are +1555 and a zero-padded seven-digit number below 500, such as +15550000042;
        // two rows in five are from me.
        return test::ChatMessage{.text = text,
                                 .handle =
                                     QStringLiteral("+1555%1").arg(random() % 500, 7, 10, QLatin1Char('0')),
                                 .date = date,
                                 .service = service,
                                 .isFromMe = int(random() % 5 < 2),
                                 .isRead = 1};
    };
    const auto flush = [&](QList<test::ChatMessage>& rows) {
        if (!rows.isEmpty() && db.addMessages(rows).isEmpty())
            errorString_ = db.errorString();
        rows.clear();
        // False once any batch has failed, so the loops stop there.
        return errorString_.isEmpty();
    };

    QList<test::ChatMessage> rows;
    // recentSMS SMS and as many iMessages: 30 gives 60 rows, leaving 99,940 older ones.
    const int recent = recentSMS * 2;
    const int older = totalMessages - recent;
    for (int i = 0; i < older; ++i) {
        // Steps of 729 days divided by older, so the last older row falls about a day before now.
        rows << makeRow(now - 730 * day + std::int64_t(i) * (729 * day / older), services[int(random() % 6)]);
        if (rows.size() == batch && !flush(rows))
            return;
    }
    for (int i = 0; i < recent; ++i) {
        // Spread evenly over the 23 hours before now; odd i gives SMS, even i iMessage.
        const auto date = now - 23 * 3600 * second + std::int64_t(i) * (23 * 3600 * second / recent);
        rows << makeRow(date, i % 2 ? QStringLiteral("SMS") : QStringLiteral("iMessage"));
        if (rows.size() == batch && !flush(rows))
            return;
    }
    if (!flush(rows))
        return;
    // The archived form of each text that the Messages app keeps in every row: a few hundred bytes
    // that make the rows, and so the pages the query walks, as large as on a real machine.
    if (!db.execute(
            QStringLiteral("UPDATE message SET attributedBody = randomblob(length(text) * 3 + 240);")))
        errorString_ = db.errorString();
}

} // namespace pinlet::bench
