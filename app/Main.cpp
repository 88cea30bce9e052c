#include "Main.h"

#include "AlohaUDP.h"
#include "HostInfo.h"
#include "ProgramArtwork.h"
#include "MyActivityLog.h"
#include "platform/base/Errors.h"
#include "platform/log/LogText.h"
#include "platform/widgets/CircularGauge.h"
#include "platform/widgets/FlatButton.h"
#include "platform/widgets/ListGrid.h"
#include "platform/widgets/SpokenLine.h"
#include "platform/widgets/TextLine.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <algorithm>

Q_LOGGING_CATEGORY(lcApp, "lanfinder.app")

namespace {

QFont SegoeUI(int PixelSize) {
    QFont Font;
    // Where Segoe UI is missing, a face narrow enough for the fixed columns:
    // at 15 px Cantarell sets "Server Port" in 74 px of the 76 its 80-px header
    // leaves, where Noto Sans (79) and DejaVu Sans (84) get cut off.
    Font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Cantarell")});
    Font.setStyleHint(QFont::SansSerif);
    Font.setPixelSize(PixelSize);
    return Font;
}

QString PortText(qint32 ServerPort) {
    return QString::number(ServerPort);
}

QString SecondsLeftText(int Seconds) {
    return Seconds == 1 ? QStringLiteral("1 second left")
                        : QStringLiteral("%1 seconds left").arg(Seconds);
}

} // namespace

TfrmMain::TfrmMain(QWidget* Parent)
    : QWidget(Parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Quillory 5 Server Scan"));
    setFont(SegoeUI(15));
    setFixedSize(647, 348);
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    const QIcon Icon = ProgramIcon();
    setWindowIcon(Icon);
    if (QGuiApplication::windowIcon().isNull())
        QGuiApplication::setWindowIcon(Icon);

    grdServers = new TListGrid(this);
    grdServers->setObjectName(QStringLiteral("grdServers"));
    grdServers->setGeometry(8, 54, 530, 230);
    grdServers->SetEmptyText(QStringLiteral("Ready to scan."));
    NxTextColumn1 = grdServers->AddColumn(QStringLiteral("Server Name"), 250);
    NxTextColumn1->setObjectName(QStringLiteral("NxTextColumn1"));
    NxTextColumn2 = grdServers->AddColumn(QStringLiteral("Server IP Address"), 160);
    NxTextColumn2->setObjectName(QStringLiteral("NxTextColumn2"));
    NxTextColumn3 = grdServers->AddColumn(QStringLiteral("Server Port"), 80);
    NxTextColumn3->setObjectName(QStringLiteral("NxTextColumn3"));
    grdServers->setAccessibleName(QStringLiteral("Quillory 5 Servers"));
    ShowEmptyListTextToReaders();

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(553, 261, 80, 80);
    Image1->setAttribute(Qt::WA_TransparentForMouseEvents);
    Image1->setPixmap(ProgramPicture(80, devicePixelRatioF()));
    Image1->setAccessibleName(QStringLiteral("Lanfinder"));
    Image1->setAccessibleDescription(
        QStringLiteral("A server tower with radio waves and a magnifying glass"));

    RzPanel2 = new TPanel(this);
    RzPanel2->setObjectName(QStringLiteral("RzPanel2"));
    RzPanel2->setGeometry(7, 290, 530, 51);
    pnlVersion = new TTextLine(QStringLiteral("N/A"), RzPanel2);
    pnlVersion->setObjectName(QStringLiteral("pnlVersion"));
    pnlVersion->setGeometry(1, 1, 528, 23);
    pnlVersion->setFont(SegoeUI(13));
    pnlCopyright = new TTextLine(QStringLiteral("N/A"), RzPanel2);
    pnlCopyright->setObjectName(QStringLiteral("pnlCopyright"));
    pnlCopyright->setGeometry(1, 24, 528, 26);
    pnlCopyright->setFont(SegoeUI(13));

    // The underlined letters are the buttons' Alt keys, told to screen readers
    // as the key of each button's press action.
    btnScan = new TFlatButton(QStringLiteral("&Scan"), this);
    btnScan->setObjectName(QStringLiteral("btnScan"));
    btnScan->setGeometry(547, 7, 90, 30);
    btnExit = new TFlatButton(QStringLiteral("E&xit"), this);
    btnExit->setObjectName(QStringLiteral("btnExit"));
    btnExit->setGeometry(547, 43, 90, 30);

    HTMLabel1 = new QLabel(this);
    HTMLabel1->setObjectName(QStringLiteral("HTMLabel1"));
    HTMLabel1->setGeometry(8, 8, 529, 46);
    HTMLabel1->setTextFormat(Qt::PlainText);
    HTMLabel1->setWordWrap(true);
    HTMLabel1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    HTMLabel1->setText(QStringLiteral("This program will scan your network for any Quillory 5 "
                                      "Servers.  Any servers discovered within 30 seconds will "
                                      "be listed below."));

    tmrScan = new QTimer(this);
    tmrScan->setObjectName(QStringLiteral("tmrScan"));
    tmrScan->setInterval(TickInterval);
    // A coarse timer may fire a little early; a tick must never come before its second is up.
    tmrScan->setTimerType(Qt::PreciseTimer);

    ProgressCircle = new TCircularGauge(this);
    ProgressCircle->setObjectName(QStringLiteral("ProgressCircle"));
    ProgressCircle->setGeometry(542, 128, 100, 97);
    ProgressCircle->SetRange(0, ScanTicks);
    ProgressCircle->SetRingWidth(10);
    ProgressCircle->SetMargin(1);
    ProgressCircle->SetValueFont(SegoeUI(29));
    ProgressCircle->setAccessibleName(QStringLiteral("Scan time"));
    ProgressCircle->SetValueText(SecondsLeftText);
    // The spoken line says the time left every ten seconds; a screen reader's own
    // reading of the gauge ("63 percent") would cut it off.
    ProgressCircle->SetReportsValueChanges(false);
    ProgressCircle->hide();

    FSpokenLine = new TSpokenLine(this);
    FSpokenLine->setObjectName(QStringLiteral("SpokenLine"));
    FServerSpeechTimer = new QTimer(this);
    FServerSpeechTimer->setSingleShot(true);
    connect(FServerSpeechTimer, &QTimer::timeout, this, [this] { SayServers(); });

    connect(btnScan, &QPushButton::clicked, this, [this] { btnScanClick(btnScan); });
    connect(btnExit, &QPushButton::clicked, this, [this] { btnExitClick(btnExit); });
    connect(tmrScan, &QTimer::timeout, this, [this] { tmrScanTimer(tmrScan); });

    // Keys beside the buttons' Alt keys. While a box is open it is the active
    // window and has the keys, Escape among them, to itself. A disabled button
    // ignores its key.
    const auto Press = [this](QKeySequence Key, TFlatButton* Button) {
        connect(new QShortcut(Key, this), &QShortcut::activated, Button, &QAbstractButton::click);
    };
    Press(QKeySequence(Qt::Key_F5), btnScan);
    Press(QKeySequence(Qt::Key_Escape), btnExit);

    if (const QScreen* Screen = screen()) {
        QRect Frame = rect();
        Frame.moveCenter(Screen->availableGeometry().center());
        move(Frame.topLeft());
    }

    FormCreate(this);
}

