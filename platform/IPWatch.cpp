/*
 * Picks the local IPv4 address from a fresh adapter listing.
 */
#include "IPWatch.h"

#include "LocalAddress.h"

QString TIPWatch::LocalIP() const {
    return PickLocalIPv4Address(QueryLocalAdapters());
}
