// Adds a certificate authority to the "ROOT" store of the local machine, as an administrator does with
// "certutil -addstore root": the Windows stage's customs-data test server is then trusted the way an
// office's own authority is, through the store Quorvel reads, with nothing changed in the program.
// usage: AddRootCertificate.exe CA.der
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif

#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace {

struct StoreClose {
    void operator()(void* store) const { CertCloseStore(store, 0); }
};

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        std::fputs("usage: AddRootCertificate CA.der\n", stderr);
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    const std::vector<unsigned char> der{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (der.empty()) {
        std::fputs("AddRootCertificate: the certificate file is missing or empty\n", stderr);
        return 1;
    }
    const std::unique_ptr<void, StoreClose> store(
        CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT"));
    if (!store) {
        std::fprintf(stderr, "AddRootCertificate: the ROOT store does not open (error %lu)\n", GetLastError());
        return 1;
    }
    if (!CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                                          CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
        std::fprintf(stderr, "AddRootCertificate: the certificate was not added (error %lu)\n", GetLastError());
        return 1;
    }
    return 0;
}