TfrmMain::~TfrmMain() {
    // The busy cursor belongs to a running scan; a window closed mid-scan hands
    // the application back its normal cursor.
    if (tmrScan->isActive()) {
        tmrScan->stop();
        QGuiApplication::restoreOverrideCursor();
    }
    FormDestroy(this);
}

void TfrmMain::FormCreate(QObject*) {
    ProgressCircle->SetValue(ScanTicks);
    ShowCopyright();
    ShowVersion();
}

void TfrmMain::FormDestroy(QObject*) {
    FAloha.reset();
}

void TfrmMain::btnScanClick(QObject*) {
    StartScan();
}

void TfrmMain::btnExitClick(QObject*) {
    close();
}

void TfrmMain::ShowVersion() {
    pnlVersion->setText(QStringLiteral("Version ") + GetFileVersionText(QString()));
}

void TfrmMain::ShowCopyright() {
    pnlCopyright->setText(
        QStringLiteral("Copyright \u00A9 2026 Ternwick Software. All rights reserved."));
}

std::unique_ptr<TAlohaUDP> TfrmMain::CreateAloha() {
    return std::make_unique<TAlohaUDP>(false);
}

void TfrmMain::StartScan() {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    btnScan->setEnabled(false);
    grdServers->SetEmptyText(QStringLiteral("Scanning for Quillory 5 Servers on your network..."));
    ShowEmptyListTextToReaders();
    FCounter = ScanTicks;
    FScanClock.start();
    FListFullWarned = false;
    FOthersWarned.clear();
    ProgressCircle->SetValue(ScanTicks);
    ProgressCircle->show();
    FServerSpeechTimer->stop();
    FServersLastSaid.invalidate();
    FSpokenLine->Say(FSpeech.Started(ScanTicks));
    tmrScan->setInterval(TickInterval);
    tmrScan->start();

    FAloha = CreateAloha();
    FAloha->SetOnFindServerResponseReceived(
        [this](TAlohaUDP* Sender, const QString& Name, const QString& Address, qint32 Port) {
            AlohaFindServerResponseReceived(Sender, Name, Address, Port);
        });
    FAloha->SetOnServerAnnounce(
        [this](TAlohaUDP* Sender, const QString& Name, const QString& Address, qint32 Port) {
            AlohaServerAnnounce(Sender, Name, Address, Port);
        });
    FAloha->SetActivityLogEnabled(true);
    FStartFailure.clear();
    FAloha->SetOnDiagnostic(
        [this](const TAlohaUDP::TDiagnostic& What) { OnAlohaDiagnostic(What); });

    // The error box of StartAloha runs its own event loop, and a scan that
    // completes inside it releases the endpoint: after a failed start FAloha
    // may be gone, so it is touched only on success.
    if (StartAloha())
        FAloha->SendFindServerMessage();
}

