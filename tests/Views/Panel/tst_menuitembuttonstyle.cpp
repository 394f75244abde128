#include "Views/Panel/MenuItemButtonStyle.h"
#include "Views/Panel/TrackingHover.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>

using namespace pinlet;

namespace {

// A window of the panel's width with three rows, the way the panel stacks them.
struct RowWindow {
    QWidget window;
    QList<MenuItemButtonStyle*> rows;

    RowWindow() {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(5, 5, 5, 5);
        layout->setSpacing(5);
        for (const char* text : {"Start onboarding", "Settings...", "Quit"}) {
            rows << new MenuItemButtonStyle(QString::fromLatin1(text));
            layout->addWidget(rows.last());
        }
        layout->addStretch(1);
        window.setFixedSize(336, 160);
    }

    bool showActive() {
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }

    // Moves the pointer through the window system, as a real pointer does.
    void pointAt(QWidget* widget, QPoint pos = {}) {
        const QPoint local = pos.isNull() ? widget->rect().center() : pos;
        QTest::mouseMove(window.windowHandle(), widget->mapTo(&window, local));
    }
    // Moves the pointer off the rows and waits until none of them is highlighted.
    bool pointOutside() {
        // Two points: a move to where the pointer already is would be dropped as no move.
        QTest::mouseMove(window.windowHandle(), QPoint(290, 140));
        QTest::mouseMove(window.windowHandle(), QPoint(300, 150));
        return QTest::qWaitFor(
            [this] {
                return std::none_of(rows.begin(), rows.end(), [](auto* row) { return row->isHovering(); });
            },
            10000);
    }
};

QImage rendering(QWidget* widget) {
    return widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class MenuItemButtonStyleTest : public QObject {
    Q_OBJECT
private slots:
    void rowSpansTheWidthWithItsLabelInset();
    void hoverMovesFromRowToRow();
    void inactiveWindowReportsNoHover();
    void windowClosedUnderThePointerEndsTheHover();
    void hoverFillIsRoundedAndPressingChangesNothing();
    void clickAnywhereOnTheRowActivatesIt();
    void textLabelIsNotMarkup();
};

void MenuItemButtonStyleTest::rowSpansTheWidthWithItsLabelInset() {
    RowWindow w;
    QVERIFY(w.showActive());
    MenuItemButtonStyle* quit = w.rows.last();
    // Full width between the window's insets, although "Quit" is short.
    QCOMPARE(quit->width(), 336 - 10);
    QCOMPARE(quit->label()->pos(), QPoint(9, 3));
    QCOMPARE(quit->height(), quit->label()->height() + 6);
    QVERIFY(!quit->isHovering());
}

void MenuItemButtonStyleTest::hoverMovesFromRowToRow() {
    RowWindow w;
    QVERIFY(w.showActive());
    QVERIFY(w.pointOutside());
    QSignalSpy first(w.rows[0], &MenuItemButtonStyle::hoveringChanged);
    QSignalSpy second(w.rows[1], &MenuItemButtonStyle::hoveringChanged);

    w.pointAt(w.rows[0]);
    QTRY_VERIFY_WITH_TIMEOUT(w.rows[0]->isHovering(), 10000);
    // Within the row, over its label: still the same row.
    w.pointAt(w.rows[0], w.rows[0]->label()->geometry().center());
    QVERIFY(w.rows[0]->isHovering());

    w.pointAt(w.rows[1]);
    QTRY_VERIFY_WITH_TIMEOUT(w.rows[1]->isHovering(), 10000);
    QVERIFY(!w.rows[0]->isHovering());
    QVERIFY(!w.rows[2]->isHovering());
    QCOMPARE(first.count(), 2);
    QCOMPARE(first.at(0).at(0).toBool(), true);
    QCOMPARE(first.at(1).at(0).toBool(), false);
    QCOMPARE(second.count(), 1);

    QVERIFY(w.pointOutside());
    QVERIFY(w.pointOutside());
}

void MenuItemButtonStyleTest::inactiveWindowReportsNoHover() {
    RowWindow w;
    QVERIFY(w.showActive());
    QVERIFY(w.pointOutside());

    QWidget other;
    other.setWindowTitle(QStringLiteral("Welcome to Pinlet"));
    other.resize(200, 100);
    other.move(500, 400);
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QVERIFY(!w.window.isActiveWindow());

    int reports = 0;
    onTrackingHover(w.rows[0], [&reports](bool) { ++reports; });
    w.pointAt(w.rows[0]);
    w.pointAt(w.rows[1]);
    QCoreApplication::processEvents();
    QCOMPARE(reports, 0);
    for (MenuItemButtonStyle* row : w.rows)
        QVERIFY(!row->isHovering());

    // Once the window is active again the next entry is reported.
    w.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    w.pointAt(w.rows[0]);
    QTRY_VERIFY_WITH_TIMEOUT(w.rows[0]->isHovering(), 10000);
    QVERIFY(reports >= 1);
}

void MenuItemButtonStyleTest::windowClosedUnderThePointerEndsTheHover() {
    // The panel closes itself under the pointer after a click on a code; its rows live on and
    // must not come back highlighted when it opens again under the tray icon.
    RowWindow w;
    QVERIFY(w.showActive());
    QVERIFY(w.pointOutside());
    MenuItemButtonStyle* row = w.rows[1];
    w.pointAt(row);
    QTRY_VERIFY_WITH_TIMEOUT(row->isHovering(), 10000);
    const QImage hovered = rendering(row);
    QSignalSpy changes(row, &MenuItemButtonStyle::hoveringChanged);

    w.window.close();
    QVERIFY(!row->isHovering());
    QCOMPARE(changes.count(), 1);
    QCOMPARE(changes.at(0).at(0).toBool(), false);
    QVERIFY(rendering(row) != hovered);
}

void MenuItemButtonStyleTest::hoverFillIsRoundedAndPressingChangesNothing() {
    RowWindow w;
    QVERIFY(w.showActive());
    MenuItemButtonStyle* row = w.rows[1];
    QVERIFY(w.pointOutside());
    const QImage idle = rendering(row);

    w.pointAt(row, QPoint(row->width() - 20, row->height() / 2));
    QTRY_VERIFY_WITH_TIMEOUT(row->isHovering(), 10000);
    const QImage hovered = rendering(row);
    // Filled across the full width, right up to the trailing end past the short label...
    const QPoint trailing(row->width() - 6, row->height() / 2);
    QVERIFY(hovered.pixel(trailing) != idle.pixel(trailing));
    // ...and with rounded corners: the very corner stays as it was.
    QCOMPARE(qAlpha(hovered.pixel(0, 0)), qAlpha(idle.pixel(0, 0)));
    QCOMPARE(hovered.pixel(0, 0), idle.pixel(0, 0));

    QTest::mousePress(w.window.windowHandle(), Qt::LeftButton, {}, row->mapTo(&w.window, trailing));
    QTRY_VERIFY_WITH_TIMEOUT(row->isDown(), 10000);
    QCOMPARE(rendering(row), hovered);
    QTest::mouseRelease(w.window.windowHandle(), Qt::LeftButton, {}, row->mapTo(&w.window, trailing));
}

void MenuItemButtonStyleTest::clickAnywhereOnTheRowActivatesIt() {
    RowWindow w;
    QVERIFY(w.showActive());
    MenuItemButtonStyle* row = w.rows[0];
    QSignalSpy clicked(row, &QAbstractButton::clicked);
    const QPoint onLabel = row->mapTo(&w.window, row->label()->geometry().center());
    const QPoint pastLabel = row->mapTo(&w.window, QPoint(row->width() - 4, row->height() / 2));
    QTest::mouseClick(w.window.windowHandle(), Qt::LeftButton, {}, onLabel);
    QTest::mouseClick(w.window.windowHandle(), Qt::LeftButton, {}, pastLabel);
    QTRY_COMPARE_WITH_TIMEOUT(clicked.count(), 2, 10000);
}

void MenuItemButtonStyleTest::textLabelIsNotMarkup() {
    MenuItemButtonStyle row(QStringLiteral("<b>Quit</b> & more"));
    auto* label = qobject_cast<QLabel*>(row.label());
    QVERIFY(label);
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(label->text(), QStringLiteral("<b>Quit</b> & more"));
}

QTEST_MAIN(MenuItemButtonStyleTest)
#include "tst_menuitembuttonstyle.moc"
