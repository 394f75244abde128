/*
 * Tests LogsView against the shared LogStore. Each case writes entries through appLogger or
 * appends them to the store directly, then shows a LogsView and waits for the fetchFinished that
 * showing it starts. It then checks the view's logs, the model's roles, the row geometry that the
 * LogEntryRow delegate reports, and saves a screenshot to the output directory. The last two cases
 * pass in their own reader factory to drive the paths where the store cannot be opened or a read
 * throws. init empties the store before every case, so each case sees only what it wrote itself.
 */
#include "Foundation/Logger.h"
#include "OutputCapture.h"
#include "TemporaryHome.h"
#include "Views/Common/FormStyle.h"
#include "Views/Settings/EmptyLogsView.h"
#include "Views/Settings/LoadingView.h"
#include "Views/Settings/LogEntryModel.h"
#include "Views/Settings/LogEntryRow.h"
#include "Views/Settings/LogsView.h"

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include <cmath>
#include <stdexcept>
#include <unistd.h>

using namespace pinlet;
using namespace std::chrono_literals;

namespace {

// Builds a LogEntry that looks like one of the application's own: the subsystem defaults to
// loggerSubsystem() and the category to "core". The brace order is date, level, subsystem,
// category, message, so the message comes last even though it is the third parameter here.
LogEntry entry(std::chrono::system_clock::time_point date, LogLevel level, const std::string& message,
               const std::string& subsystem = loggerSubsystem(), const std::string& category = "core") {
    return LogEntry{date, level, subsystem, category, message};
}

// Collects the message text of view.logs() in order, so cases can compare both the selection and
// the oldest-first ordering in one QCOMPARE.
QStringList messages(const LogsView& view) {
    QStringList result;
    for (const auto& e : view.logs())
        result << QString::fromStdString(e.message);
    return result;
}

// Shows the view and waits for the read that its appearance starts.
void showAndWaitForLogs(LogsView& view) {
    // The spy is made before show() so that a fetchFinished emitted during or soon after show() is
    // still counted.
    QSignalSpy finished(&view, &LogsView::fetchFinished);
    view.show();
    // The view is already loading when show() returns, so the read begins during show() itself and
    // not on a later event.
    QVERIFY(view.isLoading());
    QCOMPARE(view.content(), LogsView::Content::loading);
    QCOMPARE(view.loadingView()->text(), QStringLiteral("Loading logs..."));
    // Gives the read up to ten seconds to finish.
    QVERIFY(finished.wait(10000));
    QVERIFY(!view.isLoading());
}

} // namespace

class LogsViewTest : public QObject {
    Q_OBJECT
private slots:
    // Each case starts from an empty shared store, so row counts such as the single row in the
    // colour case do not include entries left by earlier cases.
    void init() { LogStore::shared().clear(); }

    void showsOurEntriesOfTheLastHourOldestFirst();
    void showsEachLevelInItsColour_data();
    void showsEachLevelInItsColour();
    void wrapsMultiLineMessagesBelowTopAlignedColumns();
    void showsAFloodOnceWithItsCount();
    void rowsHoldTheirWrappedMessages();
    void wrapsAtSpacesAndPunctuation_data();
    void wrapsAtSpacesAndPunctuation();
    void showsTheEmptyStateWhenNothingWasLogged();
    void readsAgainEachTimeTheTabComesOnScreen();
    void reportsAStoreThatCannotBeOpenedOnStandardOutput();
    void reportsAFailedReadOnStandardOutputAndKeepsTheRows();

private:
    // Created with the test object and kept for all of its cases.
    test::TemporaryHome home_;
};

void LogsViewTest::showsOurEntriesOfTheLastHourOldestFirst() {
    const auto now = std::chrono::system_clock::now();
    LogStore& store = LogStore::shared();
    // 3601 s is just past the one-hour window, so this entry is left out while the next one, at
    // 3590 s, is kept.
    store.append(entry(now - 3601s, LogLevel::info, "too old"));
    store.append(entry(now - 3590s, LogLevel::info, "just inside the hour"));
    // Another subsystem is filtered out even though it is recent, while the debug entry below with
    // category "probe" is kept because its subsystem is ours.
    store.append(entry(now - 60s, LogLevel::info, "another subsystem", "com.example.framework"));
    store.append(entry(now - 30s, LogLevel::debug, "probe line", loggerSubsystem(), "probe"));
    appLogger().info("logsView.test: first");
    // The "%s" is filled from the list, so the stored message reads "logsView.test.error: second".
    appLogger().error("logsView.test.error: %s", {"second"});

    LogsView view;
    view.resize(600, 520);
    showAndWaitForLogs(view);

    // Four of the six entries remain, oldest first: the two logger calls come last because they
    // are the newest.
    QCOMPARE(messages(view), (QStringList{"just inside the hour", "probe line", "logsView.test: first",
                                          "logsView.test.error: second"}));
    QCOMPARE(view.content(), LogsView::Content::entries);
    QCOMPARE(view.listView()->model()->rowCount(), 4);
    QVERIFY(view.listView()->isVisible());
    // The screenshot is saved for inspection only; the case checks only that saving succeeded.
    QVERIFY(view.grab().save(test::outputDirectory() + "/logs-entries.png"));
}

