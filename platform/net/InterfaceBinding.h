#pragma once
// Tying a socket to one network adapter, so that what it sends (the limited
// broadcast included) leaves through that adapter whatever the routes say.

#include <QString>
#include <QtGlobal>

// Raises ECommunicationError with the system's reason when the adapter is
// unknown or the system refuses.
void BindToInterface(qintptr Descriptor, const QString& Interface);
