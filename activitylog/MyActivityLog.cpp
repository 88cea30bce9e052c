/*
 * Writes one component's levelled entries to a per-day file and moves to a new file whenever an
 * entry's date differs from the open file's date. Each public Add method passes its write to
 * AddEntry. AddEntry skips the write when the log is inactive or already writing, and marks itself
 * busy for the duration. It reads the clock once, makes sure the logger belongs to that day, then
 * hands the logger and the time to the write. GetEntryText turns each entry into one CR
 * LF-terminated line.
 */
#include "MyActivityLog.h"

#include "HostInfo.h"
#include "platform/base/Clock.h"
#include "platform/log/LogFile.h"

#include <QDir>
#include <QLoggingCategory>

namespace {

// Messages from info level up are enabled, so the folder warning shows without configuration.
Q_LOGGING_CATEGORY(lcActivityLog, "lanfinder.activitylog", QtInfoMsg)

const QChar PathDelim = QDir::separator();

// Adds the separator only when it is missing, so a folder given with or without one gets a single
// delimiter before the next part.
QString WithTrailingDelim(const QString& Path) {
    return Path.endsWith(PathDelim) ? Path : Path + PathDelim;
}

// Clears the busy flag however the entry ends, so one failed write does not
// silence the log for good.
class TBusyScope {
public:
    // The destructor also clears the flag during unwinding from a throwing write.
    explicit TBusyScope(bool& Busy) : FBusy(Busy) { FBusy = true; }
    ~TBusyScope() { FBusy = false; }
    TBusyScope(const TBusyScope&) = delete;
    TBusyScope& operator=(const TBusyScope&) = delete;

private:
    bool& FBusy;
};

} // namespace

// Zero-padded year-month-day, so the day's files sort by name in date order.
QString TActivityLog::LogFileName(const QString& Prefix, QDate Date) {
    return Prefix + QLatin1Char('-') + Date.toString(QStringLiteral("yyyy-MM-dd")) +
           QStringLiteral(".logfile");
}

// An empty documents folder gives a path that begins with the separator alone.
QString TActivityLog::LogFolderPath(const QString& DocumentsFolder, const QString& ALogFolder) {
    return WithTrailingDelim(DocumentsFolder) + QStringLiteral("Ternwick Software") + PathDelim +
           QStringLiteral("Quillory 5") + PathDelim + ALogFolder;
}

// Leaves the text untouched when neither character occurs. For example, "a\r\nb" becomes "ab".
QString TActivityLog::RemoveLineBreaks(const QString& S) {
    if (!S.contains(QChar(u'\n')) && !S.contains(QChar(u'\r')))
        return S;
    QString Result = S;
    Result.remove(QChar(u'\n'));
    Result.remove(QChar(u'\r'));
    return Result;
}

TActivityLog::TActivityLog(const QString& ALogFolder, const QString& ALogFilenamePrefix)
    : FLogFilenamePrefix(ALogFilenamePrefix),
      FLogFolder(LogFolderPath(GetCommonDocumentsFolder(), ALogFolder)) {
    // A folder that can't be made shows up as a write error at the first entry.
    if (!CreateLogFolder(FLogFolder))
        qCWarning(lcActivityLog) << "Cannot create the log folder" << FLogFolder;
    // FLogger is still null here, so this always opens today's file before the log becomes active.
    CheckLogDate(TClock::CurrentDate());
    FBusy = false;
    FActive = true;
}

TActivityLog::~TActivityLog() = default;

void TActivityLog::CreateLogger(QDate Today) {
    FLogger = std::make_unique<TLogger>();
    // The folder's trailing delimiter is added here because LogFolder keeps none.
    const QString Path = WithTrailingDelim(FLogFolder) + LogFileName(FLogFilenamePrefix, Today);
    FLogger->RegisterOutputHandler(std::make_unique<TLoggerCSVOutputHandlerEx>(Path));
    FLogger->SetOutputs(TLoggerOutput::TimeStamp | TLoggerOutput::LogLevel | TLoggerOutput::Value);
    // Recorded last, so if building the handler throws, FLogDate still differs from today and the
    // next entry tries again.
    FLogDate = Today;
}

void TActivityLog::CheckLogDate(QDate Today) {
    // Any change counts, also a clock set back: the file always carries the date
    // its entries were made on.
    if (FLogger && Today == FLogDate)
        return;
    // The previous day's logger and its handler are destroyed before the new file is opened.
    FLogger.reset();
    CreateLogger(Today);
}

template <typename Write> void TActivityLog::AddEntry(Write&& ToLogger) {
    // An entry asked for while another is being written is dropped, not nested.
    if (!FActive || FBusy)
        return;
    const TBusyScope Busy(FBusy);
    // One reading for both, so the time stamp always matches the file's date.
    const TLocalDateTime Now = TClock::Now();
    // An entry made just after midnight first moves writing to the new day's file.
    CheckLogDate(Now.Date);
    // Exceptions from the write reach the caller after the busy flag is cleared.
    ToLogger(*FLogger, Now);
}

void TActivityLog::AddLogEntry(const QString& S) {
    // S is captured by reference, which is fine because AddEntry runs the lambda before returning.
    AddEntry([&S](TLogger& Logger, const TLocalDateTime& Now) {
        Logger.Info(RemoveLineBreaks(S), Now);
    });
}

void TActivityLog::AddErrorEntry(const QString& S) {
    AddEntry([&S](TLogger& Logger, const TLocalDateTime& Now) {
        Logger.Error(RemoveLineBreaks(S), Now);
    });
}

void TActivityLog::AddWarningEntry(const QString& S) {
    AddEntry([&S](TLogger& Logger, const TLocalDateTime& Now) {
        Logger.Warning(RemoveLineBreaks(S), Now);
    });
}

void TActivityLog::AddDebugEntry(const QString& S) {
    AddEntry([&S](TLogger& Logger, const TLocalDateTime& Now) {
        Logger.Debug(RemoveLineBreaks(S), Now);
    });
}

void TActivityLog::AddSystemInformation() {
    AddEntry([](TLogger& Logger, const TLocalDateTime& Now) { Logger.LogSystemInformation(Now); });
}

void TActivityLog::AddMemoryUsage() {
    AddEntry([](TLogger& Logger, const TLocalDateTime& Now) { Logger.LogMemoryUsage(Now); });
}

QString TLoggerCSVOutputHandlerEx::GetEntryText(const TLoggerOutputInformation& Information) const {
    const QString& Delim = Delimiter();
    QString Text;
    // Room for three fields, three delimiters and CR LF, so unstripped text needs no regrowth.
    Text.reserve(Information.TimeStampOutput.size() + Information.LogLevelOutput.size() +
                 Information.ValueOutput.size() + 3 * Delim.size() + 2);
    if (Information.Outputs & TLoggerOutput::TimeStamp)
        Text.append(Information.TimeStampOutput).append(Delim);
    if (Information.Outputs & TLoggerOutput::LogLevel)
        Text.append(Information.LogLevelOutput).append(Delim);
    if (Information.Outputs & TLoggerOutput::Value)
        Text.append(Information.ValueOutput).append(Delim);
    if (Text.contains(u'<'))
        Text = StripHTML(Text);
    // CR LF is appended after stripping, so stripping never touches it.
    return Text.append(QStringLiteral("\r\n"));
}