// The level column is an int so that 9, which matches no named level, can be passed in. It must
// show "Unknown" in the same grey as undefined. Error and fault share one colour.
void LogsViewTest::showsEachLevelInItsColour_data() {
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("undefined") << 0 << "Undefined" << QColor(0x8e, 0x8e, 0x93);
    QTest::newRow("debug") << 1 << "Debug" << QColor(0x00, 0x7a, 0xff);
    QTest::newRow("info") << 2 << "Info" << QColor(0x28, 0xcd, 0x41);
    QTest::newRow("notice") << 3 << "Notice" << QColor(0xff, 0xcc, 0x00);
    QTest::newRow("error") << 4 << "Error" << QColor(0xff, 0x3b, 0x30);
    QTest::newRow("fault") << 5 << "Fault" << QColor(0xff, 0x3b, 0x30);
    QTest::newRow("out of range") << 9 << "Unknown" << QColor(0x8e, 0x8e, 0x93);
}

void LogsViewTest::showsEachLevelInItsColour() {
    QFETCH(int, level);
    QFETCH(QString, text);
    QFETCH(QColor, colour);
    // The three levels the application writes go through the logger itself.
    switch (static_cast<LogLevel>(level)) {
    case LogLevel::debug:
        appLogger().debug("logsView.level");
        break;
    case LogLevel::info:
        appLogger().info("logsView.level");
        break;
    case LogLevel::error:
        appLogger().error("logsView.level");
        break;
    // Undefined, notice, fault and the out-of-range 9 are appended straight to the store, because
    // the logger calls shown here cover only debug, info and error.
    default:
        LogStore::shared().append(
            entry(std::chrono::system_clock::now(), static_cast<LogLevel>(level), "logsView.level"));
    }

    LogsView view;
    showAndWaitForLogs(view);
    // Exactly one row is expected because init emptied the store and this case wrote a single
    // entry.
    QCOMPARE(view.listView()->model()->rowCount(), 1);
    const QModelIndex row = view.listView()->model()->index(0, 0);
    QCOMPARE(row.data(LogEntryModel::levelTextRole).toString(), text);
    QCOMPARE(row.data(LogEntryModel::levelColorRole).value<QColor>(), colour);
    QCOMPARE(row.data(Qt::DisplayRole).toString(), QStringLiteral("logsView.level"));
    // The time column only has to render something; its exact text depends on the current clock.
    QVERIFY(!row.data(LogEntryModel::timeTextRole).toString().isEmpty());
}

void LogsViewTest::wrapsMultiLineMessagesBelowTopAlignedColumns() {
    appLogger().info("logsView.single");
    appLogger().info("logsView.multi: %s", {"first line\nsecond line\nthird line"});
    // 400 'x' characters give a message with no space or punctuation to break at.
    appLogger().info("logsView.long: %s", {std::string(400, 'x')});

    LogsView view;
    view.resize(600, 520);
    showAndWaitForLogs(view);
    QListView* list = view.listView();
    QCOMPARE(list->model()->rowCount(), 3);
    // The rows may be laid out after the fetch finishes, so this waits until the third row has a
    // real rectangle before any heights are measured.
    QTRY_VERIFY(list->visualRect(list->model()->index(2, 0)).isValid());

    const QRect single = list->visualRect(list->model()->index(0, 0));
    const QRect multi = list->visualRect(list->model()->index(1, 0));
    const QRect longRow = list->visualRect(list->model()->index(2, 0));
    // Three lines must take at least twice the height of one line. The message prints both heights
    // if the check fails.
    QVERIFY2(multi.height() >= 2 * single.height(),
             qPrintable(QString("%1 vs %2").arg(multi.height()).arg(single.height())));
    // A message without a single break point still wraps rather than running off the row.
    QVERIFY(longRow.height() > single.height());
    QVERIFY(longRow.width() <= list->viewport()->width());

    auto* row = qobject_cast<LogEntryRow*>(list->itemDelegate());
    QVERIFY(row);
    // geometry splits a row's rectangle into its time, level and message areas for a given message
    // and font, the same split the delegate paints with.
    const auto parts = row->geometry(multi, list->model()->index(1, 0).data().toString(), list->font());
    QCOMPARE(parts.time.width(), LogEntryRow::timeColumnWidth);
    QCOMPARE(parts.level.width(), LogEntryRow::levelColumnWidth);
    // Time and level are top-aligned with the message, so a tall message does not centre them
    // vertically.
    QCOMPARE(parts.time.top(), parts.message.top());
    QCOMPARE(parts.level.top(), parts.message.top());
    // The three-line message area must be taller than two single-line time labels.
    QVERIFY(parts.message.height() > 2 * parts.time.height());
    QVERIFY(view.grab().save(test::outputDirectory() + "/logs-wrapping.png"));
}

