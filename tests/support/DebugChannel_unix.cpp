/*
 * On Linux, a capture turns the debug-output category on when asked and installs a Qt message
 * handler that hands each debug message of that category to the one live capture; destruction puts
 * the previous handler back.
 */
#include "DebugChannel.h"

#include <QLoggingCategory>

struct TDebugChannelSource {
    static void Handle(QtMsgType Type, const QMessageLogContext& Context, const QString& Message) {
        // Other messages, and all messages when no capture is live, are dropped here rather than
        // passed to the previous handler.
        if (TDebugChannelCapture::FCurrent && Type == QtDebugMsg &&
            qstrcmp(Context.category, "lanfinder.log.debugoutput") == 0)
            TDebugChannelCapture::FCurrent->Add(Message);
    }
};

TDebugChannelCapture::TDebugChannelCapture(bool Listen,
                                           std::function<void(const QString&)> OnMessage)
    : FOnMessage(std::move(OnMessage)) {
    if (Listen)
        QLoggingCategory::setFilterRules(QStringLiteral("lanfinder.log.debugoutput=true"));
    FCurrent = this;
    FPrevious = reinterpret_cast<void*>(qInstallMessageHandler(TDebugChannelSource::Handle));
}

bool TDebugChannelCapture::SentWithoutAListener() {
    return false;
}

TDebugChannelCapture::~TDebugChannelCapture() {
    qInstallMessageHandler(reinterpret_cast<QtMessageHandler>(FPrevious));
    FCurrent = nullptr;
    QLoggingCategory::setFilterRules(QString());
}
