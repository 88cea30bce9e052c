#pragma once
// What an exception report says and how it reads: plain "field : value" text that
// a user can read and mail, one report after the other in one file.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <exception>

class QEvent;
class QObject;

// What one report says; FormatExceptionReport turns it into text.
struct TExceptionReport {
    QDateTime Time;
    QString ExceptionClass;
    QString Message;
    QString ProgramFile;
    qint64 ProcessId = 0;
    QString Version;
    QString SystemInformation;
    // The receiver and the event being delivered when the exception left.
    QString Receiver;
    QString Event;
    QStringList CallStack;
};

QString FormatExceptionReport(const TExceptionReport& Report);

// The class name and the message of an exception in flight; a class that is not
// a std::exception gives its type name and an empty message.
void DescribeException(std::exception_ptr Exception, QString& ExceptionClass, QString& Message);

// The calling thread's stack, one line a frame; empty where the platform gives none.
QStringList CurrentCallStack();

// One "name : value" line of a report; continuation lines are indented under the value.
QString ReportField(const QString& Name, const QString& Value);

// The receiver of an event (its class and object name) and the event's type, as a
// report names them.
QString DescribeReceiver(QObject* Receiver);
QString DescribeEvent(QEvent* Event);
