#pragma once

#include <QApplication>
#include <QTest>

// main() of a board test: the offscreen platform is forced here, since not every way of
// discovering and running the tests passes the environment set for ctest.
#define TARVELO_GUI_TEST_MAIN(TestClass)                                                           \
    int main(int argc, char* argv[]) {                                                             \
        qputenv("QT_QPA_PLATFORM", "offscreen");                                                   \
        QApplication app(argc, argv);                                                              \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
