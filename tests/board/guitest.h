#pragma once

#include "board/frmtarvelo.h"
#include "data/config.h"
#include "data/database.h"
#include "delay/clock.h"
#include "diag/messagebox.h"

#include <QApplication>
#include <QTest>

#include <functional>

namespace tarvelo::test {

// Keeps every box, and lets a test act while a box is open (as events keep running then).
class ProbeBoxes : public RecordingMessageBoxes {
public:
    std::function<void()> whileOpen;

protected:
    void present(const MessageBox& box) override {
        RecordingMessageBoxes::present(box);
        if (whileOpen)
            whileOpen();
    }
};

// A board window with its parts, none of them started: the database stays closed until a test
// opens it.
struct BoardUnderTest {
    Database db;
    ProbeBoxes boxes;
    Config cfg{db, boxes};
    FixedClock clock;
    FrmTarvelo window{db, cfg, boxes, clock};
};

} // namespace tarvelo::test

// main() of a board test: the offscreen platform is forced here, since not every way of
// discovering and running the tests passes the environment set for ctest.
#define TARVELO_GUI_TEST_MAIN(TestClass)                                                           \
    int main(int argc, char* argv[]) {                                                             \
        qputenv("QT_QPA_PLATFORM", "offscreen");                                                   \
        QApplication app(argc, argv);                                                              \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
