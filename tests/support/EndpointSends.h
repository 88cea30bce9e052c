#pragma once
// The endpoint's five sends by name, for tables of cases, and the message of
// the error an operation raises.

#include "AlohaUDP.h"
#include "platform/base/Errors.h"

#include <QString>
#include <functional>

enum class TSend { Find, FindResponse, Announce, Hello, Goodbye };

inline void Send(TAlohaUDP& Endpoint, TSend Kind) {
    switch (Kind) {
    case TSend::Find:
        Endpoint.SendFindServerMessage();
        break;
    case TSend::FindResponse:
        Endpoint.SendServerFindResponseMessage();
        break;
    case TSend::Announce:
        Endpoint.SendServerAnnounceMessage();
        break;
    case TSend::Hello:
        Endpoint.SendServerHelloMessage();
        break;
    case TSend::Goodbye:
        Endpoint.SendServerGoodbyeMessage();
        break;
    }
}

// Empty text when the operation raised nothing.
inline QString RaisedMessage(const std::function<void()>& Operation) {
    try {
        Operation();
    } catch (const EError& E) {
        return E.Message();
    }
    return QString();
}
