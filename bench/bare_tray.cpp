// bare_tray [port]: the smallest Qt program that lives in the tray the way Pinlet does: a
// QApplication with a tray icon and a TCP server listening on loopback, doing nothing else. What it
// holds resident is what any Qt tray application holds; idle-cost.sh sets Pinlet's resident size
// beside it.
#include <QApplication>
#include <QHostAddress>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    const quint16 port = argc > 1 ? quint16(QString::fromLocal8Bit(argv[1]).toUInt()) : 9235;

    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, port)) {
        std::fprintf(stderr, "bare_tray: cannot listen on port %u\n", unsigned(port));
        return 1;
    }

    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::transparent);
    QPainter(&pixmap).fillRect(4, 4, 14, 14, Qt::black);
    QSystemTrayIcon tray{QIcon(pixmap)};
    // Shown once a tray exists, as Pinlet's item is.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QSystemTrayIcon::isSystemTrayAvailable()) {
            tray.show();
            poll.stop();
        }
    });
    poll.start(100);
    return QApplication::exec();
}
