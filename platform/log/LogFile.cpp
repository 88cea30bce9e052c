/*
 * Throws ELogWriteError with the message every platform's append uses; it never returns.
 */
#include "platform/log/LogFile.h"

#include "platform/base/Errors.h"

void RaiseLogWriteError(const QString& What, const QString& FileName, const QString& Reason) {
    throw ELogWriteError(
        QStringLiteral("Cannot %1 the log file \"%2\": %3").arg(What, FileName, Reason));
}
