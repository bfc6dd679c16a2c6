/*
 * Remembers the identity a path had when watch() ran and has check() compare it with the present
 * one.
 */
#include "data/filewatch.h"

#include "data/fileidentity.h"

namespace tarvelo {

void FileWatch::watch(const QString& path) {
    m_path = path;
    m_identity = fileIdentity(path);
    m_missing = false;
    m_lastLook.start();
}

void FileWatch::stop() {
    m_path.clear();
    m_identity.clear();
    m_missing = false;
    m_lastLook.invalidate();
}

FileWatch::State FileWatch::check() {
    if (m_lastLook.isValid() && m_lastLook.elapsed() < m_intervalMs)
        return m_missing ? State::Missing : State::Same;
    m_lastLook.start();
    const QByteArray identity = fileIdentity(m_path);
    m_missing = identity.isEmpty();
    if (m_missing)
        return State::Missing;
    // m_identity stays as watch() took it, so a replaced file is reported again at later looks
    // until watch() runs.
    return identity == m_identity ? State::Same : State::Replaced;
}

} // namespace tarvelo