// A peer refused thousands of times: the tab shows the entry before the flood, a few rows of the
// flood, the last of them with the count of the rest, and is quick to show.
void LogsViewTest::showsAFloodOnceWithItsCount() {
    // One entry written before the flood, which has to stay as the first row.
    appLogger().error("logsView.test.error: logged before the flood");
    const std::string refusal =
        "browserManager.webSocketDidConnect.error: Connection rejected - not from chrome extension";
    // 20,000 identical errors, far more than LogStore::floodBurst, so the collapsing is exercised.
    constexpr int refusals = 20'000;
    for (int i = 0; i < refusals; ++i)
        appLogger().error(refusal);

    LogsView view;
    view.resize(600, 520);
    showAndWaitForLogs(view);
    QListView* list = view.listView();
    // The expected count is the entry before the flood plus floodBurst rows of the flood. The last
    // of those rows, at index floodBurst, carries the count of the rest.
    QCOMPARE(list->model()->rowCount(), int(LogStore::floodBurst) + 1);
    QCOMPARE(list->model()->index(0, 0).data().toString(),
             QStringLiteral("logsView.test.error: logged before the flood"));
    const QModelIndex plain = list->model()->index(1, 0);
    const QModelIndex counted = list->model()->index(int(LogStore::floodBurst), 0);
    QCOMPARE(counted.data().toString(), QString::fromStdString(refusal));
    // The plain flood rows have an empty repeat text, and only the final row has one.
    QVERIFY(plain.data(LogEntryModel::repeatTextRole).toString().isEmpty());
    // The count is refusals minus the floodBurst rows already shown, formatted with the current
    // locale, followed by the time of the last repeat taken from lastDate of the view's final
    // entry.
    QCOMPARE(counted.data(LogEntryModel::repeatTextRole).toString(),
             QStringLiteral("Repeated %1 more times until %2")
                 .arg(QLocale().toString(refusals - int(LogStore::floodBurst)),
                      LogEntryModel::timeText(view.logs().back().lastDate)));

    // The count has a line of its own below the message.
    list->scrollToBottom();
    // Scrolling may be applied later, so this waits until the counted row lies wholly inside the
    // viewport before measuring it.
    QTRY_VERIFY(list->visualRect(counted).isValid() &&
                list->viewport()->rect().contains(list->visualRect(counted)));
    const QRect countedRow = list->visualRect(counted);
    // The extra repeat line makes the counted row taller than the plain flood row just above it.
    QVERIFY(countedRow.height() >
            list->visualRect(list->model()->index(int(LogStore::floodBurst) - 1, 0)).height());
    auto* row = qobject_cast<LogEntryRow*>(list->itemDelegate());
    const auto parts = row->geometry(countedRow, counted.data().toString(), list->font(),
                                     counted.data(LogEntryModel::repeatTextRole).toString());
    // QRect::bottom() is the last pixel row inside the rectangle, so bottom()+1 places the repeat
    // line directly under the message with no gap or overlap.
    QCOMPARE(parts.repeats.top(), parts.message.bottom() + 1);
    QVERIFY(parts.repeats.bottom() <= countedRow.bottom());
    QVERIFY(view.grab().save(test::outputDirectory() + "/logs-flood.png"));
}

