// The tray item with a StatusNotifierItem tray that starts after it, on an X server and a private
// D-Bus bus of the test's own: the tray is our own watcher (pinlet-test-sni-watcher), started
// late, restarted, and asked to activate the item as a tray does on a click.
#include "Platform/StatusItem.h"
#include "Platform/StatusPanel.h"

#include "PrivateSessionBus.h"
#include "X11Desktop.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>
#include <QtEndian>

#include <cstdlib>
#include <memory>

using namespace pinlet;

namespace {

constexpr int waitLimit = 30'000;

// The watcher, with the lines it printed.
class Watcher {
public:
    // `arguments`: "--replace" takes the name over from a running watcher.
    bool start(const QStringList& arguments = {}) {
        process_.setProgram(QStringLiteral(PINLET_TEST_SNI_WATCHER_PATH));
        process_.setArguments(arguments);
        process_.start();
        return process_.waitForStarted(waitLimit) && waitForLine(QStringLiteral("ready"));
    }
    void stop() {
        process_.terminate();
        process_.waitForFinished(waitLimit);
    }
    ~Watcher() { stop(); }

    // Everything printed so far, also what is still in the pipe.
    QStringList lines() {
        while (process_.waitForReadyRead(0))
            ;
        output_ += QString::fromUtf8(process_.readAllStandardOutput());
        return output_.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    bool waitForLine(const QString& line) {
        return QTest::qWaitFor([&] { return lines().contains(line); }, waitLimit);
    }
    // The services that registered an item, in order.
    QStringList registered() {
        QStringList services;
        for (const QString& line : lines())
            if (line.startsWith(QLatin1String("registered ")))
                services << line.mid(11);
        return services;
    }
    // What the watcher holds now, as a tray asks it.
    QStringList items() const {
        QDBusInterface watcher(QStringLiteral("org.kde.StatusNotifierWatcher"),
                               QStringLiteral("/StatusNotifierWatcher"),
                               QStringLiteral("org.kde.StatusNotifierWatcher"));
        return watcher.property("RegisteredStatusNotifierItems").toStringList();
    }

private:
    QProcess process_;
    QString output_;
};

// The icon as a tray reads it from the item: its IconPixmap images, by side.
QMap<int, QImage> iconPixmaps(const QString& service) {
    QDBusMessage get = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("IconPixmap");
    const QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(get);
    // The item answers from this very thread, so the event loop runs while the call waits.
    if (!QTest::qWaitFor([&] { return pending.isFinished(); }, waitLimit))
        return {};
    const QDBusPendingReply<QDBusVariant> reply = pending;
    if (reply.isError())
        return {};
    const auto images = reply.value().variant().value<QDBusArgument>();
    QMap<int, QImage> bySide;
    images.beginArray();
    while (!images.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray pixels; // ARGB32 in network byte order
        images.beginStructure();
        images >> width >> height >> pixels;
        images.endStructure();
        QImage image(width, height, QImage::Format_ARGB32);
        if (pixels.size() != qsizetype(width) * height * 4)
            return {};
        for (int i = 0; i < width * height; ++i)
            image.setPixel(i % width, i / width, qFromBigEndian<quint32>(pixels.constData() + 4 * i));
        bySide.insert(width, image);
    }
    images.endArray();
    return bySide;
}

int opaquePixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) == 255 ? 1 : 0;
    return count;
}

bool displayStarted = false;
QString displayError;

} // namespace

class StatusItemSniTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void itemRegistersWithATrayThatStartsLateAndAgainWhenItRestarts_data();
    void itemRegistersWithATrayThatStartsLateAndAgainWhenItRestarts();
    void doubleClickInTheTrayOpensThePanelOnce();
};

void StatusItemSniTest::initTestCase() {
    if (!displayStarted)
        QSKIP(qPrintable("The tray is tested on an X display of its own: " + displayError));
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
}

void StatusItemSniTest::itemRegistersWithATrayThatStartsLateAndAgainWhenItRestarts_data() {
    QTest::addColumn<bool>("takenOver");
    QTest::newRow("the tray ends, then starts again") << false;
    QTest::newRow("a new tray takes over from the running one") << true;
}

