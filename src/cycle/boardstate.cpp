/*
 * Builds the board value shown before start-up and turns a board value into JSON, where an entry
 * carries its place's colour both as a number and as text.
 */
#include "cycle/boardstate.h"

#include <QJsonArray>

namespace tarvelo {

// Red sits in the low byte, so the text lists the bytes from the lowest up: 32896 is 0x8080 and
// gives "#808000", and 16384 is 0x4000 and gives "#004000".
QString rgbName(quint32 color) {
    const quint32 red = color & 0xff;
    const quint32 green = (color >> 8) & 0xff;
    const quint32 blue = (color >> 16) & 0xff;
    return QStringLiteral("#%1%2%3")
        .arg(red, 2, 16, QLatin1Char('0'))
        .arg(green, 2, 16, QLatin1Char('0'))
        .arg(blue, 2, 16, QLatin1Char('0'));
}

BoardState BoardState::atStart() {
    BoardState state;
    state.clock = QStringLiteral("21:45");
    state.banner = QStringLiteral("Se está cumpliendo el tarvelo oficial");
    state.messageScreen = true;
    state.message = QStringLiteral("Trofeos");
    state.headerStrip = true;
    return state;
}

QJsonObject BoardState::toJson() const {
    QJsonArray list;
    for (const BoardEntry& entry : entries) {
        // A double holds every 32-bit colour value exactly, so the JSON number loses nothing.
        list.append(QJsonObject{
            {QStringLiteral("line1"), entry.line1},
            {QStringLiteral("line2"), entry.line2},
            {QStringLiteral("color"), double(entryColor(entry.place))},
            {QStringLiteral("rgb"), rgbName(entryColor(entry.place))},
        });
    }
    return QJsonObject{
        {QStringLiteral("clock"), clock},
        {QStringLiteral("banner"), banner},
        {QStringLiteral("messageScreen"), messageScreen},
        {QStringLiteral("message"), message},
        {QStringLiteral("headerStrip"), headerStrip},
        {QStringLiteral("entries"), list},
        {QStringLiteral("report"), report},
    };
}

} // namespace tarvelo
