#include "board/boardfonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace tarvelo {

namespace {
const QString kImpact = QStringLiteral("Impact");
}

void registerBoardFonts() {
    QStringList impact{QString::fromLatin1(kImpactSubstitute)};
#ifdef Q_OS_WIN
    // A Windows without Impact: a narrow Arial where Office left one, else Arial itself (drawn
    // bold, as every stand-in is); without Arial either (Wine), its metric twin Liberation Sans.
    impact << QStringLiteral("Arial Narrow") << QStringLiteral("Arial")
           << QStringLiteral("Liberation Sans");
    if (!QFont::substitutes(QStringLiteral("Arial")).contains(QStringLiteral("Liberation Sans")))
        QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
#endif
    for (const QString& substitute : std::as_const(impact)) {
        if (!QFont::substitutes(kImpact).contains(substitute))
            QFont::insertSubstitution(kImpact, substitute);
    }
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
