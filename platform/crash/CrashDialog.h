#pragma once
// The box that follows an exception report: the user continues, restarts or
// closes the program, and may read the report or mail it.

#include <QString>

enum class TCrashChoice { Continue, Restart, Close };

struct TCrashDialogContent {
    // What went wrong, in the exception's own words.
    QString Message;
    // Why the report could not be saved; empty when it was.
    QString SaveError;
    QString ReportFile;
    // Attached to a mailed report; empty when no screenshot was saved.
    QString ScreenshotFile;
    // "Send report" is offered only with a recipient.
    QString MailRecipient;
    QString MailSubject;
};

// Modal; returns once the user has chosen. Restart returns only after the new
// instance has started.
TCrashChoice AskAfterException(const TCrashDialogContent& Content);