void StatusItemSniTest::itemRegistersWithATrayThatStartsLateAndAgainWhenItRestarts() {
    QFETCH(bool, takenOver);
    StatusItem item(QStringLiteral("Pinlet"), QStringLiteral("menu.icon"));
    auto* content = new QWidget;
    content->setFixedSize(336, 120);
    item.setContent(content);
    QVERIFY(!item.isInTray());

    auto tray = std::make_unique<Watcher>();
    QVERIFY(tray->start());
    QTRY_COMPARE_WITH_TIMEOUT(tray->registered().size(), 1, waitLimit);
    QVERIFY(item.isInTray());
    const QString service = tray->registered().front();
    QVERIFY2(service.startsWith(QLatin1String("org.kde.StatusNotifierItem-")) || service.startsWith(':'),
             qPrintable(service));

    // The tray picks the size it shows among those the item offers, each drawn for it.
    const QMap<int, QImage> icon = iconPixmaps(service.section('/', 0, 0));
    QCOMPARE(icon.keys(), (QList<int>{16, 22, 24, 32, 48, 64}));
    for (const QImage& image : icon)
        QVERIFY2(opaquePixels(image) >= image.width(), qPrintable(QString::number(image.width())));

    // A click in the tray reaches the item over the bus and opens the panel.
    QDBusMessage activate = QDBusMessage::createMethodCall(
        service.section('/', 0, 0), QStringLiteral("/StatusNotifierItem"),
        QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
    activate << 640 << 10;
    QDBusConnection::sessionBus().asyncCall(activate);
    QTRY_VERIFY_WITH_TIMEOUT(item.isPanelVisible(), waitLimit);
    item.hidePanel();

    // The tray restarts: a new watcher that knows nothing of the old one's items.
    QSignalSpy appeared(&item, &StatusItem::trayAppeared);
    auto next = std::make_unique<Watcher>();
    if (takenOver) {
        QVERIFY(next->start({QStringLiteral("--replace")}));
        QVERIFY(tray->waitForLine(QStringLiteral("replaced")));
    } else {
        tray->stop();
        QVERIFY(next->start());
    }
    tray = std::move(next);
    QTRY_VERIFY_WITH_TIMEOUT(!appeared.isEmpty(), waitLimit);
    QTRY_COMPARE_WITH_TIMEOUT(tray->items().size(), 1, waitLimit);
    QVERIFY(item.isInTray());
    // Every registration has reached the watcher: it answered a call sent after them on the same
    // connection. A second one would show a second icon until the tray noticed that its owner
    // had gone, and forever in a tray that does not check.
    QCOMPARE(tray->registered().size(), 1);
}

// waybar passes on each press of a double-click, and the double-click itself, as a click.
void StatusItemSniTest::doubleClickInTheTrayOpensThePanelOnce() {
    StatusItem item(QStringLiteral("Pinlet"), QStringLiteral("menu.icon"));
    auto* content = new QWidget;
    content->setFixedSize(336, 120);
    item.setContent(content);
    Watcher tray;
    QVERIFY(tray.start());
    QTRY_COMPARE_WITH_TIMEOUT(tray.registered().size(), 1, waitLimit);
    const QString service = tray.registered().front().section('/', 0, 0);
    // Long enough for the three calls to make one double-click on a loaded machine.
    const int doubleClickInterval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(10'000);
    QSignalSpy activations(item.trayIcon(), &QSystemTrayIcon::activated);

    for (int press = 0; press < 3; ++press) {
        QDBusMessage activate = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
                                                               QStringLiteral("org.kde.StatusNotifierItem"),
                                                               QStringLiteral("Activate"));
        activate << 640 << 10;
        QDBusConnection::sessionBus().asyncCall(activate);
    }
    QTRY_COMPARE_WITH_TIMEOUT(activations.size(), 3, waitLimit);
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(doubleClickInterval);
    QVERIFY(item.panel()->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(item.isPanelVisible(), waitLimit);
    item.hidePanel();
}

int main(int argc, char* argv[]) {
    pinlet::test::PrivateSessionBus bus;
    if (!bus.startOrReport())
        return 1;
    pinlet::test::X11Desktop display;
    displayStarted = display.start(&displayError);
    if (displayStarted)
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    QApplication app(argc, argv);
    StatusItemSniTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_statusitem_sni.moc"
