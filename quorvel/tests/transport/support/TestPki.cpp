/*
 * Makes throwaway X.509 certificates with OpenSSL for the TLS tests and writes them out as PEM
 * files. The TestPki constructor builds a self-signed authority; Issue signs server certificates
 * with its key, while SelfSigned lets the server's own key sign. Both go through ServerCert, which
 * sets names and extensions before signing, because the signature covers them. Check turns the
 * failures passed to it into exceptions.
 */
#include "tests/transport/support/TestPki.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

namespace quorvel::testing {

namespace {

void Check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("test certificate: ") + what);
}

std::shared_ptr<EVP_PKEY> NewKey()
{
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    Check(key != nullptr, "key generation");
    return {key, PkeyFree{}};
}

void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    Check(ext != nullptr, "extension");
    // X509_add_ext stores a copy, so ext is still owned here and freed below; -1 appends it after
    // the others.
    Check(X509_add_ext(cert, ext, -1) == 1, "add extension");
    X509_EXTENSION_free(ext);
}

std::shared_ptr<X509> NewCert(const std::string& commonName, EVP_PKEY* subjectKey, long fromDays, long toDays)
{
    static long serial = 1;
    std::shared_ptr<X509> cert(X509_new(), X509Free{});
    Check(cert != nullptr, "certificate");
    X509_set_version(cert.get(), X509_VERSION_3);
    // The counter is shared by the whole process and raised before use, so the first certificate
    // gets serial 2, the next 3.
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), ++serial);
    // Days become seconds relative to now: -1 gives -86400, a start one day ago, and 30 gives
    // 2592000. Where long has 32 bits, as on Windows, the product fits up to 24855 days.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), fromDays * 86400L);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), toDays * 86400L);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    X509_set_pubkey(cert.get(), subjectKey);
    return cert;
}

std::string AltNames(const CertRequest& request)
{
    std::string names;
    for (const auto& ip : request.ipNames)
        names += (names.empty() ? "" : ",") + std::string("IP:") + ip;
    for (const auto& dns : request.dnsNames)
        names += (names.empty() ? "" : ",") + std::string("DNS:") + dns;
    return names;
}

// A null issuer makes the certificate its own issuer, signed by its own key.
Identity ServerCert(const CertRequest& request, const Identity* issuer)
{
    Identity server{NewKey(), nullptr};
    server.cert = NewCert("Quorvel test server", server.key.get(), request.validFromDays, request.validToDays);
    X509* issuerCert = issuer ? issuer->cert.get() : server.cert.get();
    EVP_PKEY* issuerKey = issuer ? issuer->key.get() : server.key.get();
    X509_set_issuer_name(server.cert.get(), X509_get_subject_name(issuerCert));
    AddExtension(server.cert.get(), issuerCert, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(server.cert.get(), issuerCert, NID_key_usage, "critical,digitalSignature");
    AddExtension(server.cert.get(), issuerCert, NID_ext_key_usage, "serverAuth");
    if (const std::string names = AltNames(request); !names.empty())
        AddExtension(server.cert.get(), issuerCert, NID_subject_alt_name, names);
    Check(X509_sign(server.cert.get(), issuerKey, EVP_sha256()) > 0, "signing");
    return server;
}

void WritePem(const std::string& path, X509* cert)
{
    BIO* file = BIO_new_file(path.c_str(), "w");
    Check(file != nullptr, "open PEM file");
    const bool ok = PEM_write_bio_X509(file, cert) == 1;
    // Freed before the check, since a throw from Check would leak the BIO.
    BIO_free(file);
    Check(ok, "write PEM file");
}

}  // namespace

TestPki::TestPki(const std::string& authorityName)
{
    ca_.key = NewKey();
    ca_.cert = NewCert(authorityName, ca_.key.get(), -1, 365);
    X509_set_issuer_name(ca_.cert.get(), X509_get_subject_name(ca_.cert.get()));
    AddExtension(ca_.cert.get(), ca_.cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(ca_.cert.get(), ca_.cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // "hash" derives the identifier from the certificate's public key, so NewCert must have set
    // the key already.
    AddExtension(ca_.cert.get(), ca_.cert.get(), NID_subject_key_identifier, "hash");
    Check(X509_sign(ca_.cert.get(), ca_.key.get(), EVP_sha256()) > 0, "signing the authority");
}

Identity TestPki::Issue(const CertRequest& request) const
{
    return ServerCert(request, &ca_);
}

Identity TestPki::SelfSigned(const CertRequest& request)
{
    return ServerCert(request, nullptr);
}

void TestPki::WriteIdentityFiles(const Identity& identity, const std::string& certPath, const std::string& keyPath)
{
    WritePem(certPath, identity.cert.get());
    BIO* file = BIO_new_file(keyPath.c_str(), "w");
    Check(file != nullptr, "open key file");
    // A null cipher writes the key unencrypted, so no passphrase is needed to load it.
    const bool ok = PEM_write_bio_PrivateKey(file, identity.key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    BIO_free(file);
    Check(ok, "write key file");
}

void TestPki::WriteCaFile(const std::string& path) const
{
    WritePem(path, ca_.cert.get());
}

void TestPki::WriteHashedCaDir(const std::string& dir) const
{
    char name[16];
    // Eight hex digits plus ".0" and the terminator take 11 of the 16 bytes; a hash of 0x1a2b3c
    // gives 001a2b3c.0. The directory must exist already.
    std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(ca_.cert.get()));
    WritePem(dir + "/" + name, ca_.cert.get());
}

}  // namespace quorvel::testing
