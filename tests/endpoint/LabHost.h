#pragma once
// The lab host as tst_alohaudp_lab sees it. On Linux the test names its own UTS
// namespace and finds its socket in /proc; a Windows program under wine runs as a
// lab host started with the name (scripts/netlab host), and /proc shows nothing of
// its sockets.

#include <QString>
#include <QtGlobal>

// Gives this host the computer name; false when that fails.
bool NameLabHost(const QString& Name);
// SO_RCVBUF of this process's socket on the UDP port, as the kernel reports it; 0
// when none is found.
int ReceiveBufferOnPort(quint16 Port);
// Bytes waiting in the kernel for the sockets on the UDP port (/proc/net/udp,
// rx_queue); -1 when none is found.
qint64 QueuedBytesOnPort(quint16 Port);
