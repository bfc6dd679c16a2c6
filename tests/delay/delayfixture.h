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
#include <QUuid>

namespace tarvelo::test {

// A competition database opened as the board opens it, with the board's configuration reader
// and a recording banner. The working directory, where the log goes, is the database's
// temporary directory while the fixture lives.
class DelayFixture : public Fixture {
public:
    DelayFixture() {
        QDir::setCurrent(dir());
        db.open(path(), false);
    }
    ~DelayFixture() { QDir::setCurrent(m_previousDir); }

    // The entries of the log, in the order written; none when there is no log.
    QStringList logEntries() const {
        QFile file(QString::fromLatin1(kLogFile));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(file.readAll())
            .split(QStringLiteral("\r\n\r\n"), Qt::SkipEmptyParts);
    }

    QVariant difHora() {
        return scalar(QStringLiteral("SELECT valor FROM cfg WHERE variable = 'dif_hora'"));
    }

private:
    QString m_previousDir = QDir::currentPath();

public:
    Database db{QStringLiteral("delay-") + QUuid::createUuid().toString()};
    RecordingMessageBoxes boxes;
    Config cfg{db, boxes};
    RecordingDelayBanner banner;
};

} // namespace tarvelo::test
