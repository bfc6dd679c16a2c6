#pragma once

#include "diag/failure.h"
#include "diag/messagebox.h"

namespace tarvelo {

// The report text: "Error # ", the number (a blank before it unless it is negative), the context,
// " fue generado por ", the source, a lone carriage return and the description.
QString textoError(qint32 number, const QString& sContexto, const QString& source,
                   const QString& description);

// Shows the error report of a failure caught by the caller: no icon, title "Error", the
// failure's help reference. A failure numbered 0 shows nothing.
void MostrarError(const QString& sContexto, const Failure& failure, MessageBoxes& boxes);

} // namespace tarvelo
