#pragma once

#include "PrivateSessionBus.h"

#include <QApplication>
#include <QTest>

// A main() for a Qt Test program whose tests talk over D-Bus: starts a PrivateSessionBus before
// the QApplication exists (so every session-bus use in the process, Qt's own included, goes to
// it), runs the tests, and stops the bus when the program ends.
#define PINLET_TEST_MAIN_WITH_PRIVATE_BUS(TestObject)                                                        \
    int main(int argc, char* argv[]) {                                                                       \
        pinlet::test::PrivateSessionBus bus;                                                                 \
        if (!bus.startOrReport())                                                                            \
            return 1;                                                                                        \
        QApplication app(argc, argv);                                                                        \
        TestObject tc;                                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }
