/*
 * Builds a two-level certificate chain with OpenSSL: a self-signed P-256 authority made in the
 * constructor and, below it, one server certificate per host name. certificateFor() makes a key
 * and certificate on the first request for a name, keeps them in issued_ and hands out the same
 * pointers afterwards, all under the mutex. The destructor frees them, so a caller must neither
 * free them nor use them longer. If the authority cannot be made, caCert_ stays null and requests
 * get an empty Issued.
 */
#include "testing/adserver/LocalCertificateAuthority.h"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace tvx::adserver {
namespace {

// `value` is in OpenSSL's configuration syntax; the context supplies the certificates from which
// "hash" and "keyid:always" are worked out. X509_add_ext() stores a copy, so the extension is
// freed whether or not adding it worked.
bool addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// A certificate for `key`, signed by `issuerKey` (self-signed when `issuer` is null).
X509* makeCertificate(EVP_PKEY* key, const std::string& commonName, long serial, X509* issuer, EVP_PKEY* issuerKey,
                      const std::string& subjectAltName) {
  X509* cert = X509_new();
  // Versions count from zero: 2 means X.509 v3, which extensions require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 60L * 60 * 24 * 30);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
  X509* signer = issuer ? issuer : cert;
  // The hash is taken from the public key, which must be set by now. The authority needs this
  // extension too, because "keyid:always" below copies it from the issuer and fails without it.
  bool ok = addExtension(cert, signer, NID_subject_key_identifier, "hash");
  if (issuer) {
    ok = ok && addExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE") &&
         addExtension(cert, signer, NID_key_usage, "critical,digitalSignature,keyEncipherment") &&
         addExtension(cert, signer, NID_ext_key_usage, "serverAuth") &&
         addExtension(cert, signer, NID_authority_key_identifier, "keyid:always") &&
         addExtension(cert, signer, NID_subject_alt_name, subjectAltName);
  } else {
    ok = ok && addExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE") &&
         addExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  }
  // Signing comes last because the signature covers the fields and extensions set above.
  if (!ok || X509_sign(cert, issuerKey, EVP_sha256()) <= 0) {
    X509_free(cert);
    return nullptr;
  }
  return cert;
}

bool isIPAddress(const std::string& s) {
  unsigned char buffer[16];
  return inet_pton(AF_INET, s.c_str(), buffer) == 1 || inet_pton(AF_INET6, s.c_str(), buffer) == 1;
}

}  // namespace

LocalCertificateAuthority::LocalCertificateAuthority() {
  caKey_ = EVP_EC_gen("P-256");
  if (!caKey_) return;
  caCert_ = makeCertificate(caKey_, "Local Ad Server Test Authority", 1, nullptr, caKey_, "");
  if (!caCert_) return;
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, caCert_);
  char* data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  // The text must be copied here, as `data` points into memory that BIO_free() releases.
  pem_.assign(data, static_cast<size_t>(length));
  BIO_free(bio);
}

LocalCertificateAuthority::~LocalCertificateAuthority() {
  for (auto& [name, issued] : issued_) {
    X509_free(issued.certificate);
    EVP_PKEY_free(issued.key);
  }
  X509_free(caCert_);
  EVP_PKEY_free(caKey_);
}

LocalCertificateAuthority::Issued LocalCertificateAuthority::certificateFor(const std::string& hostName) {
  std::lock_guard lock(mutex_);
  if (auto it = issued_.find(hostName); it != issued_.end()) return it->second;
  // The name becomes part of a comma-separated subjectAltName text, where "a.test,DNS:b.test"
  // would turn into two entries.
  if (!isValid() || hostName.empty() || hostName.find_first_of(",\r\n") != std::string::npos) return {};
  Issued issued;
  issued.key = EVP_EC_gen("P-256");
  if (!issued.key) return {};
  std::string san = (isIPAddress(hostName) ? "IP:" : "DNS:") + hostName;
  issued.certificate = makeCertificate(issued.key, hostName, serial_++, caCert_, caKey_, san);
  if (!issued.certificate) {
    EVP_PKEY_free(issued.key);
    return {};
  }
  issued_[hostName] = issued;
  return issued;
}

}  // namespace tvx::adserver
