#pragma once
// The program's one window: explains the tool, runs a 30-second scan for
// servers with one discovery endpoint per scan, lists each server name once and
// counts the scan down. The window owns its controls and, during a scan, the
// endpoint.

#include "AlohaUDP.h"
#include "ScanSpeech.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QString>
#include <QWidget>
#include <memory>

class QLabel;
class QTimer;
class TAlohaUDP;
class TCircularGauge;
class TFlatButton;
class TListGrid;
class TSpokenLine;
class TPanel;
class TTextColumn;
class TTextLine;

class TfrmMain : public QWidget {
    Q_OBJECT
public:
    static constexpr int ScanTicks = 30;
    static constexpr int TickInterval = 1000; // ms
    // The most rows the list takes: a LAN of 20,000 servers is listed whole, a
    // host that makes up names can't take the memory.
    static constexpr int MostServers = 25000;

    explicit TfrmMain(QWidget* Parent = nullptr);
    ~TfrmMain() override;

    // The controls, in the order of the window's layout.
    TListGrid* grdServers;
    TTextColumn* NxTextColumn1;
    TTextColumn* NxTextColumn2;
    TTextColumn* NxTextColumn3;
    QLabel* Image1;
    TPanel* RzPanel2;
    TTextLine* pnlCopyright;
    TTextLine* pnlVersion;
    TFlatButton* btnScan;
    TFlatButton* btnExit;
    QLabel* HTMLabel1;
    QTimer* tmrScan;
    TCircularGauge* ProgressCircle;

    void FormCreate(QObject* Sender);
    void FormDestroy(QObject* Sender);
    void btnScanClick(QObject* Sender);
    void btnExitClick(QObject* Sender);
    void tmrScanTimer(QObject* Sender);
    void AlohaFindServerResponseReceived(TAlohaUDP* Sender, const QString& ServerName,
                                         const QString& IPAddress, qint32 ServerPort);
    void AlohaServerAnnounce(TAlohaUDP* Sender, const QString& ServerName, const QString& IPAddress,
                             qint32 ServerPort);

    // The running scan's endpoint (null outside a scan) and its ticks left.
    const TAlohaUDP* Aloha() const { return FAloha.get(); }
    int Counter() const { return FCounter; }
    // What screen readers were last told of the scan.
    const TSpokenLine* SpokenLine() const { return FSpokenLine; }

protected:
    // Makes the workstation endpoint of one scan.
    virtual std::unique_ptr<TAlohaUDP> CreateAloha();

    void StartScan();
    bool StartAloha();
    void StopAloha();
    void AddServer(const QString& ServerName, const QString& IPAddress, const QString& ServerPort);
    void ShowVersion();
    void ShowCopyright();
    void ShowEmptyListTextToReaders();
    void PointOutOther(int Row, const QString& ServerName, const QString& IPAddress,
                       const QString& ServerPort);
    void AddLogWarning(const QString& Text);
    void SayServersSoon();
    void SayServers();
    void OnAlohaDiagnostic(const TAlohaUDP::TDiagnostic& What);
    void ShowError(const QString& Text);

private:
    std::unique_ptr<TAlohaUDP> FAloha;
    qint32 FCounter = 0;
    // Column 0 of every row and the row it is in, so a report needs no walk
    // over the list.
    QHash<QString, int> FServerNames;
    // Name and other address of each second server pointed out; bounded, as a
    // host could make up ports without end.
    QSet<QString> FOthersWarned;
    static constexpr int MostOthersWarned = 1000;
    // Since Scan: ticks a busy thread delivered late are not made up one by one.
    QElapsedTimer FScanClock;
    bool FListFullWarned = false;
    // Speech for screen readers: what to say, where, and when servers were last said.
    TSpokenLine* FSpokenLine;
    TScanSpeech FSpeech;
    QTimer* FServerSpeechTimer;
    QElapsedTimer FServersLastSaid;
    // Why the running scan's endpoint could not open its port, as it told.
    QString FStartFailure;
    // A log that can't be written is said once in a program's run.
    bool FLogFailureShown = false;
};
