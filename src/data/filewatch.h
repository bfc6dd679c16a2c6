#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

namespace tarvelo {

// Whether a path still names the file a connection opened. The path is looked at no more often
// than every `intervalMs`: between two looks the last answer stands (a missing file stays
// missing, anything else reads as the same file).
class FileWatch {
public:
    enum class State { Same, Replaced, Missing };

    static constexpr qint64 kDefaultIntervalMs = 200;

    explicit FileWatch(qint64 intervalMs = kDefaultIntervalMs) : m_intervalMs(intervalMs) {}

    // Takes the file at the path now as the one opened.
    void watch(const QString& path);
    // Forgets the file: nothing is watched.
    void stop();
    bool isWatching() const { return !m_path.isEmpty(); }
    const QString& path() const { return m_path; }

    State check();

private:
    qint64 m_intervalMs;
    QString m_path;
    QByteArray m_identity;
    QElapsedTimer m_lastLook;
    bool m_missing = false;
};

} // namespace tarvelo
