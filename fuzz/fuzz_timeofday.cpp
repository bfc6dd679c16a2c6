// Times of day from database texts, and their "hh:mm" text back.
#include "data/timeofday.h"
#include "fuzztext.h"

using namespace tarvelo;

namespace {

void check(const QString& text) {
    const std::optional<QTime> time = timeofday::parseText(text);
    if (!time)
        return;
    if (!time->isValid())
        fuzz::finding("an invalid time read as a time of day");
    // What the board writes reads back as the same minute.
    const QString shown = timeofday::format(*time);
    const std::optional<QTime> again = timeofday::parseText(shown);
    if (!again || again->hour() != time->hour() || again->minute() != time->minute())
        fuzz::finding("the hh:mm text of a time does not read back");
    if (timeofday::formatField(text) != shown)
        fuzz::finding("a field that reads as a time is not shown as its hh:mm");
    const int minutes = timeofday::minutesBetween(*time, timeofday::addMinutes(*time, 90));
    if (minutes != 90 && minutes != 90 - 24 * 60)
        fuzz::finding("adding minutes and measuring them disagree");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check(fuzz::asUtf8(data, size));
    check(fuzz::asUtf16(data, size));
    return 0;
}
