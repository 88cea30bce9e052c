/*
 * Returns the reason text of an exception: an EError's own message, otherwise what() decoded in
 * the local 8-bit encoding.
 */
#include "platform/base/Errors.h"

QString ErrorText(const std::exception& E) {
    if (const auto* Own = dynamic_cast<const EError*>(&E))
        return Own->Message();
    return QString::fromLocal8Bit(E.what());
}
