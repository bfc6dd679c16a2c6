#include "web/boardsource.h"

#include "data/timeofday.h"
#include "delay/banner.h"

namespace tarvelo::web {

namespace {

// Entry colours by place in the list: the group going out next, the one after, the rest.
constexpr quint32 kColorPrimero = 128;   // dark red
constexpr quint32 kColorSegundo = 32896; // olive
constexpr quint32 kColorResto = 16384;   // dark green

} // namespace

BoardState boardStateFor(Database& /*db*/, Config& cfg, const Programme& programme, QTime now) {
    BoardState state;
    state.clock = timeofday::format(now);
    state.banner = captionFor(cfg.whole16(QStringLiteral("dif_hora")));
    const qint16 numGrupos = cfg.whole16(QStringLiteral("num_grupos_letrero"));
    for (const ScheduleRow& row : programme.rows) {
        if (!row.pendiente)
            continue;
        if (state.entries.size() >= numGrupos)
            break;
        const qsizetype n = state.entries.size();
        QString line2 = row.corregida + QStringLiteral(" - ") + row.fase;
        if (row.round.repesca == 1)
            line2 += QStringLiteral("(Rep)");
        state.entries << BoardEntry{row.grupo, line2,
                                    n == 0   ? kColorPrimero
                                    : n == 1 ? kColorSegundo
                                             : kColorResto};
    }
    const bool anyPending = programme.siguiente >= 0;
    state.messageScreen = !anyPending;
    if (!anyPending) {
        const QString welcome = cfg.text(QStringLiteral("msg_bienvenida"));
        state.message = welcome.isEmpty() ? programme.competicion : welcome;
    }
    state.headerStrip = true;
    return state;
}

} // namespace tarvelo::web
