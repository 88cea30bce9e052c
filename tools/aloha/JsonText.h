#pragma once
// The aloha tool's JSON: one object per line, text escaped so that nothing from
// the network reaches a terminal raw.

#include <QString>
#include <QStringView>

struct TAlohaMessage;

// Text as a JSON string, quotes included.
QString JsonString(QStringView Text);

// An accepted message: "kind" first, then the fields that kind reads, named as
// on the wire, in the order a receiver reads them.
QString AlohaMessageJson(const TAlohaMessage& Message);

// A server as find lists it.
QString ServerJson(const QString& Name, const QString& Address, qint32 Port, QStringView Kind);
