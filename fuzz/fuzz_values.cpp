// The value rules: the leading number, whole numbers, integer texts and the competition code.
#include "data/values.h"
#include "diag/failure.h"
#include "fuzztext.h"

#include <cmath>

using namespace tarvelo;

namespace {

void check(const QString& text) {
    double number = 0;
    try {
        number = values::leadingNumber(text);
    } catch (const Failure& failure) {
        // Only a hexadecimal or octal number beyond 32 bits overflows.
        if (failure.number() != FailureNumber::Overflow)
            fuzz::finding("leading number: unexpected failure");
        return;
    }
    if (std::isnan(number))
        fuzz::finding("leading number is not a number");
    if (number != 0 && !values::startsWithNumber(text))
        fuzz::finding("a number read from a text that does not begin with one");
    try {
        const qint16 w = values::wholeNumber16(number);
        if (std::fabs(double(w) - number) > 0.5)
            fuzz::finding("16-bit whole number too far from the number");
    } catch (const Failure& failure) {
        if (failure.number() != FailureNumber::Overflow || std::fabs(number) < 32767)
            fuzz::finding("16-bit whole number failed inside its range");
    }
    try {
        const qint32 w = values::wholeNumber32(number);
        if (std::fabs(double(w) - number) > 0.5)
            fuzz::finding("32-bit whole number too far from the number");
    } catch (const Failure& failure) {
        if (failure.number() != FailureNumber::Overflow || std::fabs(number) < 2147483647.0)
            fuzz::finding("32-bit whole number failed inside its range");
    }

    try {
        values::integerText16(text);
    } catch (const Failure&) {
    }

    // The query and the delay computation agree on what a code is, and a code holds nothing
    // but blanks, a sign and digits: nothing else is ever spliced into SQL.
    const bool code = values::isPlainWholeNumber(text);
    if (code) {
        for (const QChar c : text) {
            if (!(c.unicode() == u' ' || c.unicode() == u'\t' || c.unicode() == u'+' ||
                  c.unicode() == u'-' || (c.unicode() >= u'0' && c.unicode() <= u'9')))
                fuzz::finding("a code with a character that is no blank, sign or digit");
        }
    }
    try {
        values::competitionCode(text);
        if (!code)
            fuzz::finding("the delay took a code that the query refuses");
    } catch (const Failure& failure) {
        if (code && failure.number() != FailureNumber::Overflow)
            fuzz::finding("the delay refused a code that the query splices");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check(fuzz::asUtf8(data, size));
    check(fuzz::asUtf16(data, size));
    return 0;
}
