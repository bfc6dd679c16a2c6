/*
 * Asks the operating system which file a path leads to and joins the two numbers that identify it
 * into one comparable text; a failed query gives the empty text.
 */
#include "data/fileidentity.h"

#include <QFile>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX // std::min, not the macro
#endif
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace tarvelo {

QByteArray fileIdentity(const QString& path) {
#ifdef Q_OS_WIN
    // Access 0 asks for attributes only, and the sharing flags let other programs write, rename or
    // delete the file meanwhile.
    const HANDLE handle = CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return {};
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(handle, &info);
    CloseHandle(handle);
    if (!ok)
        return {};
    return QByteArray::number(quint64(info.dwVolumeSerialNumber)) + ':' +
           QByteArray::number((quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
#else
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    // Device 12 with inode 3 gives 12:3; the colon keeps it apart from 1 and 23.
    return QByteArray::number(quint64(status.st_dev)) + ':' +
           QByteArray::number(quint64(status.st_ino));
#endif
}

} // namespace tarvelo
