/*
 * Reads facts about this process's UDP sockets from /proc for tst_alohaudp_lab, and names the
 * host. ReceiveBufferOnPort tries each open descriptor as a socket and returns SO_RCVBUF of the
 * first IPv4 one bound to the port. QueuedBytesOnPort adds up the rx_queue column of every
 * /proc/net/udp row whose local port matches. sethostname renames the UTS namespace the process
 * runs in.
 */
#include "LabHost.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

bool NameLabHost(const QString& Name) {
    const QByteArray Bytes = Name.toLatin1();
    return sethostname(Bytes.constData(), size_t(Bytes.size())) == 0;
}

int ReceiveBufferOnPort(quint16 Port) {
    for (const QString& Entry : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System)) {
        const int Fd = Entry.toInt();
        sockaddr_in Address{};
        socklen_t Length = sizeof Address;
        int Size = 0;
        socklen_t SizeLength = sizeof Size;
        // A descriptor that is no socket fails getsockname and is passed over.
        if (getsockname(Fd, reinterpret_cast<sockaddr*>(&Address), &Length) == 0 &&
            Address.sin_family == AF_INET && ntohs(Address.sin_port) == Port &&
            getsockopt(Fd, SOL_SOCKET, SO_RCVBUF, &Size, &SizeLength) == 0)
            return Size;
    }
    return 0;
}

qint64 QueuedBytesOnPort(quint16 Port) {
    QFile Table(QStringLiteral("/proc/net/udp"));
    if (!Table.open(QIODevice::ReadOnly))
        return -1;
    qint64 Total = -1;
    // The port in upper-case hex, as the table writes it: 15350 gives ":3BF6 ". The trailing blank
    // ties the match to the end of the field.
    const QByteArray Local = ':' + QByteArray::number(Port, 16).toUpper() + ' ';
    for (const QByteArray& Line : Table.readAll().split('\n')) {
        const QList<QByteArray> Fields = Line.simplified().split(' ');
        // sl local_address rem_address st tx_queue:rx_queue ...
        if (Fields.size() < 5 || !(Fields[1] + ' ').endsWith(Local))
            continue;
        // Total starts at -1, so "none found" stays apart from an empty queue. rx_queue is hex, so
        // "00000340" adds 832.
        Total = std::max<qint64>(Total, 0) + Fields[4].split(':').value(1).toLongLong(nullptr, 16);
    }
    return Total;
}