bool TfrmMain::StartAloha() {
    QString Reason;
    try {
        if (FAloha->StartCommunication())
            return true;
        // A port that can't be opened would otherwise end the scan in "no
        // servers", as if the network were empty: the user is told why.
        Reason = QStringLiteral("The UDP port %1 could not be opened: %2")
                     .arg(FAloha->LocalPort())
                     .arg(FStartFailure.isEmpty() ? QStringLiteral("unknown reason")
                                                  : FStartFailure);
    } catch (const std::exception& E) {
        Reason = ErrorText(E);
    }
    qCWarning(lcApp) << "Starting the scan's endpoint failed:" << Reason;
    ShowError(Reason);
    return false;
}

void TfrmMain::ShowError(const QString& Text) {
    QMessageBox Box(QMessageBox::Critical, QStringLiteral("Error"), Text, QMessageBox::Ok, this);
    Box.setTextFormat(Qt::PlainText);
    Box.exec();
}

void TfrmMain::OnAlohaDiagnostic(const TAlohaUDP::TDiagnostic& What) {
    using TKind = TAlohaUDP::TDiagnostic::TKind;
    if (What.Kind == TKind::StartFailed) {
        FStartFailure = What.Reason;
    } else if (What.Kind == TKind::LogFailed && !FLogFailureShown) {
        FLogFailureShown = true;
        // Told from the event loop: a box opened here would run a scan's
        // completion, and release the endpoint, inside the endpoint's own call.
        QTimer::singleShot(0, this, [this, Reason = What.Reason] {
            ShowError(QStringLiteral("The activity log can't be written: ") + Reason);
        });
    }
}

void TfrmMain::StopAloha() {
    if (FAloha)
        FAloha->StopCommunication();
}

void TfrmMain::AddServer(const QString& ServerName, const QString& IPAddress,
                         const QString& ServerPort) {
    // One look-up per report: the table grows only for a name not yet listed,
    // and no further than MostServers.
    const qsizetype Listed = FServerNames.size();
    const auto Found = FServerNames.constFind(ServerName);
    if (Found != FServerNames.cend()) {
        // Each scan says the servers it heard itself, listed before or not.
        if (FSpeech.ServerFound(ServerName))
            SayServersSoon();
        PointOutOther(*Found, ServerName, IPAddress, ServerPort);
    } else if (Listed >= MostServers) {
        if (!FListFullWarned) {
            FListFullWarned = true;
            const QString Text =
                QStringLiteral("The list holds %1 servers, its most; further servers are not listed.")
                    .arg(MostServers);
            qCWarning(lcApp).noquote() << Text;
            AddLogWarning(Text);
        }
    } else {
        FServerNames.insert(ServerName, grdServers->RowCount());
        // Said only once listed, so speech holds no more names than the list.
        if (FSpeech.ServerFound(ServerName))
            SayServersSoon();
        grdServers->AddRow({ServerName, IPAddress, ServerPort});
        if (grdServers->RowCount() == 1)
            ShowEmptyListTextToReaders();
    }
    // Painted on the event loop's next pass, once for all the reports that came
    // in together: painting the list synchronously costs over a millisecond, and
    // once per report it held a burst of answers up for seconds.
    grdServers->viewport()->update();
}

