#pragma once
// Which certificates a client trusts. A server reached by IP address can only show a
// certificate from the launcher's own authority; a server reached by name must show
// one from a publicly trusted root. The two sets never mix.

#include <string>
#include <string_view>

#include "net/api_client.h"

namespace ember {

// The host of an "https://" base is a dotted-decimal IPv4 address (four numbers
// 0-255, no leading zeros) or a bracketed IPv6 address.
bool uses_private_authority(std::string_view base_url);

// The certificate blocks of a PEM text, in order; keys, CRLs and anything else are
// left out so they never end up in a trust store.
std::string certificate_blocks(std::string_view pem);

// The PEM text the client for `base_url` trusts (certificates only).
std::string trust_anchor_pem(std::string_view base_url, const ClientOptions& options);

// What production builds trust, compiled in.
std::string_view built_in_private_authority();
std::string_view built_in_public_roots();

}  // namespace ember
