/*
 * Turns the profile's screen and contrast entries into a BoardLook and puts the board window on
 * the screen accordingly. BoardLook::fromProfile reads the entries and collects complaints about
 * words it does not know, falling back to the defaults. showBoard then applies the result: it
 * picks the monitor through screenIndex, and only after that sizes and shows the window, since the
 * size is taken from the screen chosen. entryLook gives the colours of an entry for either
 * contrast, and screenSizeFrom reads a size written as text.
 */
#include "board/boardlook.h"

#include "board/frmtarvelo.h"
#include "board/surfaces.h"
#include "data/profile.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>

#include <cstdio>

namespace tarvelo {

namespace {

// Which of two words a profile value is: 1 the first, 0 the second, -1 neither. Empty is the
// second, the default.
int oneOf(const QString& value, QLatin1StringView yes, QLatin1StringView no) {
    if (value.compare(yes, Qt::CaseInsensitive) == 0)
        return 1;
    if (value.isEmpty() || value.compare(no, Qt::CaseInsensitive) == 0)
        return 0;
    return -1;
}

} // namespace

// With normal contrast one colour from entryColor serves for the first two values and the third
// stays an invalid QColor. High contrast ignores entryColor and uses fixed colours.
EntryLook entryLook(EntryPlace place, bool highContrast) {
    if (!highContrast) {
        const QColor colour = colorFromValue(entryColor(place));
        return {colour, colour, QColor()};
    }
    const QColor black(0, 0, 0);
    switch (place) {
    case EntryPlace::Next:
        return {QColor(255, 255, 255), black, black};
    case EntryPlace::AfterNext:
        return {black, black, QColor(170, 170, 170)};
    case EntryPlace::Later:
        break;
    }
    return {black, black, QColor()};
}

BoardLook BoardLook::fromProfile(const QString& profileFile, QStringList* problems) {
    BoardLook look;
    // Each row ties a key and its two words to the flag in look that the first word turns on; a
    // new two-way entry needs only another row.
    const struct {
        QStringView key;
        QLatin1StringView yes;
        QLatin1StringView no;
        bool* flag;
    } entries[] = {
        {profile::kScreenKey, QLatin1StringView("completa"), QLatin1StringView("ventana"),
         &look.fillScreen},
        {profile::kContrastKey, QLatin1StringView("alto"), QLatin1StringView("normal"),
         &look.highContrast},
    };
    for (const auto& entry : entries) {
        const QString value = profile::readString(profileFile, profile::kSection, entry.key);
        const int which = oneOf(value, entry.yes, entry.no);
        *entry.flag = which == 1;
        // An unknown word has already left the flag false, the same as the default, so it is only
        // reported. problems must not be null.
        if (which < 0)
            problems->append(QStringLiteral("%1=%2 no se entiende en %3 (vale %4 o %5); se usa %5")
                                 .arg(entry.key, value, profileFile, entry.yes, entry.no));
    }
    look.monitor = profile::readString(profileFile, profile::kSection, profile::kMonitorKey);
    return look;
}

// A number counts from 1: with two screens "2" gives 1, while "0" and "3" give -1 and are not
// tried as names. Other text must equal a name, ignoring case; empty text matches nothing.
int screenIndex(const QString& monitor, const QStringList& screenNames) {
    bool number = false;
    const int index = monitor.toInt(&number) - 1;
    if (number)
        return index >= 0 && index < screenNames.size() ? index : -1;
    for (qsizetype i = 0; i < screenNames.size(); ++i) {
        if (!monitor.isEmpty() && screenNames[i].compare(monitor, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

QSize screenSizeFrom(const QString& text) {
    // One to five digits without a leading zero on each side, so both numbers are positive and fit
    // an int. "1920x1080" passes; "0x600" and "1920 x 1080" give an invalid QSize.
    static const QRegularExpression size(
        QStringLiteral("^([1-9][0-9]{0,4})[xX]([1-9][0-9]{0,4})$"));
    const QRegularExpressionMatch match = size.match(text);
    if (!match.hasMatch())
        return {};
    return QSize(match.captured(1).toInt(), match.captured(2).toInt());
}

void showBoard(FrmTarvelo& window, const BoardLook& look) {
    if (!look.monitor.isEmpty()) {
        const QList<QScreen*> screens = QGuiApplication::screens();
        QStringList names;
        for (const QScreen* screen : screens)
            names.append(screen->name());
        const int index = screenIndex(look.monitor, names);
        // When nothing matches, the window stays on the screen it had and the message lists the
        // names that would work.
        if (index >= 0) {
            window.setScreen(screens[index]);
            window.move(screens[index]->geometry().topLeft());
        } else {
            std::fprintf(stderr, "tarvelo: Monitor=%s no es ninguna pantalla (hay %lld: %s)\n",
                         qUtf8Printable(look.monitor), static_cast<long long>(names.size()),
                         qUtf8Printable(names.join(QStringLiteral(", "))));
        }
    }
    if (!look.fillScreen) {
        window.show();
        return;
    }
    window.setFillsScreen(true);
    const QRect screen = window.screen()->geometry();
    // A given size is anchored at the screen's corner and shown with show(), as showFullScreen
    // would take the whole screen instead.
    if (look.screenSize.isValid()) {
        window.setGeometry(QRect(screen.topLeft(), look.screenSize));
        window.show();
        return;
    }
    // Without a window manager nothing else would give the window the screen's size.
    window.setGeometry(screen);
    window.showFullScreen();
}

} // namespace tarvelo
