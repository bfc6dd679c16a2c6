/*
 * Grabs the window as a picture, then writes the given state as JSON beside it, stopping at the
 * first failure.
 */
#include "board/snapshot.h"

#include "board/frmtarvelo.h"
#include "cycle/boardstate.h"

#include <QFile>
#include <QJsonDocument>
#include <QPixmap>

namespace tarvelo {

// `error` is set only on failure and must not be null then; success leaves its text untouched.
bool writeSnapshot(FrmTarvelo& window, const BoardState& state, const QString& prefix,
                   QString* error) {
    const QString picture = prefix + QStringLiteral(".png");
    if (!window.grab().save(picture, "PNG")) {
        *error = QStringLiteral("no se pudo escribir %1").arg(picture);
        return false;
    }
    QFile json(prefix + QStringLiteral(".json"));
    // Truncating replaces an earlier snapshot; a failure here leaves the new picture on disk.
    if (!json.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        json.write(QJsonDocument(state.toJson()).toJson()) < 0) {
        *error = QStringLiteral("no se pudo escribir %1").arg(json.fileName());
        return false;
    }
    return true;
}

} // namespace tarvelo
