#include "platform/base/AnsiCodePage.h"

#include <windows.h>

#include <climits>

// The system's own conversion in its ANSI code page: characters the code page lacks
// become its best-fit look-alike or its default character, exactly as every other
// program on the machine writes them.

QByteArray AnsiEncode(QStringView Text) {
    if (Text.isEmpty())
        return QByteArray();
    const auto* Wide = reinterpret_cast<const wchar_t*>(Text.utf16());
    // Text longer than an int can describe is cut: no datagram or log line comes near it.
    const int Length = int(qMin<qsizetype>(Text.size(), INT_MAX / 4));
    const int Size = WideCharToMultiByte(CP_ACP, 0, Wide, Length, nullptr, 0, nullptr, nullptr);
    if (Size <= 0)
        return QByteArray();
    QByteArray Result(Size, Qt::Uninitialized);
    const int Written =
        WideCharToMultiByte(CP_ACP, 0, Wide, Length, Result.data(), Size, nullptr, nullptr);
    Result.truncate(qMax(Written, 0));
    return Result;
}

QString AnsiDecode(QByteArrayView Bytes) {
    if (Bytes.isEmpty())
        return QString();
    const int Length = int(qMin<qsizetype>(Bytes.size(), INT_MAX / 2));
    const int Size = MultiByteToWideChar(CP_ACP, 0, Bytes.data(), Length, nullptr, 0);
    if (Size <= 0)
        return QString();
    QString Result(Size, Qt::Uninitialized);
    const int Written = MultiByteToWideChar(CP_ACP, 0, Bytes.data(), Length,
                                            reinterpret_cast<wchar_t*>(Result.data()), Size);
    Result.truncate(qMax(Written, 0));
    return Result;
}
