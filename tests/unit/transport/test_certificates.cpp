#include "test_certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace transport::testing {

namespace {

EVP_PKEY* newKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (key == nullptr) {
        throw std::runtime_error("EVP_EC_gen failed");
    }
    return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (extension == nullptr) {
        throw std::runtime_error("bad certificate extension " + value);
    }
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

X509* newCertificate(EVP_PKEY* key, const char* commonName, long serial) {
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    return cert;
}

template <class Write>
std::string toPem(Write write) {
    BIO* bio = BIO_new(BIO_s_mem());
    write(bio);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return pem;
}

}  // namespace

struct TestAuthority::Keys {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
};

TestAuthority::TestAuthority() : keys_(new Keys) {
    keys_->key = newKey();
    keys_->cert = newCertificate(keys_->key, "Vetra Hub transport test CA", 1);
    X509_set_issuer_name(keys_->cert, X509_get_subject_name(keys_->cert));
    addExtension(keys_->cert, keys_->cert, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(keys_->cert, keys_->cert, NID_key_usage, "critical,keyCertSign,cRLSign");
    X509_sign(keys_->cert, keys_->key, EVP_sha256());

    folder_ = std::filesystem::temp_directory_path() /
              ("vetra-transport-tls-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) +
               "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    caFile_ = folder_ / "ca.pem";
    std::ofstream(caFile_) << toPem([&](BIO* bio) { PEM_write_bio_X509(bio, keys_->cert); });
}

TestAuthority::~TestAuthority() {
    X509_free(keys_->cert);
    EVP_PKEY_free(keys_->key);
    delete keys_;
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

ServerCertificate TestAuthority::issue(const std::vector<std::string>& altNames) const {
    EVP_PKEY* key = newKey();
    X509* cert = newCertificate(key, "transport test server", 2);
    X509_set_issuer_name(cert, X509_get_subject_name(keys_->cert));
    std::string names;
    for (const auto& name : altNames) {
        names += (names.empty() ? "" : ",") + name;
    }
    addExtension(cert, keys_->cert, NID_subject_alt_name, names);
    addExtension(cert, keys_->cert, NID_ext_key_usage, "serverAuth");
    X509_sign(cert, keys_->key, EVP_sha256());
    ServerCertificate issued{
        .certificatePem = toPem([&](BIO* bio) { PEM_write_bio_X509(bio, cert); }),
        .keyPem = toPem([&](BIO* bio) {
            PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
        })};
    X509_free(cert);
    EVP_PKEY_free(key);
    return issued;
}

}  // namespace transport::testing
