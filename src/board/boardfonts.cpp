#include "board/boardfonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace tarvelo {

namespace {
const QString kImpact = QStringLiteral("Impact");
}

void registerBoardFonts() {
    const QString substitute = QString::fromLatin1(kImpactSubstitute);
    if (!QFont::substitutes(kImpact).contains(substitute))
        QFont::insertSubstitution(kImpact, substitute);
}

QFont arialFont(double points, bool bold) {
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

QFont impactFont(double points) {
    QFont font(kImpact);
    font.setPointSizeF(points);
    // Impact's regular face is as heavy as most faces' bold: its stand-in is drawn bold.
    font.setBold(!QFontDatabase::hasFamily(kImpact));
    return font;
}

} // namespace tarvelo
