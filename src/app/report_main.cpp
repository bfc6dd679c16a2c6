#include "report/reportcommand.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

// tarvelo-report: the CSV export and the report after the event, from a journal of the day.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    return tarvelo::report::runReport(app.arguments().mid(1), out, err);
}
