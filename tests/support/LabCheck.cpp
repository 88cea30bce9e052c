/*
 * Parses strict dotted IPv4 text into a number and finds the interface that holds the lab's
 * address, mask and broadcast address.
 */
#include "LabCheck.h"

namespace lab {

std::uint32_t ParseDotted(const std::string& Text) {
    std::uint32_t Value = 0;
    int Parts = 0;
    std::size_t i = 0;
    while (Parts < 4) {
        std::size_t Digits = 0;
        std::uint32_t Part = 0;
        // A part of "0" is allowed, but "01" fails.
        if (i + 1 < Text.size() && Text[i] == '0' && Text[i + 1] >= '0' && Text[i + 1] <= '9')
            return 0; // no leading zeros: they read as octal elsewhere
        // "1234" reads 123, then finds '4' where a dot must be, and fails.
        while (i < Text.size() && Text[i] >= '0' && Text[i] <= '9' && Digits < 3) {
            Part = Part * 10 + std::uint32_t(Text[i] - '0');
            ++i;
            ++Digits;
        }
        if (Digits == 0 || Part > 255)
            return 0;
        Value = (Value << 8) | Part;
        if (++Parts < 4) {
            if (i >= Text.size() || Text[i] != '.')
                return 0;
            ++i;
        }
    }
    return i == Text.size() ? Value : 0;
}

std::optional<std::string> FindLabInterface(const std::vector<TInterfaceAddress>& Addresses) {
    const std::uint32_t Lab = ParseDotted(Address);
    const std::uint32_t LabMask = ParseDotted(Mask);
    const std::uint32_t LabBroadcast = ParseDotted(Broadcast);
    for (const TInterfaceAddress& a : Addresses) {
        // An interface without a broadcast address never matches.
        if (a.Address == Lab && a.Mask == LabMask && a.Broadcast && *a.Broadcast == LabBroadcast)
            return a.Name;
    }
    return std::nullopt;
}

} // namespace lab
