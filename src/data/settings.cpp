#include "data/settings.h"

#include <array>

namespace tarvelo::settings {

namespace {

using enum ReadAs;
using enum ReadWhen;

// The typical values are those a new database gets: values the board runs well on.
constexpr std::array kSettings = {
    Setting{kControlTarvelo, Flag, AtEveryUse, "Auto",
            "Modo del tablero: Auto lo actualiza, otro texto lo detiene",
            "`Auto`: the board runs; any other text stops it at the next tick",
            QLatin1StringView("Auto")},
    Setting{kNumGruposLetrero, Whole16, AtStart, "10",
            "Grupos que se muestran en cada actualización", "groups painted on the list"},
    Setting{kRetrasoLetrero, Whole16, AtStart, "25",
            "Ticks del temporizador por cada actualización de la lista",
            "timer ticks per refresh (the ticks between only scroll)"},
    Setting{kAvanceLetrero, Whole16, AtStart, "1", "Píxeles que sube la lista en cada tick",
            "pixels the list moves up at each tick"},
    Setting{kLineasLetrero, Whole16, AtStart, "20",
            "Líneas de texto de cada superficie de la lista",
            "text lines of each of the two scrolling surfaces"},
    Setting{kTamFuenteLetrero, Whole16, AtStart, "16", "Tamaño en puntos de la letra de la lista",
            "font size of the list, in points"},
    Setting{kAvanzarGrupo, Flag, AtStart, "N",
            "S: se salta el primer grupo cuya hora corregida ya ha pasado",
            "`S`: a first group whose corrected time has passed is skipped (never a session "
            "opener)",
            QLatin1StringView("S")},
    // The board timer takes intervals of 0 to 65535 ms; anything else stops the start-up.
    Setting{kIntervaloLetrero,
            Whole32,
            AtStart,
            "20",
            "Milisegundos entre ticks del temporizador (0 a 65535)",
            "milliseconds between timer ticks, 0 to 65535 (0: the timer never ticks)",
            {},
            Range{0, 65535,
                  "el temporizador del tablero solo acepta de 0 a 65535 milisegundos "
                  "y el tablero no arrancará"}},
    Setting{kContadorProxGrupos, Whole32, AtEveryUse, "10",
            "Actualizaciones que se ve la cabecera tras un cambio",
            "refreshes the header strip stays up after the first group changes (0 or less: "
            "always)"},
    Setting{kGenerarTarvelo, Flag, AtEveryUse, "S",
            "S: la lista sale de la consulta de grupos pendientes",
            "`S`: the list comes from the schedule and the scores (the pending-groups query)",
            QLatin1StringView("S")},
    Setting{kTarveloGenerado, Flag, AtEveryUse, "N",
            "S: la lista se lee de la tabla TarveloGenerado",
            "`S` (when `generar_tarvelo` is not): the list is read ready-made from "
            "`TarveloGenerado`",
            QLatin1StringView("S")},
    Setting{kTarveloCodCompeticion, Code, AtEveryUse, "1",
            "Código de la competición que se muestra",
            "code of the competition shown (`codigo` in `competiciones`): a whole number, "
            "blanks around it allowed"},
    Setting{kMsgBienvenida, Text, AtEveryUse, "",
            "Texto de bienvenida; vacío muestra la descripción",
            "welcome text; empty shows the competition's description"},
    // Read as a number for the corrected times and as a 16-bit whole number by the banner:
    // the narrower reading is the one that must hold.
    Setting{kDifHora, Whole16, AtEveryUse, "0",
            "Retraso actual en minutos (positivo: retraso; negativo: adelanto)",
            "the current delay in minutes, written by the board (positive: behind, negative: "
            "ahead)"},
    Setting{kActTarveloAuto, Flag, AtEveryUse, "S", "N desactiva el cálculo automático del retraso",
            "`N` switches the automatic delay computation off", QLatin1StringView("N")},
    Setting{kRetrasoAuto, Flag, AtEveryUse, "N",
            "S: al empezar tarde una sesión se suma retraso_defecto",
            "`S`: when a session opener is late, `retraso_defecto` is added to the delay",
            QLatin1StringView("S")},
    Setting{kRetrasoDefecto, Number, AtEveryUse, "5",
            "Minutos que se suman al empezar tarde una sesión",
            "minutes added to the delay at a late session start"},
};

} // namespace

std::span<const Setting> all() {
    return kSettings;
}

} // namespace tarvelo::settings
