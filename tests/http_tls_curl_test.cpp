/*
 * Fetches a small file over TLS from a local server whose certificate varies from case to case. A
 * certificate is accepted only if it is both trusted and issued for the address in the URL;
 * otherwise the fetch must fail and leave the sink empty.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/http.h"
#include "support/temp_dir.h"
#include "support/tls_file_server.h"

namespace {

namespace fs = std::filesystem;

TEST(HttpClientOverTls, OnlyACertificateTrustedForTheHostIsAccepted) {
  struct Case {
    std::string name;
    std::string certifiedFor;
    bool trustIt;  // its certificate as the CA file; otherwise the system's store
    bool succeeds;
  };
  // The two failing cases each break one condition: the second has the right address but no trust,
  // the third has trust but another name.
  const std::vector<Case> cases = {
      {"trusted", "IP:127.0.0.1", true, true},
      {"self-signed, not trusted", "IP:127.0.0.1", false, false},
      {"trusted, but for another host", "DNS:update.example.org", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir site;
    std::ofstream(site.Path() / "info.txt", std::ios::binary) << "server=tls.example.org";
    TlsFileServer server(site.Path(), c.certifiedFor);
    platform::HttpClient client;
    if (c.trustIt) client.SetCaFile(server.CertificateFile().string());
    platform::MemorySink sink;

    std::optional<std::string> failure;
    try {
      client.Get(server.Url("/info.txt"), sink);
    } catch (const platform::HttpError& error) {
      EXPECT_EQ(error.TypeName(), "HttpNetworkError");
      failure = error.what();
    }

    if (c.succeeds) {
      EXPECT_EQ(failure, std::nullopt);
      EXPECT_EQ(sink.Data(), "server=tls.example.org");
    } else {
      ASSERT_NE(failure, std::nullopt);
      // Looking for this word makes sure that the certificate was the reason, not a failed
      // connection.
      EXPECT_NE(failure->find("certificate"), std::string::npos) << *failure;
      EXPECT_EQ(sink.Data(), "");
    }
  }
}

}  // namespace