// Messages of one to several lines at the tab's width: each row is as tall as its message as
// painted, and the next row begins below it.
void LogsViewTest::rowsHoldTheirWrappedMessages() {
    // Message n holds the words word1 to wordn, so the 60 entries run from one word to many lines
    // at this width.
    QStringList words;
    for (int count = 1; count <= 60; ++count) {
        words << QStringLiteral("word%1").arg(count);
        appLogger().info(words.join(QLatin1Char(' ')).toStdString());
    }
    LogsView view;
    view.resize(600, 520);
    showAndWaitForLogs(view);
    QListView* list = view.listView();
    auto* row = qobject_cast<LogEntryRow*>(list->itemDelegate());
    QVERIFY(row);
    // Waits for the sixtieth row to be laid out before any rectangle is read.
    QTRY_VERIFY(list->visualRect(list->model()->index(59, 0)).isValid());
    int mostLines = 0;
    for (int index = 0; index < list->model()->rowCount(); ++index) {
        const QModelIndex entry = list->model()->index(index, 0);
        const QRect rect = list->visualRect(entry);
        const auto parts = row->geometry(rect, entry.data().toString(), list->font());
        // Counts the lines the message wraps to, using the same body font and message width that
        // the delegate uses, to label failures and to track the tallest message.
        const auto lines = LogEntryRow::wrappedLines(
            entry.data().toString(), formstyle::font(formstyle::TextStyle::body, list->font()),
            parts.message.width());
        mostLines = std::max(mostLines, int(lines.size()));
        // The message plus the delegate's vertical padding must end inside its row, so a row is
        // never shorter than its painted text.
        QVERIFY2(parts.message.bottom() + LogEntryRow::verticalPadding <= rect.bottom(),
                 qPrintable(QStringLiteral("row %1 of %2 lines: message ends at %3, row at %4")
                                .arg(index)
                                .arg(lines.size())
                                .arg(parts.message.bottom())
                                .arg(rect.bottom())));
        // Each row starts strictly below the previous row's last pixel, so rows never overlap.
        if (index > 0)
            QVERIFY(rect.top() > list->visualRect(list->model()->index(index - 1, 0)).bottom());
    }
    // At least one message must reach four lines, otherwise the case never tested a tall row.
    QVERIFY2(mostLines >= 4, qPrintable(QString::number(mostLines)));
    QVERIFY(view.grab().save(test::outputDirectory() + "/logs-rows.png"));
}

void LogsViewTest::wrapsAtSpacesAndPunctuation_data() {
    // The column is as wide as `fits`; the message's lines as shown, joined by "|".
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("fits");
    QTest::addColumn<QString>("lines");
    QTest::newRow("words") << "Found 3 new messages in the database"
                           << "Found 3 new messages in t"
                           << "Found 3 new messages in|the database";
    // A break may follow a full stop, which stays at the end of the first line.
    QTest::newRow("full stops") << "messageManager.performDatabaseOperation.success"
                                << "messageManager.performDatabaseOperation.succ"
                                << "messageManager.performDatabaseOperation.|success";
    // Slashes in a path are break points too, and the slash stays on the upper line.
    QTest::newRow("a path") << "path=/home/user/Library/Messages/chat.db"
                            << "path=/home/user/Library/Mess"
                            << "path=/home/user/Library/|Messages/chat.db";
    // The full stop inside a number is not a break point, so the whole number moves down after the
    // '='.
    QTest::newRow("a number stays whole") << "ratio=3.14159265"
                                          << "ratio=3.1415"
                                          << "ratio=|3.14159265";
    // With nothing to break at, the word is cut at the column's width.
    QTest::newRow("a word wider than the column") << "authentication"
                                                  << "authentic"
                                                  << "authentic|ation";
    // Here fits is wider than either line, so the only break comes from the message's own '\n',
    // which is not shown.
    QTest::newRow("own line breaks") << "first line\nsecond line"
                                     << "first line, second line"
                                     << "first line|second line";
}

void LogsViewTest::wrapsAtSpacesAndPunctuation() {
    QFETCH(QString, message);
    QFETCH(QString, fits);
    QFETCH(QString, lines);
    const QFont font = formstyle::font(formstyle::TextStyle::body, QApplication::font());
    // The width is the rounded-up advance of fits plus one pixel, so fits itself fits. For
    // example, an advance of 143.2 gives 144 + 1 = 145.
    const int width = static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(fits))) + 1;
    QCOMPARE(LogEntryRow::wrappedLines(message, font, width).join(QLatin1Char('|')), lines);
}

