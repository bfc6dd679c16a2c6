#pragma once

#include <QString>

#include <exception>

namespace tarvelo {

// Failure numbers of our own. Database failures carry the driver's own code when it has one.
namespace FailureNumber {
constexpr qint32 Overflow = 6;              // a number does not fit its target
constexpr qint32 DivisionByZero = 11;       // couples per heat of -1
constexpr qint32 TypeMismatch = 13;         // a text or value is not the number or time due
constexpr qint32 InvalidUseOfNull = 94;     // a Null where a value is required
constexpr qint32 DatabaseError = 3000;      // the driver gave no code of its own
constexpr qint32 NoSuchDatabaseFile = 3024; // the profile names a file that is not there
constexpr qint32 DriverMissing = 3170;      // the Qt SQL driver for the backend is not installed
constexpr qint32 ItemNotFound = 3265;       // a column name that the result does not hold
constexpr qint32 NoCurrentRow = 3021;       // a field read past the end of a result
} // namespace FailureNumber

// The one failure type of the system: what the error report names (number, source and
// description) and the help reference that a box may offer.
class Failure : public std::exception {
public:
    Failure(qint32 number, QString source, QString description, QString helpFile = {},
            qint32 helpContext = 0);

    qint32 number() const { return m_number; }
    const QString& source() const { return m_source; }
    const QString& description() const { return m_description; }
    const QString& helpFile() const { return m_helpFile; }
    qint32 helpContext() const { return m_helpContext; }

    const char* what() const noexcept override { return m_what.constData(); }

private:
    qint32 m_number;
    QString m_source;
    QString m_description;
    QString m_helpFile;
    qint32 m_helpContext;
    QByteArray m_what;
};

// Thrown where start-up "ends the program at once" (a missing profile entry): the stack unwinds
// to main, which returns the status without running anything else. (The quit key and the closing
// of the window end a running board through the window system instead.)
class EndProgram : public std::exception {
public:
    explicit EndProgram(int status) : m_status(status) {}
    int status() const { return m_status; }
    const char* what() const noexcept override { return "end of program requested"; }

private:
    int m_status;
};

// Source name of the failures that the board raises itself.
inline constexpr char kOwnSource[] = "Tarvelo";

// A failure raised by the board itself rather than by a driver.
inline Failure ownFailure(qint32 number, const QString& description) {
    return Failure(number, QString::fromLatin1(kOwnSource), description);
}

} // namespace tarvelo
