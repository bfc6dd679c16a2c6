// Which backend a DataBase value selects, and how it is shown in messages.
#include "data/database.h"
#include "fuzztext.h"

using namespace tarvelo;

namespace {

void check(const QString& value) {
    Backend backend;
    try {
        backend = backendFor(value);
    } catch (const Failure&) {
        return; // a value refused with a failure (an unknown URI parameter, say) is no finding
    }
    if (backend.driver != QLatin1String("QSQLITE") && backend.driver != QLatin1String("QODBC") &&
        backend.driver != QLatin1String("QPSQL"))
        fuzz::finding("an unknown driver");
    // A server's password never reaches a message, unless the parts that are shown hold the
    // same text anyway.
    if (backend.driver == QLatin1String("QPSQL") && backend.password.size() >= 4 &&
        backend.shownAs.contains(backend.password) && !backend.host.contains(backend.password) &&
        !backend.databaseName.contains(backend.password) &&
        !QStringLiteral("PostgreSQL localhost").contains(backend.password) &&
        !QString::number(backend.port).contains(backend.password))
        fuzz::finding("the PostgreSQL password is shown");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check(fuzz::asUtf8(data, size));
    check(fuzz::asUtf16(data, size));
    return 0;
}
