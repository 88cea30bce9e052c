#pragma once
// The one check every networked test and lab tool makes before it opens a
// socket: this process must sit in the network namespace scripts/netlab made
// (the one its marker names, not the machine's), and an interface there must
// hold the lab's address with the lab's mask and broadcast address. The
// machine's own network is shared and watched; nothing may reach it. Plain C++,
// so the lab's sender makes the same check as the Qt tests.

#include "LabConstants.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lab {

struct TLabCheck {
    bool Inside = false;
    std::string Interface; // the lab interface, when Inside
    std::string Problem;   // why not, otherwise
};

TLabCheck CheckLab();

// A local IPv4 address as getifaddrs reports it, in host byte order.
struct TInterfaceAddress {
    std::string Name;
    std::uint32_t Address = 0;
    std::uint32_t Mask = 0;
    std::optional<std::uint32_t> Broadcast;
};

// The interface that holds the lab address with the lab's mask and broadcast
// address, or nothing: then this is not the lab and nothing may be sent.
std::optional<std::string> FindLabInterface(const std::vector<TInterfaceAddress>& Addresses);
std::uint32_t ParseDotted(const std::string& Text); // 0 for anything that isn't one

} // namespace lab
