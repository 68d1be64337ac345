// One network adapter as the IP helper describes it: only the fields the
// library reads. Texts are narrow, as the system hands them over.
#pragma once

#include "platform/win32/types/Types.h"

#include <string>
#include <vector>

struct LIpAddressEntry {
    std::string IpAddress;
    std::string IpMask;
};

struct LAdapterInfo {
    std::string AdapterName;
    std::string Description;
    UINT AddressLength = 0;
    BYTE Address[8] = {};
    UINT Type = 0;
    std::vector<LIpAddressEntry> IpAddressList;
    std::vector<LIpAddressEntry> GatewayList;
    bool HaveWins = false;
    LIpAddressEntry PrimaryWinsServer;
    bool DhcpEnabled = false;
    LIpAddressEntry DhcpServer;
};
