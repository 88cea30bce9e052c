#pragma once
// The network lab as scripts/netlab builds it, and the names the tests give it.
// Plain C++, so the lab's sender and the Qt tests share one set.

#include <cstdint>

namespace lab {

constexpr const char* Address = "198.18.0.1";
constexpr const char* Broadcast = "198.18.0.255";
constexpr const char* Mask = "255.255.255.0";
constexpr int PrefixLength = 24;
constexpr const char* Interface = "lab0";
// Another host on the lab's LAN, as the source of reports sent into it.
constexpr const char* PeerAddress = "198.18.0.2";
constexpr const char* LimitedBroadcast = "255.255.255.255";
// The computer name the endpoint tests give the lab (it has a host name of its own).
constexpr const char* HostName = "Lab-Host";
constexpr std::uint16_t AlohaPort = 15350;

} // namespace lab
