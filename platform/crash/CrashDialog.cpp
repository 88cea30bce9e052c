/*
 * Shows the modal box that follows an exception and acts on its buttons. "Show report" opens a
 * read-only view of the end of the report file, and "Send report" hands the report and any
 * screenshot to the mail client; both then bring the box back. Restart starts a new instance and
 * returns only if that worked; Close and Continue return at once. Every helper takes the box as
 * its parent, so its windows and warnings sit on top of it.
 */
#include "platform/crash/CrashDialog.h"

#include "platform/crash/CrashLogging.h"
#include "platform/crash/CrashMail.h"
#include "platform/crash/ProgramRestart.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// The report view shows the end of the file: the newest reports.
constexpr qint64 ShownReportBytes = 1024 * 1024;

void ShowReport(const TCrashDialogContent& Content, QWidget* Parent) {
    QFile File(Content.ReportFile);
    QString Text;
    if (File.open(QIODevice::ReadOnly)) {
        // Only the last ShownReportBytes are read, because reports are appended and the newest
        // come last.
        if (File.size() > ShownReportBytes)
            File.seek(File.size() - ShownReportBytes);
        Text = QString::fromUtf8(File.readAll());
    } else {
        Text = QStringLiteral("The report %1 could not be read: %2")
                   .arg(QDir::toNativeSeparators(Content.ReportFile), File.errorString());
    }

    QDialog Dialog(Parent);
    Dialog.setObjectName(QStringLiteral("CrashReportView"));
    Dialog.setWindowTitle(QDir::toNativeSeparators(Content.ReportFile));
    Dialog.resize(720, 480);
    auto* Layout = new QVBoxLayout(&Dialog);
    auto* View = new QPlainTextEdit(&Dialog);
    View->setReadOnly(true);
    View->setLineWrapMode(QPlainTextEdit::NoWrap);
    View->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    View->setPlainText(Text);
    // Scrolled to the bottom so the newest report is in view when the dialog opens.
    View->verticalScrollBar()->setValue(View->verticalScrollBar()->maximum());
    auto* Buttons = new QDialogButtonBox(QDialogButtonBox::Close, &Dialog);
    QObject::connect(Buttons, &QDialogButtonBox::rejected, &Dialog, &QDialog::reject);
    Layout->addWidget(View);
    Layout->addWidget(Buttons);
    Dialog.exec();
}

// The screenshot is attached only when one was saved during this handling.
void SendReport(const TCrashDialogContent& Content, QWidget* Parent) {
    QStringList Attachments{Content.ReportFile};
    if (!Content.ScreenshotFile.isEmpty())
        Attachments << Content.ScreenshotFile;
    QString Error;
    // On failure the warning names the report file, so the user can still find and send it by
    // hand.
    if (!MailReport(Content.MailRecipient, Content.MailSubject, Attachments, Error))
        QMessageBox::warning(Parent, QStringLiteral("Error"),
                             QStringLiteral("%1 The report is in %2.")
                                 .arg(Error, QDir::toNativeSeparators(Content.ReportFile)));
}

bool RestartProgram(QWidget* Parent) {
    QString Program;
    // Program is filled even when the start fails, so the log and the warning can name it.
    if (StartProgramAgain(Program))
        return true;
    qCWarning(lcCrashReporter) << "Could not restart" << Program;
    QMessageBox::warning(Parent, QStringLiteral("Error"),
                         QStringLiteral("The program %1 could not be started again.")
                             .arg(QDir::toNativeSeparators(Program)));
    return false;
}

} // namespace

TCrashChoice AskAfterException(const TCrashDialogContent& Content) {
    const QString& SaveError = Content.SaveError;
    QString Text = Content.Message + QLatin1String("\n\n");
    if (SaveError.isEmpty())
        Text += QStringLiteral("A report has been saved to %1.")
                    .arg(QDir::toNativeSeparators(Content.ReportFile));
    else
        Text += QStringLiteral("The report could not be saved: %1").arg(SaveError);
    Text += QStringLiteral("\n\nThe program may not work as it should from now on.");

    QMessageBox Box(QMessageBox::Critical, QStringLiteral("Error"), Text);
    // Plain text, so a message containing "<" or "&" is shown as written and not read as markup.
    Box.setTextFormat(Qt::PlainText);
    Box.setObjectName(QStringLiteral("CrashReporterBox"));
    QPushButton* Continue = Box.addButton(QStringLiteral("Continue"), QMessageBox::AcceptRole);
    QPushButton* Restart = Box.addButton(QStringLiteral("Restart"), QMessageBox::ActionRole);
    QPushButton* Close = Box.addButton(QStringLiteral("Close program"), QMessageBox::RejectRole);
    QPushButton* Show = nullptr;
    // The report buttons exist only when the report was saved, because there is nothing to show or
    // send otherwise.
    if (SaveError.isEmpty())
        Show = Box.addButton(QStringLiteral("Show report"), QMessageBox::HelpRole);
    QPushButton* Send = nullptr;
    if (!Content.MailRecipient.isEmpty() && SaveError.isEmpty())
        Send = Box.addButton(QStringLiteral("Send report"), QMessageBox::ActionRole);
    // Enter and Escape both mean Continue, the least drastic choice.
    Box.setDefaultButton(Continue);
    Box.setEscapeButton(Continue);

    // Show, Send and a failed Restart come back here and open the box again; only a choice that
    // returns leaves the loop.
    for (;;) {
        Box.exec();
        QAbstractButton* Clicked = Box.clickedButton();
        // Show and Send may be null, and clickedButton may be null too, so the non-null check
        // keeps a null click from matching a button that was never added.
        if (Clicked && Clicked == Show) {
            ShowReport(Content, &Box);
        } else if (Clicked && Clicked == Send) {
            SendReport(Content, &Box);
        } else if (Clicked == Restart) {
            if (RestartProgram(&Box))
                return TCrashChoice::Restart;
        } else if (Clicked == Close) {
            return TCrashChoice::Close;
        } else {
            // Continue, Escape and any click not matched above end up here.
            return TCrashChoice::Continue;
        }
    }
}
