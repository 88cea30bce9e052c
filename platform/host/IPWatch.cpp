/*
 * Each call lists the adapters afresh and picks the address.
 */
#include "platform/host/IPWatch.h"

#include "platform/host/LocalAddress.h"

QString TIPWatch::LocalIP() const {
    return PickLocalIPv4Address(QueryLocalAdapters());
}
