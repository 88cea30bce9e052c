/*
 * Ties the socket to the adapter by name with SO_BINDTODEVICE.
 */
#include "platform/net/InterfaceBinding.h"

#include "platform/base/Errors.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>

void BindToInterface(qintptr Descriptor, const QString& Interface) {
    const QByteArray Name = QFile::encodeName(Interface);
    // The name goes in as the file-system encoding gives it, with its length counting no
    // terminating zero. A failure reports errno's text.
    if (setsockopt(int(Descriptor), SOL_SOCKET, SO_BINDTODEVICE, Name.constData(),
                   socklen_t(Name.size())) != 0)
        throw ECommunicationError(QStringLiteral("Cannot send through interface %1: %2")
                                      .arg(Interface, QString::fromLocal8Bit(std::strerror(errno))));
}
