/*
 * Formats the what() text once, at construction, so that what() itself only returns a pointer.
 */
#include "diag/failure.h"

namespace tarvelo {

// m_what reads the members, not the moved-from parameters, so it must stay declared after them.
Failure::Failure(qint32 number, QString source, QString description, QString helpFile,
                 qint32 helpContext)
    : m_number(number), m_source(std::move(source)), m_description(std::move(description)),
      m_helpFile(std::move(helpFile)), m_helpContext(helpContext),
      m_what(QStringLiteral("%1 (%2): %3").arg(m_number).arg(m_source, m_description).toUtf8()) {}

} // namespace tarvelo
