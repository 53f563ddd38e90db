// A certificate authority made in memory for the local ad server's TLS listener: it issues, on
// demand, a server certificate for each host name a client asks for (by SNI). Clients trust it
// through its PEM text. Any thread.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace tvx::adserver {

class LocalCertificateAuthority {
 public:
  LocalCertificateAuthority();
  ~LocalCertificateAuthority();
  LocalCertificateAuthority(const LocalCertificateAuthority&) = delete;
  LocalCertificateAuthority& operator=(const LocalCertificateAuthority&) = delete;

  bool isValid() const { return caCert_ && caKey_; }
  // The authority's certificate, PEM encoded.
  const std::string& certificatePEM() const { return pem_; }

  struct Issued {
    X509* certificate = nullptr;  // owned by the authority
    EVP_PKEY* key = nullptr;
  };
  // A certificate for `hostName` (DNS name or IP address), made at the first request.
  Issued certificateFor(const std::string& hostName);

 private:
  EVP_PKEY* caKey_ = nullptr;
  X509* caCert_ = nullptr;
  std::string pem_;
  std::mutex mutex_;
  long serial_ = 2;
  std::map<std::string, Issued> issued_;
};

}  // namespace tvx::adserver
