/*
 * Opens the desktop's mail composer through xdg-email, with the subject, one --attach option per
 * file and the recipient, and reports only whether the helper could be started.
 */
#include "platform/crash/CrashMail.h"

#include <QProcess>

// The desktop's own mail assistant, through the freedesktop.org helper.
bool MailReport(const QString& Recipient, const QString& Subject, const QStringList& Attachments,
                QString& Error) {
    QStringList Arguments{QStringLiteral("--utf8"), QStringLiteral("--subject"), Subject};
    for (const QString& File : Attachments)
        Arguments << QStringLiteral("--attach") << File;
    Arguments << Recipient;
    // True means only that the helper started; it says nothing about whether the user sends the
    // mail.
    if (QProcess::startDetached(QStringLiteral("xdg-email"), Arguments))
        return true;
    Error = QStringLiteral("The mail assistant (xdg-email) could not be started.");
    return false;
}
