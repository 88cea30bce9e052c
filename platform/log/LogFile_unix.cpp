#include "platform/log/LogFile.h"

#include "platform/base/Errors.h"
#include "platform/base/FileName.h"

#include <QLoggingCategory>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

Q_LOGGING_CATEGORY(lcLogDebug, "lanfinder.log.debugoutput", QtInfoMsg)

QString ReasonText(int Error) {
    return QString::fromLocal8Bit(std::strerror(Error));
}

// The file's name in the system's encoding. A log appends to the same file entry
// after entry, so the last name is kept rather than encoded again for each one:
// next to an open, a write and a close on a warm cache that was a measurable part.
const QByteArray& EncodedName(const QString& FileName) {
    thread_local QString LastName;
    thread_local QByteArray LastPath;
    if (FileName.isSharedWith(LastName) && !LastPath.isEmpty())
        return LastPath;
    if (FileName != LastName || LastPath.isEmpty())
        LastPath = EncodeFileName(FileName);
    LastName = FileName;
    return LastPath;
}

} // namespace

void AppendToLogFile(const QString& FileName, QByteArrayView Bytes) {
    const QByteArray& Path = EncodedName(FileName);
    // Without O_NONBLOCK a FIFO put at the path would hold the open until some
    // reader came; a regular file does not notice the flag.
    int Fd;
    do
        Fd = ::open(Path.constData(),
                    O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
    while (Fd < 0 && errno == EINTR);
    if (Fd < 0)
        RaiseLogWriteError(QStringLiteral("open"), FileName, ReasonText(errno));
    struct stat Status {};
    if (::fstat(Fd, &Status) != 0 || !S_ISREG(Status.st_mode)) {
        ::close(Fd);
        RaiseLogWriteError(QStringLiteral("write to"), FileName,
                           QStringLiteral("it is not a regular file"));
    }

    // O_APPEND makes seek and write one step, and one write call keeps a line
    // whole when another process appends to the same file.
    ssize_t Written;
    do
        Written = ::write(Fd, Bytes.data(), static_cast<size_t>(Bytes.size()));
    while (Written < 0 && errno == EINTR);
    const int WriteError = errno;
    // A full disk can take part of a line. Cut that part off again, or the next
    // entry that fits would be glued to it and both would be unreadable.
    if (Written > 0 && Written < Bytes.size()) {
        const off_t End = ::lseek(Fd, 0, SEEK_CUR);
        if (End >= Written)
            (void)::ftruncate(Fd, End - Written);
    }
    const int Closed = ::close(Fd);
    const int CloseError = errno;

    if (Written < 0)
        RaiseLogWriteError(QStringLiteral("write to"), FileName, ReasonText(WriteError));
    if (Written < Bytes.size())
        RaiseLogWriteError(
            QStringLiteral("write to"), FileName,
            QStringLiteral("only %1 of %2 bytes were written").arg(Written).arg(Bytes.size()));
    if (Closed < 0 && CloseError != EINTR)
        RaiseLogWriteError(QStringLiteral("close"), FileName, ReasonText(CloseError));
}

bool CreateLogFolder(const QString& Path) {
    const QByteArray Bytes = EncodeFileName(Path);
    const auto IsFolder = [](const char* Name) {
        struct stat Status {};
        return ::stat(Name, &Status) == 0 && S_ISDIR(Status.st_mode);
    };
    if (Bytes.isEmpty())
        return false;
    if (IsFolder(Bytes.constData()))
        return true;
    // Each parent in turn, from the top; one that exists already is no error.
    QByteArray Part;
    for (qsizetype i = 1; i <= Bytes.size(); ++i) {
        if (i < Bytes.size() && Bytes[i] != '/')
            continue;
        Part = Bytes.left(i);
        if (::mkdir(Part.constData(), 0777) != 0 && errno != EEXIST && !IsFolder(Part.constData()))
            return false;
    }
    return IsFolder(Bytes.constData());
}

bool DebugOutputEnabled() {
    return lcLogDebug().isDebugEnabled();
}

void DebugOutput(const QString& Text) {
    qCDebug(lcLogDebug).noquote() << Text;
}