// The first answer keeps the row; a second server by that name, from another
// address or port, may be an impostor, so the log says so once per pair and the
// row's tooltip names it.
void TfrmMain::PointOutOther(int Row, const QString& ServerName, const QString& IPAddress,
                             const QString& ServerPort) {
    // The same server again is the common case: settled without building text.
    if ((grdServers->Cell(Row, 1) == IPAddress && grdServers->Cell(Row, 2) == ServerPort) ||
        FOthersWarned.size() >= MostOthersWarned)
        return;
    const QString Listed = grdServers->Cell(Row, 1) + u':' + grdServers->Cell(Row, 2);
    const QString Other = IPAddress + u':' + ServerPort;
    const qsizetype Before = FOthersWarned.size();
    FOthersWarned.insert(ServerName + u'\n' + Other);
    if (FOthersWarned.size() == Before)
        return;
    if (grdServers->RowNote(Row).isEmpty())
        grdServers->SetRowNote(Row, QStringLiteral("Also answers from ") + Other);
    AddLogWarning(QStringLiteral("Server %1 also answers from %2; listed at %3")
                      .arg(UntrustedLogValue(ServerName), UntrustedLogValue(Other),
                           UntrustedLogValue(Listed)));
}

// A warning of the window's own in the scan's log; a log that fails is told
// on the diagnostic channel and never stops the scan.
void TfrmMain::AddLogWarning(const QString& Text) {
    if (!FAloha || !FAloha->AlohaLog())
        return;
    try {
        FAloha->AlohaLog()->AddWarningEntry(Text);
    } catch (const std::exception& E) {
        qCWarning(lcApp) << "Writing the log failed:" << ErrorText(E);
    }
}

void TfrmMain::ShowEmptyListTextToReaders() {
    // Readers get the empty-list text while it is drawn, as the list's
    // description, and hear it when it changes.
    const QString Shown = grdServers->RowCount() == 0 ? grdServers->EmptyText() : QString();
    if (grdServers->accessibleDescription() == Shown)
        return;
    grdServers->setAccessibleDescription(Shown);
}

void TfrmMain::SayServersSoon() {
    if (FServerSpeechTimer->isActive())
        return;
    // A short wait gathers the servers that answer together into one line; a
    // line about servers then waits its turn so a busy network can't drown the
    // countdown.
    constexpr int Gather = 500; // ms
    qint64 Wait = Gather;
    if (FServersLastSaid.isValid())
        Wait = std::max<qint64>(Gather, TScanSpeech::ServerLineGap - FServersLastSaid.elapsed());
    FServerSpeechTimer->start(int(Wait));
}

void TfrmMain::SayServers() {
    FSpokenLine->Say(FSpeech.Servers());
    FServersLastSaid.start();
}

void TfrmMain::AlohaFindServerResponseReceived(TAlohaUDP*, const QString& ServerName,
                                               const QString& IPAddress, qint32 ServerPort) {
    AddServer(ServerName, IPAddress, PortText(ServerPort));
}

void TfrmMain::AlohaServerAnnounce(TAlohaUDP*, const QString& ServerName, const QString& IPAddress,
                                   qint32 ServerPort) {
    AddServer(ServerName, IPAddress, PortText(ServerPort));
}

void TfrmMain::tmrScanTimer(QObject*) {
    // The countdown follows the time since Scan: a tick that a busy thread
    // delivered late counts for every second gone, and the scan ends once its
    // 31 seconds are up, whatever arrived meanwhile.
    const qint64 SecondsGone = FScanClock.isValid() ? FScanClock.elapsed() / TickInterval : 0;
    if (FCounter == 0 || SecondsGone > ScanTicks) {
        FCounter = 0;
        tmrScan->stop();
        FServerSpeechTimer->stop();
        StopAloha();
        btnScan->setEnabled(true);
        FAloha.reset();
        if (grdServers->RowCount() == 0)
            grdServers->SetEmptyText(
                QStringLiteral("No Quillory Servers were found on this network."));
        ShowEmptyListTextToReaders();
        ProgressCircle->hide();
        QGuiApplication::restoreOverrideCursor();
        FSpokenLine->Say(FSpeech.Completed());
        QMessageBox Box(QMessageBox::Information, QStringLiteral("Information"),
                        QStringLiteral("Server scan has completed."), QMessageBox::Ok, this);
        Box.setTextFormat(Qt::PlainText);
        Box.exec();
        return;
    }
    FCounter = std::min<qint64>(FCounter - 1, std::max<qint64>(0, ScanTicks - SecondsGone));
    ProgressCircle->SetValue(FCounter);
    FSpokenLine->Say(FSpeech.Tick(FCounter));
}
