// make_chat_db <database> <SMS in the last 24 hours>: writes the realistic Messages database that
// bench_monitor measures on, for idle-cost.sh to run the application and the floor program on.
#include "RealisticChatDatabase.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_chat_db <database> <SMS in the last 24 hours>\n");
        return 2;
    }
    bool ok = false;
    const int recentSMS = QString::fromLocal8Bit(argv[2]).toInt(&ok);
    if (!ok || recentSMS < 0 || recentSMS * 2 > pinlet::bench::RealisticChatDatabase::totalMessages) {
        std::fprintf(stderr, "make_chat_db: %s is not a number of SMS that fits\n", argv[2]);
        return 2;
    }
    const pinlet::bench::RealisticChatDatabase db(QString::fromLocal8Bit(argv[1]), recentSMS);
    if (!db.isValid()) {
        std::fprintf(stderr, "make_chat_db: %s\n", qPrintable(db.errorString()));
        return 1;
    }
    return 0;
}
