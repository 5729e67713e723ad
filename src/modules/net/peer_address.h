// Which addresses an HTTP request may reach: none of this machine's, the local
// network's or multicast, so that an address from outside (an update feed, a
// redirect) cannot lead a request to a service behind the firewall.
#pragma once

namespace oc_net {

// True for a loopback, private, link-local, shared, unspecified or multicast
// address in text form (IPv4 or IPv6, also IPv4 mapped into IPv6), and for text
// that is no address at all.
bool privateAddress(const char* ip);

}  // namespace oc_net
