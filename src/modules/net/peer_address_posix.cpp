/*
 * Classifies an IP address given as text by its raw bytes: IPv4 by its first octets, IPv6 by
 * prefixes, and IPv4 mapped into IPv6 by converting back and testing the IPv4 part.
 */
#include "modules/net/peer_address.h"

#include <arpa/inet.h>

#include <cstring>

namespace oc_net {

bool privateAddress(const char* ip) {
  unsigned char a[16];
  if (inet_pton(AF_INET, ip, a) == 1) {
    // Example: 172.20.x.x gives 20 & 0xF0 = 16 and is private, 172.32.x.x gives 32 and is not;
    // (a[1] & 0xC0) == 64 takes second octets 64 to 127.
    return a[0] == 0 || a[0] == 10 || a[0] == 127 || (a[0] == 169 && a[1] == 254) ||
           (a[0] == 172 && (a[1] & 0xF0) == 16) || (a[0] == 192 && a[1] == 168) || (a[0] == 100 && (a[1] & 0xC0) == 64) ||
           a[0] >= 224;
  }
  if (inet_pton(AF_INET6, ip, a) == 1) {
    static const unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static const unsigned char unspecified[16] = {};
    bool mapped = std::memcmp(a, "\0\0\0\0\0\0\0\0\0\0\xff\xff", 12) == 0;
    if (mapped) {
      char v4[INET_ADDRSTRLEN];
      inet_ntop(AF_INET, a + 12, v4, sizeof v4);
      return privateAddress(v4);
    }
    // (a[0] & 0xFE) == 0xFC matches first bytes 0xFC and 0xFD.
    return std::memcmp(a, loopback, 16) == 0 || std::memcmp(a, unspecified, 16) == 0 || (a[0] & 0xFE) == 0xFC ||
           (a[0] == 0xFE && (a[1] & 0xC0) == 0x80) || a[0] == 0xFF;
  }
  return true;  // not an address we understand: refused
}

}  // namespace oc_net
