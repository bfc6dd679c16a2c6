#include "board/snapshot.h"

#include "board/frmtarvelo.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPixmap>

namespace tarvelo {

QJsonObject describeBoard(FrmTarvelo& window) {
    QJsonArray entries;
    const auto& lines = window.PicGrupos().printedLines();
    // Every entry is two printed lines in one colour.
    for (qsizetype i = 0; i + 1 < lines.size(); i += 2) {
        entries.append(QJsonObject{
            {QStringLiteral("line1"), lines[i].text},
            {QStringLiteral("line2"), lines[i + 1].text},
            {QStringLiteral("color"), double(lines[i].color)},
            {QStringLiteral("rgb"), colorFromValue(lines[i].color).name()},
        });
    }
    return QJsonObject{
        {QStringLiteral("clock"), window.lblHora().text()},
        {QStringLiteral("banner"), window.lblRetraso().text()},
        {QStringLiteral("messageScreen"), !window.pbMsg().isHidden()},
        {QStringLiteral("message"), window.lblMsg().text()},
        {QStringLiteral("headerStrip"), !window.PicProxGrupos().isHidden()},
        {QStringLiteral("entries"), entries},
    };
}

bool writeSnapshot(FrmTarvelo& window, const QString& prefix, QString* error) {
    const QString picture = prefix + QStringLiteral(".png");
    if (!window.grab().save(picture, "PNG")) {
        *error = QStringLiteral("no se pudo escribir %1").arg(picture);
        return false;
    }
    QFile json(prefix + QStringLiteral(".json"));
    if (!json.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        json.write(QJsonDocument(describeBoard(window)).toJson()) < 0) {
        *error = QStringLiteral("no se pudo escribir %1").arg(json.fileName());
        return false;
    }
    return true;
}

} // namespace tarvelo
