/*
 * Reads the endpoint's log file for today back as level and value entries, starting either at the
 * file's start or at the size it had when the reader was made, so a test sees only the lines
 * written after that point.
 */
#pragma once
// The endpoint's own log read back from disk, entry by entry: level and text.

#include "AlohaUDP.h"
#include "MyActivityLog.h"

#include <QDate>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTest>

struct TEntry {
    QString Level;
    QString Value;
    friend bool operator==(const TEntry&, const TEntry&) = default;
};

// QTest calls this to print an entry in a failed comparison, as "Level | Value".
inline char* toString(const TEntry& Entry) {
    return QTest::toString(QString(Entry.Level + " | " + Entry.Value));
}

// The lines an endpoint's log gained since this reader was made.
class TLogTail {
public:
    enum TFrom { FromNow, FromStart };
    // The file name uses the date when the reader is made and stays fixed after that.
    explicit TLogTail(const TAlohaUDP& Endpoint, TFrom From = FromNow)
        : FPath(Endpoint.AlohaLog()->LogFolder() + u'/' +
                TActivityLog::LogFileName(QStringLiteral("Aloha"), QDate::currentDate())) {
        FStart = From == FromStart ? 0 : QFile(FPath).size();
    }
    QList<TEntry> Entries() const {
        QFile File(FPath);
        QList<TEntry> Result;
        if (!File.open(QIODevice::ReadOnly))
            return Result;
        File.seek(FStart);
        for (const QByteArray& Raw : File.readAll().split('\n')) {
            // "yyyy-mm-dd hh:nn:ss;Level;Value;" then CR LF
            QString Line = QString::fromLatin1(Raw);
            if (Line.endsWith(u'\r'))
                Line.chop(1);
            if (Line.isEmpty())
                continue;
            // Skips the 19-character timestamp and its semicolon; for example Rest "Info;Started;"
            // splits at 4 into Level "Info" and Value "Started", with the trailing semicolon
            // chopped.
            const QString Rest = Line.mid(20);
            const qsizetype Semicolon = Rest.indexOf(u';');
            Result.append({Rest.left(Semicolon), Rest.mid(Semicolon + 1).chopped(1)});
        }
        return Result;
    }
    QStringList Values() const {
        QStringList Result;
        for (const TEntry& Entry : Entries())
            Result << Entry.Value;
        return Result;
    }

private:
    QString FPath;
    qint64 FStart = 0;
};

