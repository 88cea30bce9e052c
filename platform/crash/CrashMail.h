#pragma once
// Hands a report to the system's mail client, addressed and with its files
// attached, for the user to send. One implementation per operating system.

#include <QString>
#include <QStringList>

// False with the reason when no mail client could be started.
bool MailReport(const QString& Recipient, const QString& Subject, const QStringList& Attachments,
                QString& Error);
