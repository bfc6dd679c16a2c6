#pragma once

#include <QLatin1StringView>
#include <QString>

#include <optional>
#include <span>

// The catalogue of the board's settings: every variable of the table `cfg` that the board reads
// or writes, written once. The configuration reads use its names; a new database, the check,
// the demo generator and the README's table are made from it or checked against it.
namespace tarvelo::settings {

inline constexpr QLatin1StringView kControlTarvelo{"Control_tarvelo"};
inline constexpr QLatin1StringView kNumGruposLetrero{"num_grupos_letrero"};
inline constexpr QLatin1StringView kRetrasoLetrero{"retraso_letrero"};
inline constexpr QLatin1StringView kAvanceLetrero{"avance_letrero"};
inline constexpr QLatin1StringView kLineasLetrero{"lineas_letrero"};
inline constexpr QLatin1StringView kTamFuenteLetrero{"tam_fuente_letrero"};
inline constexpr QLatin1StringView kAvanzarGrupo{"avanzar_grupo"};
inline constexpr QLatin1StringView kIntervaloLetrero{"intervalo_letrero"};
inline constexpr QLatin1StringView kContadorProxGrupos{"contador_prox_grupos"};
inline constexpr QLatin1StringView kGenerarTarvelo{"generar_tarvelo"};
inline constexpr QLatin1StringView kTarveloGenerado{"tarvelo_generado"};
inline constexpr QLatin1StringView kTarveloCodCompeticion{"tarvelo_codcompeticion"};
inline constexpr QLatin1StringView kMsgBienvenida{"msg_bienvenida"};
inline constexpr QLatin1StringView kDifHora{"dif_hora"};
inline constexpr QLatin1StringView kActTarveloAuto{"act_tarvelo_auto"};
inline constexpr QLatin1StringView kRetrasoAuto{"retraso_auto"};
inline constexpr QLatin1StringView kRetrasoDefecto{"retraso_defecto"};

// How the board turns the stored text into what it uses.
enum class ReadAs {
    Text,    // used as it stands
    Flag,    // compared exactly, case included and nothing trimmed, with one word
    Number,  // the leading number of the text
    Whole16, // the leading number rounded half to even; outside 16 bits is an overflow
    Whole32, // the same in 32 bits
    Code,    // the competition code: spliced into SQL, and read as a 16-bit integer text
};

enum class ReadWhen {
    AtStart,   // once, when the board starts; a change needs a restart
    AtEveryUse // from the table each time it is needed
};

// The values the board accepts, where narrower than what the reading gives, and what a value
// outside them does (UTF-8, Spanish, for the check).
struct Range {
    qint64 lowest;
    qint64 highest;
    const char* outside;
};

struct Setting {
    QLatin1StringView name;
    ReadAs readAs;
    ReadWhen when;
    const char* typical;         // UTF-8; what a new database stores
    const char* description;     // UTF-8, Spanish; the description column of the row
    const char* meaning;         // UTF-8, English; the README's settings table
    QLatin1StringView word = {}; // ReadAs::Flag: the word it is compared with
    std::optional<Range> accepted = {};

    QString typicalValue() const { return QString::fromUtf8(typical); }
    QString descriptionText() const { return QString::fromUtf8(description); }
};

// Every setting, in the order of the README's table.
std::span<const Setting> all();

} // namespace tarvelo::settings
