#pragma once

#include <string>

struct ssl_ctx_st;

namespace kavu::server {

struct TlsFiles {
    std::string certChain;  // PEM: the server's certificate, then its intermediates
    std::string key;        // PEM, unencrypted: the server runs unattended
};

// Prepares a server context: TLS 1.2 at least, the whole chain and the key
// that belongs to its first certificate. Throws with a reason a person can
// act on (which file, and what is wrong with it).
void configureTls(ssl_ctx_st& context, const TlsFiles& files);

// One line about the certificate in use: its subject and when it ends, with
// a warning when it has ended already.
std::string describeCertificate(ssl_ctx_st& context);

}  // namespace kavu::server
