// Values of the service steps that act as identities: read in one place.
#pragma once

#include <string>

namespace steps {

// The SNMP agent's read-only community: "snmp_rocommunity" of the model's defaults file when it
// is one word of letters, digits, '.', '_' or '-', else the built-in default.
std::string SnmpReadOnlyCommunity();

// Provider keys of the DNSPod service in the DDNS provider list, before and after its rename.
inline constexpr char kDnsPodOldKey[] = "DNSPod";
inline constexpr char kDnsPodNewKey[] = "DNSPod.cn";

}  // namespace steps
