// tarvelo-querytime: how long the pending-groups query takes through the board's database layer
// (the statement run and every row read into memory), for the figures in docs/performance.md.
// Usage: tarvelo-querytime DATABASE [RUNS] [SQL-FILE]
//   DATABASE: a `DataBase` value; RUNS: timed runs after three warm-up runs (default 50);
//   SQL-FILE: where to write the query text, for timing the same text elsewhere.
#include "data/config.h"
#include "data/database.h"
#include "data/queries.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>

using namespace tarvelo;

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: tarvelo-querytime DATABASE [RUNS] [SQL-FILE]\n");
        return 2;
    }
    const int runs = arguments.size() > 2 ? std::max(1, arguments[2].toInt()) : 50;
    try {
        Database db;
        db.open(arguments[1], false);
        RecordingMessageBoxes boxes;
        Config cfg(db, boxes);
        const QString sql = sConsultaPendientes(cfg);
        if (arguments.size() > 3) {
            QFile file(arguments[3]);
            if (!file.open(QIODevice::WriteOnly))
                return 1;
            file.write(sql.toUtf8() + '\n');
        }
        qsizetype rows = 0;
        for (int i = 0; i < 3; ++i)
            rows = db.openRecordset(sql).rowCount();
        QList<double> ms;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer timer;
            timer.start();
            rows = db.openRecordset(sql).rowCount();
            ms << double(timer.nsecsElapsed()) / 1e6;
        }
        std::sort(ms.begin(), ms.end());
        std::printf("rows %lld runs %d min %.2f median %.2f p90 %.2f max %.2f\n",
                    static_cast<long long>(rows), runs, ms.first(), ms[ms.size() / 2],
                    ms[ms.size() * 9 / 10], ms.last());
    } catch (const Failure& failure) {
        std::fprintf(stderr, "tarvelo-querytime: %s\n", qUtf8Printable(failure.description()));
        return 1;
    }
    return 0;
}
