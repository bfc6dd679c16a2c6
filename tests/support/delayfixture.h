#pragma once

#include "data/config.h"
#include "data/database.h"
#include "delay/banner.h"
#include "diag/messagebox.h"
#include "diag/querylog.h"
#include "support/fixture.h"

#include <QDir>
#include <QStringList>

namespace tarvelo::test {

// A competition database opened as the board opens it, with the board's configuration reader
// and a recording banner. The log goes to the database's temporary directory.
class DelayFixture {
public:
    DelayFixture() { db.open(file.path(), false); }

    QString logFile() const { return QDir(file.dir()).filePath(QString::fromLatin1(kLogFile)); }
    QStringList logEntries() const { return test::logEntries(logFile()); }

    Fixture file;
    Database db;
    RecordingMessageBoxes boxes;
    Config cfg{db, boxes};
    RecordingDelayBanner banner;
};

} // namespace tarvelo::test
