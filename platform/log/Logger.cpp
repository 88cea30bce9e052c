/*
 * Builds each entry once and hands it to every registered handler. Log renders only the parts
 * FOutputs enables and calls the handlers in registration order. Each LogOutput holds that
 * handler's own lock and writes only while the handler is active. The debug handler joins the
 * parts and strips tags, and the CSV handler appends GetEntryText's line, ANSI-encoded, to its
 * file.
 */
#include "platform/log/Logger.h"

#include "platform/base/AnsiCodePage.h"
#include "platform/host/SystemInfo.h"
#include "platform/log/LogFile.h"

#include <QLocale>

QString LogLevelName(TLogLevel Level) {
    switch (Level) {
    case TLogLevel::Info:
        return QStringLiteral("Info");
    case TLogLevel::Error:
        return QStringLiteral("Error");
    case TLogLevel::Warning:
        return QStringLiteral("Warning");
    case TLogLevel::Debug:
        return QStringLiteral("Debug");
    case TLogLevel::None:
        break;
    }
    // None, and any value outside the enumerators, gives an empty name.
    return {};
}

void TLoggerOutputHandler::LogOutput(const TLoggerOutputInformation& Information) {
    // Two threads logging at once reach the same handler one after the other.
    const std::lock_guard Guard(FLock);
    if (FActive)
        WriteOutput(Information);
}

void TLoggerDebugOutputHandler::WriteOutput(const TLoggerOutputInformation& Information) {
    if (!DebugOutputEnabled())
        return;
    QString Joined;
    if (Information.Outputs & TLoggerOutput::TimeStamp)
        Joined += Information.TimeStampOutput;
    if (Information.Outputs & TLoggerOutput::LogLevel)
        Joined += Information.LogLevelOutput;
    if (Information.Outputs & TLoggerOutput::Value)
        Joined += Information.ValueOutput;
    DebugOutput(StripHTML(Joined));
}

void TLoggerCSVOutputHandler::WriteOutput(const TLoggerOutputInformation& Information) {
    AppendToLogFile(FFileName, AnsiEncode(GetEntryText(Information)));
}

TLogger::TLogger()
    // Read once, as the locale's other settings are: QLocale::system() is too
    // slow to ask for every entry.
    : FTimeSeparator(TimeSeparatorOf(QLocale::system().timeFormat(QLocale::LongFormat))) {
    RegisterOutputHandler(std::make_unique<TLoggerDebugOutputHandler>());
}

TLogger::~TLogger() = default;

TLoggerOutputHandler*
TLogger::RegisterOutputHandler(std::unique_ptr<TLoggerOutputHandler> Handler) {
    FHandlers.push_back(std::move(Handler));
    // The pointer stays valid while the logger lives, because growing the vector moves the
    // unique_ptr, not the handler.
    return FHandlers.back().get();
}

void TLogger::Log(TLogLevel Level, const QString& Value, const TLocalDateTime& At) {
    TLoggerOutputInformation Information;
    Information.Outputs = FOutputs;
    Information.Level = Level;
    if (FOutputs & TLoggerOutput::TimeStamp)
        Information.TimeStampOutput = TimeStampText(At, FTimeSeparator);
    if (FOutputs & TLoggerOutput::LogLevel)
        Information.LogLevelOutput = LogLevelName(Level);
    if (FOutputs & TLoggerOutput::Value)
        Information.ValueOutput = Value;
    // A handler that throws ends the loop, so handlers after it don't get this entry.
    for (const auto& Handler : FHandlers)
        Handler->LogOutput(Information);
}

void TLogger::LogSystemInformation(const TLocalDateTime& At) {
    Log(TLogLevel::None, SystemInformationText(CurrentSystemVersion()), At);
}

void TLogger::LogMemoryUsage(const TLocalDateTime& At) {
    Log(TLogLevel::None, MemoryUsageText(HeapBytesInUse(), QLocale::system().decimalPoint()), At);
}
