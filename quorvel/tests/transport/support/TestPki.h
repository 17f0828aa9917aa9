#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

namespace quorvel::testing {

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct X509Free {
    void operator()(X509* cert) const { X509_free(cert); }
};

// A key and its certificate, as a TLS server presents them.
struct Identity {
    std::shared_ptr<EVP_PKEY> key;
    std::shared_ptr<X509> cert;
};

struct CertRequest {
    std::vector<std::string> ipNames;   // subjectAltName IP entries
    std::vector<std::string> dnsNames;  // subjectAltName DNS entries
    long validFromDays = -1;            // relative to now
    long validToDays = 30;
};

// A certificate authority made at run time, with the server certificates the tests need.
// Everything lives in memory; WriteCaFile and WriteHashedCaDir put the authority where a client looks for it.
class TestPki {
public:
    // authorityName: the authority's common name; another name makes an authority a client cannot mistake for this one.
    explicit TestPki(const std::string& authorityName = "Quorvel test authority");

    // A certificate signed by the authority.
    Identity Issue(const CertRequest& request) const;
    // A certificate signed by its own key, not by the authority.
    static Identity SelfSigned(const CertRequest& request);

    // A server's certificate and key as PEM files, as a server program takes them.
    static void WriteIdentityFiles(const Identity& identity, const std::string& certPath, const std::string& keyPath);

    // The authority's certificate as a PEM file.
    void WriteCaFile(const std::string& path) const;
    // A directory in the layout SSL_CERT_DIR expects (the file named after the subject hash).
    void WriteHashedCaDir(const std::string& dir) const;

private:
    Identity ca_;
};

}  // namespace quorvel::testing
