/*
 * The Linux answers. Reason texts are strerror's text for the matching errno. A character the code
 * page lacks is always "?". Computer names and console output pass through unchanged.
 */
#include "TestedSystem.h"

#include <cerrno>
#include <cstring>

namespace {

// Decodes the C library's message for Error from the local 8-bit encoding.
QString Reason(int Error) {
    return QString::fromLocal8Bit(std::strerror(Error));
}

} // namespace

bool RunsOnWindows() {
    return false;
}

bool RunsUnderWine() {
    return false;
}

QString NoSuchFolderReason() {
    return Reason(ENOENT);
}

QString NotAFolderReason() {
    return Reason(ENOTDIR);
}

QString IsAFolderReason() {
    return Reason(EISDIR);
}

QByteArray LackedCharacter(char, int) {
    return QByteArrayLiteral("?");
}

QString ReportedComputerName(const QString& ShortName) {
    return ShortName;
}

QString ConsoleText(const QByteArray& Output) {
    return QString::fromLocal8Bit(Output);
}

QString PortHeldReason() {
    return QStringLiteral("The bound address is already in use");
}
