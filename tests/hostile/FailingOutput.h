#pragma once
// A standard output that takes nothing, or only half of what it is given, the
// way a full disk does.

#include <QIODevice>

class TFailingOutput : public QIODevice {
public:
    explicit TFailingOutput(bool Short) : FShort(Short) {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
        setErrorString(QStringLiteral("No space left on device"));
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 Size) override { return FShort ? Size / 2 : -1; }

private:
    bool FShort;
};
