// Which backend a DataBase value selects, and how it is shown in messages.
#include "data/backend.h"
#include "fuzztext.h"

using namespace tarvelo;

namespace {

void check(const QString& value) {
    std::unique_ptr<Backend> backend;
    try {
        backend = backendFor(value);
    } catch (const Failure&) {
        return; // a value refused with a failure (an unknown URI parameter, say) is no finding
    }
    const BackendKind kind = backend->kind();
    if ((kind == BackendKind::Sqlite) != (backend->driver() == QLatin1String("QSQLITE")) ||
        (kind == BackendKind::Odbc) != (backend->driver() == QLatin1String("QODBC")) ||
        (kind == BackendKind::Postgresql) != (backend->driver() == QLatin1String("QPSQL")))
        fuzz::finding("a backend with another's driver");
    // A server's password never reaches a message, unless the parts that are shown hold the
    // same text anyway.
    const ConnectionSettings& target = backend->target();
    if (kind == BackendKind::Postgresql && target.password.size() >= 4 &&
        backend->shownAs().contains(target.password) && !target.host.contains(target.password) &&
        !target.databaseName.contains(target.password) &&
        !QStringLiteral("PostgreSQL localhost").contains(target.password) &&
        !QString::number(target.port).contains(target.password))
        fuzz::finding("the PostgreSQL password is shown");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check(fuzz::asUtf8(data, size));
    check(fuzz::asUtf16(data, size));
    return 0;
}