void LogsViewTest::showsTheEmptyStateWhenNothingWasLogged() {
    // The only entry belongs to another subsystem, so the read returns nothing of ours and the
    // empty state is shown.
    LogStore::shared().append(
        entry(std::chrono::system_clock::now(), LogLevel::info, "not ours", "org.other"));
    LogsView view;
    view.resize(600, 520);
    showAndWaitForLogs(view);
    QVERIFY(view.logs().empty());
    QCOMPARE(view.content(), LogsView::Content::empty);
    QVERIFY(view.emptyView()->isVisible());
    QCOMPARE(view.emptyView()->headline(), QStringLiteral("No logs available yet"));
    QCOMPARE(view.emptyView()->detail(), QStringLiteral("Logs will appear here as they are generated"));
    // The empty view's symbol must have loaded an image.
    QVERIFY(!view.emptyView()->symbol()->pixmap().isNull());
    QVERIFY(view.grab().save(test::outputDirectory() + "/logs-empty.png"));
}

void LogsViewTest::readsAgainEachTimeTheTabComesOnScreen() {
    appLogger().info("logsView.before");
    QTabWidget tabs;
    tabs.addTab(new QWidget, "General");
    auto* view = new LogsView;
    tabs.addTab(view, "Logs");
    tabs.show();
    // The General tab is current, so the Logs page is hidden, and its empty logs show that nothing
    // was read before it appeared.
    QVERIFY(!view->isVisible());
    QVERIFY(view->logs().empty());

    QSignalSpy finished(view, &LogsView::fetchFinished);
    tabs.setCurrentWidget(view);
    QVERIFY(finished.wait(10000));
    QCOMPARE(messages(*view), QStringList{"logsView.before"});

    // The list does not follow new entries while it is shown...
    appLogger().info("logsView.after");
    // Runs pending events once: even then the new entry must not appear, because the shown list is
    // not refreshed live.
    QTest::qWait(0);
    QCOMPARE(messages(*view), QStringList{"logsView.before"});

    // ...but a return to the tab reads the store again.
    tabs.setCurrentIndex(0);
    tabs.setCurrentWidget(view);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 10000);
    QCOMPARE(messages(*view), (QStringList{"logsView.before", "logsView.after"}));
}

void LogsViewTest::reportsAStoreThatCannotBeOpenedOnStandardOutput() {
    appLogger().info("logsView.unreachable");
    // A factory that yields no reader stands for a store that cannot be opened.
    LogsView view([]() -> std::optional<LogsView::LogReader> { return std::nullopt; });
    // Output is captured only from here on, so construction of the view writes nothing that the
    // check relies on.
    test::OutputCapture output(STDOUT_FILENO);
    view.show();
    // Right after show() nothing is loading: the failure is reported at once, and the view goes
    // straight to the empty state.
    QVERIFY(!view.isLoading());
    QVERIFY(output.takeLines().contains("Error: Unable to create OSLogStore"));
    QCOMPARE(view.content(), LogsView::Content::empty);
    QVERIFY(view.logs().empty());
}

void LogsViewTest::reportsAFailedReadOnStandardOutputAndKeepsTheRows() {
    appLogger().info("logsView.kept");
    bool failReads = false;
    // failReads is captured by reference, but each reader copies its value when the factory makes
    // it, so the flag only affects readers made after it is set.
    LogsView view([&failReads]() -> std::optional<LogsView::LogReader> {
        const bool fail = failReads;
        return [fail](std::chrono::system_clock::time_point since) -> std::vector<LogEntry> {
            if (fail)
                throw std::runtime_error("the store went away");
            // A successful read returns the shared store's entries since the given time, the same
            // data the default view shows.
            return LogStore::shared().entriesSince(since);
        };
    });
    showAndWaitForLogs(view);
    QCOMPARE(messages(view), QStringList{"logsView.kept"});

    failReads = true;
    QSignalSpy finished(&view, &LogsView::fetchFinished);
    test::OutputCapture output(STDOUT_FILENO);
    // Starts a read directly instead of through showing the view, and the view is loading as soon
    // as the call returns.
    view.fetchLogs();
    QVERIFY(view.isLoading());
    QVERIFY(finished.wait(10000));
    QVERIFY(output.takeLines().contains("Error fetching logs: the store went away"));
    QVERIFY(!view.isLoading());
    // After the failed read the view keeps its earlier rows and content instead of clearing them.
    QCOMPARE(view.content(), LogsView::Content::entries);
    QCOMPARE(messages(view), QStringList{"logsView.kept"});
}

QTEST_MAIN(LogsViewTest)
#include "tst_logsview.moc"
