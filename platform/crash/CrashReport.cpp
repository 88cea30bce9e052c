/*
 * Builds the plain-text exception report. ReportField lays out each "name : value" line,
 * DescribeReceiver and DescribeEvent name where the exception left event delivery, and
 * DescribeException names the exception by rethrowing it. FormatExceptionReport joins these into
 * one block that opens with a separator line, so that reports appended to one file stay apart.
 */
#include "platform/crash/CrashReport.h"

#include "platform/base/Errors.h"
#include "platform/crash/StackTrace.h"

#include <QEvent>
#include <QMetaEnum>
#include <QObject>

namespace {
const QString ReportSeparator = QStringLiteral("======== Exception report ========");
}

// Continuation lines are indented under the value, so a message never breaks
// the "field : value" form of a report.
QString ReportField(const QString& Name, const QString& Value) {
    // Twenty spaces are the 18-character name column plus ": ", so continuation lines start under
    // the value.
    QString Indent(20, QLatin1Char(' '));
    QString Text = Value;
    // "\r\n" is replaced first, so it becomes one line break and not two; for example "a\r\nb"
    // gives "a", a new line, 20 spaces, then "b".
    Text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    Text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    Text.replace(QLatin1Char('\n'), QLatin1Char('\n') + Indent);
    // An empty value leaves no blank after the colon; the "Call stack" heading relies on this.
    if (Text.isEmpty())
        return Name.leftJustified(18) + QLatin1String(":\n");
    return Name.leftJustified(18) + QLatin1String(": ") + Text + QLatin1Char('\n');
}

QString DescribeReceiver(QObject* Receiver) {
    if (!Receiver)
        return QString();
    // The dynamic type names classes that carry no meta-object of their own.
    QString Text = StackTrace::TypeName(typeid(*Receiver));
    if (!Receiver->objectName().isEmpty())
        Text += QLatin1String(" \"") + Receiver->objectName() + QLatin1Char('"');
    return Text;
}

QString DescribeEvent(QEvent* Event) {
    if (!Event)
        return QString();
    const int Type = static_cast<int>(Event->type());
    // valueToKey finds nothing for types outside the QEvent::Type enum, such as the values from
    // QEvent::User up, and those are written as numbers.
    const char* Key = QMetaEnum::fromType<QEvent::Type>().valueToKey(Type);
    return Key ? QString::fromLatin1(Key) : QString::number(Type);
}

QString FormatExceptionReport(const TExceptionReport& Report) {
    QString Text;
    // The leading newline keeps a blank line between one report and the one before it in the file.
    Text += QLatin1Char('\n') + ReportSeparator + QLatin1Char('\n');
    Text += ReportField(QStringLiteral("Date/time"), Report.Time.toString(Qt::ISODateWithMs));
    Text += ReportField(QStringLiteral("Program"), Report.ProgramFile);
    Text += ReportField(QStringLiteral("Process id"), QString::number(Report.ProcessId));
    Text += ReportField(QStringLiteral("Version"), Report.Version);
    Text += ReportField(QStringLiteral("System"), Report.SystemInformation);
    Text += ReportField(QStringLiteral("Exception class"), Report.ExceptionClass);
    Text += ReportField(QStringLiteral("Exception message"), Report.Message);
    // Receiver and Event lines appear only when the exception left during delivery of an event.
    if (!Report.Receiver.isEmpty())
        Text += ReportField(QStringLiteral("Receiver"), Report.Receiver);
    if (!Report.Event.isEmpty())
        Text += ReportField(QStringLiteral("Event"), Report.Event);
    Text += ReportField(QStringLiteral("Call stack"), QString());
    // Frames are indented by two spaces beneath the empty "Call stack" field.
    for (const QString& Frame : Report.CallStack)
        Text += QLatin1String("  ") + Frame + QLatin1Char('\n');
    return Text;
}

void DescribeException(std::exception_ptr Exception, QString& ExceptionClass, QString& Message) {
    try {
        // Rethrowing lets the type of the exception choose the catch clause; EError comes first so
        // that its QString message is used rather than its UTF-8 what() bytes.
        std::rethrow_exception(Exception);
    } catch (const EError& Error) {
        ExceptionClass = StackTrace::TypeName(typeid(Error));
        Message = Error.Message();
    } catch (const std::exception& Error) {
        ExceptionClass = StackTrace::TypeName(typeid(Error));
        Message = QString::fromUtf8(Error.what());
    } catch (...) {
        // catch (...) gives no object to inspect, so the type name comes from the exception now
        // being handled.
        ExceptionClass = StackTrace::CurrentExceptionTypeName();
        Message.clear();
    }
}

QStringList CurrentCallStack() {
    return StackTrace::CallStack(1);
}
