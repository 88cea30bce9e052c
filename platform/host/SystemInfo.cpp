/*
 * Splits a kernel release on dots and takes the leading digits of its first three parts. A part
 * that is missing counts as 0.
 */
#include "platform/host/SystemInfo.h"

#include <QStringList>

namespace {

int LeadingNumber(QStringView Part) {
    qsizetype Digits = 0;
    // At most nine ASCII digits are taken, so the value fits in an int; "0-18-amd64" stops at the
    // dash and gives 0.
    while (Digits < Part.size() && Digits < 9 && Part[Digits].isDigit() &&
           Part[Digits].unicode() < 0x80)
        ++Digits;
    return Digits == 0 ? 0 : Part.left(Digits).toInt();
}

} // namespace

TSystemVersion SystemVersionOf(const QString& ProductName, const QString& KernelRelease,
                               const QString& Architecture) {
    const QStringList Parts = KernelRelease.split(QLatin1Char('.'));
    const auto Number = [&Parts](qsizetype Index) {
        return Index < Parts.size() ? LeadingNumber(Parts[Index]) : 0;
    };
    return TSystemVersion{ProductName, Number(0), Number(1),
                          Number(2),   0,         Architecture == QLatin1String("x86_64")};
}
