#include "tls_setup.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace kavu::server {
namespace {

// OpenSSL's reason for the earliest failure it queued, and an empty queue after.
std::string openSslReason()
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return "no reason given";
    const char* reason = ERR_reason_error_string(code);
    return reason ? reason : "unknown reason";
}

// Never asks for a pass phrase: a prompt would hang a service with no terminal.
int noPassword(char*, int, int, void*)
{
    return 0;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File openReadable(const std::string& path, const char* what)
{
    File file(std::fopen(path.c_str(), "rb"));
    if (!file)
        throw std::runtime_error(std::string("cannot read the ") + what + " " + path + ": " +
                                 std::strerror(errno));
    return file;
}

std::string textOf(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? std::string(data, size_t(size)) : std::string();
}

}  // namespace

void configureTls(ssl_ctx_st& context, const TlsFiles& files)
{
    SSL_CTX* ctx = &context;
    ERR_clear_error();
    // TLS 1.0 and 1.1 are broken and were retired by RFC 8996; whatever the
    // machine's OpenSSL configuration allows, this server does not speak them.
    if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1)
        throw std::runtime_error("cannot require TLS 1.2: " + openSslReason());
    SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION |
                                 SSL_OP_CIPHER_SERVER_PREFERENCE);
    SSL_CTX_set_default_passwd_cb(ctx, noPassword);

    // Checked first so that a missing file is named as missing, not as "no start line".
    openReadable(files.certChain, "certificate file");
    const File keyFile = openReadable(files.key, "certificate key file");

    // The chain file as an ACME client or an office CA hands it out: the
    // server's certificate first and the intermediates after it, all sent to
    // every client, which trusts only the root.
    if (SSL_CTX_use_certificate_chain_file(ctx, files.certChain.c_str()) != 1)
        throw std::runtime_error("the certificate file " + files.certChain +
                                 " holds no usable PEM certificate (" + openSslReason() + ")");

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_PrivateKey(keyFile.get(), nullptr, noPassword, nullptr), EVP_PKEY_free);
    if (!key)
        throw std::runtime_error("the certificate key file " + files.key +
                                 " holds no unencrypted PEM private key (" + openSslReason() +
                                 ")");
    X509* certificate = SSL_CTX_get0_certificate(ctx);
    if (!certificate || X509_check_private_key(certificate, key.get()) != 1) {
        ERR_clear_error();
        throw std::runtime_error("the key in " + files.key +
                                 " does not belong to the first certificate in " +
                                 files.certChain);
    }
    if (SSL_CTX_use_PrivateKey(ctx, key.get()) != 1 || SSL_CTX_check_private_key(ctx) != 1)
        throw std::runtime_error("cannot use the key in " + files.key + ": " + openSslReason());
}

std::string describeCertificate(ssl_ctx_st& context)
{
    X509* certificate = SSL_CTX_get0_certificate(&context);
    if (!certificate)
        return "no certificate";
    std::unique_ptr<BIO, decltype(&BIO_free)> text(BIO_new(BIO_s_mem()), BIO_free);
    X509_NAME_print_ex(text.get(), X509_get_subject_name(certificate), 0, XN_FLAG_ONELINE);
    std::string line = "certificate " + textOf(text.get());
    std::unique_ptr<BIO, decltype(&BIO_free)> end(BIO_new(BIO_s_mem()), BIO_free);
    const ASN1_TIME* notAfter = X509_get0_notAfter(certificate);
    ASN1_TIME_print(end.get(), notAfter);
    line += X509_cmp_current_time(notAfter) < 0 ? ", EXPIRED on " : ", valid until ";
    line += textOf(end.get());
    return line;
}

}  // namespace kavu::server
