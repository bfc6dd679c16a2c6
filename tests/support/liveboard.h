#pragma once

// The assembled board with its window, for the tests that need the widgets: painting, layout,
// geometry and input. Link tarvelo_board.

#include "board/boardparts.h"
#include "support/boardfixture.h"

#include <QApplication>
#include <QTest>

namespace tarvelo::test {

// The board as the program assembles it, on a competition day, with a fixed clock and boxes and
// a window system that only record.
class LiveBoard {
public:
    void start(QTime now = QTime(9, 0)) {
        clock.set(now);
        board.start();
    }
    void startAndShowList(QTime now = QTime(9, 0)) {
        start(now);
        board.cycle.runKeyCommand(u'c');
    }

    FrmTarvelo& window() { return board.window; }
    RefreshCycle& cycle() { return board.cycle; }
    // The lines printed on the first ticker surface.
    QStringList lines() {
        QStringList texts;
        for (const auto& line : board.window.PicGrupos().printedLines())
            texts << line.text;
        return texts;
    }

    Competition day;
    ProbeBoxes boxes;
    FixedClock clock;
    RecordingWindowSystem windowSystem;
    BoardParts board{
        boxes, clock, windowSystem, {day.profileFile(), day.logFile()}, databaseMode()};
};

} // namespace tarvelo::test

// main() of a test with widgets: the offscreen platform is forced here, since not every way of
// discovering and running the tests passes the environment set for ctest.
#define TARVELO_GUI_TEST_MAIN(TestClass)                                                           \
    int main(int argc, char* argv[]) {                                                             \
        qputenv("QT_QPA_PLATFORM", "offscreen");                                                   \
        QApplication app(argc, argv);                                                              \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
