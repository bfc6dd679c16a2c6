#pragma once

#include "journal/journal.h"

#include <QByteArray>
#include <QHash>
#include <QString>

namespace tarvelo::report {

// What the competition database adds to a report, when it is given.
struct CompetitionInfo {
    QString description;
    QHash<QString, QVariant> timing; // the timing columns as they stand now ("FinalA"...)
};

struct HtmlOptions {
    QString journalName;                          // shown at the top
    QString generatedAt;                          // shown at the top
    QHash<QString, CompetitionInfo> competitions; // by competition code
};

// The report after the event: one self-contained page in Spanish (inline CSS and SVG, no script,
// nothing loaded from elsewhere, A4 when printed), one chapter per section of the journal.
QByteArray htmlReport(const journal::Contents& contents, const HtmlOptions& options);

} // namespace tarvelo::report
