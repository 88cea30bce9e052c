#pragma once
// The machine's adapters as plain records, and the one rule that says which of them
// is usable: the local address and the subnet broadcast both come from the first
// usable adapter, so a workstation never announces one subnet and broadcasts to
// another. The query fills the records from the system.

#include <QHostAddress>
#include <QList>
#include <QString>

struct TLocalUnicastAddress {
    QHostAddress Address;
    QHostAddress Netmask; // the subnet mask that goes with the address
    // In use for new traffic: neither still being checked for duplicates nor deprecated.
    bool Preferred = true;
};

struct TLocalAdapter {
    QString Name;
    bool Loopback = false;
    // Up with a link: an adapter without carrier has no usable address.
    bool Up = true;
    bool ReceiveOnly = false;
    QList<TLocalUnicastAddress> Addresses;
};

// The adapter's preferred IPv4 addresses, in the system's order.
QList<TLocalUnicastAddress> PreferredIPv4Addresses(const TLocalAdapter& Adapter);

// Up, neither loopback nor receive-only, and holding a preferred IPv4 address.
bool IsUsableAdapter(const TLocalAdapter& Adapter);

// The usable adapters, in the given (the system's) order.
QList<TLocalAdapter> UsableAdapters(const QList<TLocalAdapter>& Adapters);

// First preferred IPv4 address of the first usable adapter; empty text when none.
QString PickLocalIPv4Address(const QList<TLocalAdapter>& Adapters);

// The machine's adapters in the system's order, asked afresh. Raises EOSError when
// they can't be listed.
QList<TLocalAdapter> QueryLocalAdapters();
