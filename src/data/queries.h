#pragma once

#include <QString>

namespace tarvelo {

class Config;

// The generated schedule: the board's list ready-made, in display order.
inline constexpr char kConsultaGenerada[] = "SELECT * FROM TarveloGenerado ORDER BY posicion";

// The competition code as it may be spliced into SQL (values::isPlainWholeNumber: an optional
// sign and digits, blanks around them allowed). Any other text (empty, "7.0", "7 OR 1=1") is a
// type-mismatch failure, raised before anything runs.
void checkCompetitionCode(const QString& code);

// The pending-groups query for the competition code, read twice (once for each place the query
// names it), each read checked before it is spliced in.
QString sConsultaPendientes(const QString& codigo, const QString& codigoOtraVez);
// The same, reading `tarvelo_codcompeticion` from the configuration twice, as the tick does.
QString sConsultaPendientes(Config& cfg);

} // namespace tarvelo
