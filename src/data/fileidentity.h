#pragma once

#include <QByteArray>
#include <QString>

namespace tarvelo {

// Which file a path names: device and inode (volume serial number and file index on Windows),
// as text; empty when no file is there. Two paths name the same file when their identities are
// equal, and a path names another file once the file was replaced (a save by rename, a restore).
QByteArray fileIdentity(const QString& path);

} // namespace tarvelo
