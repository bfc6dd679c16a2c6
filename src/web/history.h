#pragma once

#include "journal/journal.h"
#include "web/answers.h"

#include <QObject>
#include <QTimer>

#include <memory>

namespace tarvelo::web {

// `/api/historia`: the day so far from a journal (its newest section): the delay changes with
// their cause and the rounds seen finishing, each with its time of day and its minute counted
// from the section's date (past 1440 after midnight), and the outages.
Body historiaBody(const journal::Section* section);

// The push message of the live page: the whole day, as `Answers::push`, and the tag of the
// history of the day, so that a page asks for `/api/historia` only when it changed.
QByteArray pushWithHistory(const Answers& answers, const QByteArray& historiaEtag);

// Watches a journal file (written by the board or by another watcher) and computes the history
// when the file or its WAL changed. A journal that cannot be read leaves one line on standard
// error until it can be read again, and an empty history meanwhile.
class HistoryWatcher : public QObject {
    Q_OBJECT
public:
    explicit HistoryWatcher(QString path, int pollMs = 500, QObject* parent = nullptr);
    ~HistoryWatcher() override;

    void check();

public Q_SLOTS:
    void start();
    void stop();

Q_SIGNALS:
    void computed(tarvelo::web::Body historia);

private:
    QString m_path;
    int m_pollMs;
    std::unique_ptr<QTimer> m_timer;
    QByteArray m_stamp;
    QByteArray m_etag;
    bool m_failing = false;
};

} // namespace tarvelo::web
