#pragma once
// The platform's integer rules, as its own text-to-integer reader has them.

#include <QStringView>
#include <optional>

// Leading blanks, a sign, then decimal digits, and nothing after them; with
// Hexadecimal, also hexadecimal digits after "$", "x" or "0x". Decimal must fit a
// signed 32-bit integer; hexadecimal may spell up to 32 bits and wraps
// ($FFFFFFFF is -1). Nothing when unreadable.
std::optional<qint32> TextToInteger(QStringView Text, bool Hexadecimal);
