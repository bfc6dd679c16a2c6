/*
 * Turns a journal section into the JSON history of the day and tells listeners when that history
 * changes. HistoryWatcher polls with a timer, and each check passes two filters: an unchanged file
 * stamp saves reading the journal, and an unchanged tag saves the signal. historiaBody does the
 * conversion and also gives the empty history used when there is no section. pushWithHistory joins
 * the tag of such a body to the programme for the live page.
 */
#include "web/history.h"

#include "diag/trace.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tarvelo::web {

namespace {

QJsonObject when(const journal::Section& section, const QDateTime& at) {
    // Seconds since midnight of the section's date, divided by 60, so the minute can have a
    // fraction: 21:15:30 gives 1275.5, and 00:30 on the following day gives 1470.
    return {{QStringLiteral("hora"), at.toString(u"HH:mm:ss")},
            {QStringLiteral("min"),
             double(QDateTime(section.date, QTime(0, 0), at.timeSpec()).secsTo(at)) / 60.0}};
}

} // namespace

Body historiaBody(const journal::Section* section) {
    QJsonObject object;
    QJsonArray retrasos, rondas, cortes;
    if (section) {
        object.insert(QStringLiteral("competicion"), section->competition);
        object.insert(QStringLiteral("fecha"), section->date.toString(Qt::ISODate));
        for (const journal::DelayRecord& d : section->delays) {
            QJsonObject o = when(*section, d.seen.at);
            o.insert(QStringLiteral("retraso"), d.after);
            o.insert(QStringLiteral("causa"), journal::causeName(d.cause));
            retrasos.append(o);
        }
        for (const journal::RoundRecord& r : section->rounds) {
            QJsonObject o = when(*section, r.seen.at);
            o.insert(QStringLiteral("grupo"), r.round.grupo);
            o.insert(QStringLiteral("fase"), r.round.faseTexto);
            o.insert(QStringLiteral("programada"), r.round.hora.toString(u"HH:mm"));
            o.insert(QStringLiteral("retraso"), r.delayAfter);
            rondas.append(o);
        }
        std::optional<QJsonObject> corte;
        for (const journal::EventRecord& e : section->events) {
            // Pairs starts with ends. A second start during an open outage and an end without a
            // start are both ignored: starts at 10:00 and 10:05 with an end at 10:10 give one
            // outage from 10:00 to 10:10. One still open after the loop is written without
            // "hasta".
            if (e.kind == journal::EventKind::OutageStart && !corte) {
                corte = when(*section, e.seen.at);
            } else if (e.kind == journal::EventKind::OutageEnd && corte) {
                const QJsonObject end = when(*section, e.seen.at);
                cortes.append(
                    QJsonObject{{QStringLiteral("desde"), *corte}, {QStringLiteral("hasta"), end}});
                corte.reset();
            }
        }
        if (corte)
            cortes.append(QJsonObject{{QStringLiteral("desde"), *corte}});
    }
    object.insert(QStringLiteral("retrasos"), retrasos);
    object.insert(QStringLiteral("rondas"), rondas);
    object.insert(QStringLiteral("cortes"), cortes);
    Body body;
    body.bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    body.etag = etagOf(body.bytes);
    return body;
}

QByteArray pushWithHistory(const Answers& answers, const QByteArray& historiaEtag) {
    // The tags and the programme go in unescaped, so each must already be a JSON value; an empty
    // historiaEtag would break the message.
    const QByteArray message = QByteArrayLiteral("{\"tipo\":\"programa\",\"etag\":") +
                               answers.programaBody.etag + QByteArrayLiteral(",\"historia\":") +
                               historiaEtag + QByteArrayLiteral(",\"programa\":") +
                               answers.programaBody.bytes + '}';
    return qCompress(message, 6).mid(4); // as Answers::push: a zlib stream
}

HistoryWatcher::HistoryWatcher(QString path, int pollMs, QObject* parent)
    : QObject(parent), m_path(std::move(path)), m_pollMs(pollMs) {
    // Queued connections, such as those between threads, need the type registered to carry the
    // signal's argument.
    qRegisterMetaType<tarvelo::web::Body>();
}

HistoryWatcher::~HistoryWatcher() = default;

void HistoryWatcher::start() {
    // Made here and not in the constructor, so the timer belongs to the thread that runs start(),
    // even if the watcher was moved there first. Later calls reuse it, which keeps the connection
    // single.
    if (!m_timer) {
        m_timer = std::make_unique<QTimer>();
        connect(m_timer.get(), &QTimer::timeout, this, &HistoryWatcher::check);
    }
    m_timer->start(m_pollMs);
    check();
}

void HistoryWatcher::stop() {
    if (m_timer)
        m_timer->stop();
}

void HistoryWatcher::check() {
    // The file and its WAL as they stand: an append changes one of them.
    QByteArray stamp;
    // Size and modification time of each file, with "-1:0;" for a missing one. The stamp is taken
    // before the read, so an append during the read shows up as a difference at the next poll.
    for (const QString& file : {m_path, m_path + QStringLiteral("-wal")}) {
        const QFileInfo info(file);
        stamp += QByteArray::number(info.exists() ? info.size() : -1) + ':' +
                 QByteArray::number(info.exists() ? info.lastModified().toMSecsSinceEpoch() : 0) +
                 ';';
    }
    if (stamp == m_stamp)
        return;
    QString error;
    const auto contents = journal::readJournal(m_path, &error, true);
    if (!contents && !m_failing)
        traceLine(QStringLiteral("tarvelo-web: ") + error);
    m_failing = !contents;
    if (contents)
        m_stamp = stamp; // a failed read is tried again at the next poll
    // A failed read and a journal without sections both give the empty history. Its bytes don't
    // vary, so the tag test below lets it out once and not at every poll.
    const Body body = historiaBody(
        contents && !contents->sections.isEmpty() ? &contents->sections.constLast() : nullptr);
    if (body.etag == m_etag)
        return;
    m_etag = body.etag;
    Q_EMIT computed(body);
}

} // namespace tarvelo::web
