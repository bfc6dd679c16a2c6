/*
 * Builds the text for a failure and shows it in a message box, except for failure number 0.
 */
#include "diag/errorreport.h"

namespace tarvelo {

QString textoError(qint32 number, const QString& sContexto, const QString& source,
                   const QString& description) {
    QString text = QStringLiteral("Error # ");
    // Non-negative numbers get a second space before them, while for -5 the minus sign takes that
    // place.
    if (number >= 0)
        text += QLatin1Char(' ');
    text += QString::number(number);
    // Joined without a separator, so any space must come with sContexto.
    text += sContexto;
    text += QStringLiteral(" fue generado por ");
    text += source;
    text += QLatin1Char('\r');
    text += description;
    return text;
}

void MostrarError(const QString& sContexto, const Failure& failure, MessageBoxes& boxes) {
    if (failure.number() == 0)
        return;
    boxes.show(MessageBox{
        textoError(failure.number(), sContexto, failure.source(), failure.description()),
        QStringLiteral("Error"), BoxIcon::None, failure.helpFile(), failure.helpContext()});
}

} // namespace tarvelo
