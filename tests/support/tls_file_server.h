#pragma once
// An https server on 127.0.0.1 for the HTTP client's certificate checks: `openssl s_server`
// serving the files of one folder, with a fresh self-signed certificate made for it.
// The server process lives as long as the object.
#include <filesystem>
#include <string>

class TlsFileServer {
 public:
  // subjectAltName names whom the certificate is for, e.g. "IP:127.0.0.1" or
  // "DNS:update.example.org". Throws std::runtime_error when openssl cannot be started.
  TlsFileServer(std::filesystem::path folder, const std::string& subjectAltName);
  ~TlsFileServer();
  TlsFileServer(const TlsFileServer&) = delete;
  TlsFileServer& operator=(const TlsFileServer&) = delete;

  // The certificate, which is also its own authority.
  std::filesystem::path CertificateFile() const { return certificates_ / "certificate.pem"; }
  std::string Url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  void Stop();

  std::filesystem::path certificates_;
  int pid_ = -1;
  int output_ = -1;  // the server's standard output, read for its port
  int port_ = 0;
};
