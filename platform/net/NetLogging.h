#pragma once
// The datagram library's logging category, defined in UdpPort.cpp.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcUdpPort)
