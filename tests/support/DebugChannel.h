#pragma once
// Collects what reaches the host's debug channel while it lives: on Linux the
// logging category lanfinder.log.debugoutput, on Windows OutputDebugString.

#include <QString>
#include <QStringList>
#include <functional>

class TDebugChannelCapture {
public:
    // Listening switches the Linux category on; Windows sends to its channel
    // whether anyone listens or not. OnMessage runs for each text as it is sent.
    explicit TDebugChannelCapture(bool Listen = true,
                                  std::function<void(const QString&)> OnMessage = {});
    ~TDebugChannelCapture();
    TDebugChannelCapture(const TDebugChannelCapture&) = delete;
    TDebugChannelCapture& operator=(const TDebugChannelCapture&) = delete;

    const QStringList& Messages() const { return FMessages; }
    // Whether the system sends the copy with nobody listening: Windows does.
    static bool SentWithoutAListener();

private:
    void Add(const QString& Text) {
        FMessages.append(Text);
        if (FOnMessage)
            FOnMessage(Text);
    }
    static inline TDebugChannelCapture* FCurrent = nullptr;
    friend struct TDebugChannelSource;

    QStringList FMessages;
    std::function<void(const QString&)> FOnMessage;
    void* FPrevious = nullptr;
};
