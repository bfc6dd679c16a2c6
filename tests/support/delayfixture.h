#pragma once

#include "data/config.h"
#include "data/database.h"
#include "delay/banner.h"
#include "diag/messagebox.h"
#include "diag/querylog.h"
#include "support/fixture.h"

#include <QDir>
#include <QFile>
#include <QStringList>

namespace tarvelo::test {

// A competition database opened as the board opens it, with the board's configuration reader
// and a recording banner. The log goes to the database's temporary directory.
class DelayFixture : public Fixture {
public:
    DelayFixture() { db.open(path(), false); }

    QString logFile() const { return QDir(dir()).filePath(QString::fromLatin1(kLogFile)); }

    // The entries of the log, in the order written; none when there is no log.
    QStringList logEntries() const {
        QFile file(logFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(file.readAll())
            .split(QStringLiteral("\r\n\r\n"), Qt::SkipEmptyParts);
    }

    QVariant difHora() {
        return scalar(QStringLiteral("SELECT valor FROM cfg WHERE variable = 'dif_hora'"));
    }

    Database db;
    RecordingMessageBoxes boxes;
    Config cfg{db, boxes};
    RecordingDelayBanner banner;
};

} // namespace tarvelo::test
