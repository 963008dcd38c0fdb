#include "shell/opener_rules.hpp"

#include <gtest/gtest.h>

namespace norvex {
namespace {

TEST(OpenerRules, HttpsAnywhereHttpOnlyOnLoopback) {
  for (const char* url : {"https://example.com", "https://platform.openai.com/api-keys?x=1#y",
                          "HTTPS://Example.com/", "http://localhost:11434", "http://LOCALHOST/",
                          "http://127.0.0.1:8080/x", "http://[::1]:3000/", "http://localhost"}) {
    EXPECT_TRUE(check_openable_url(url).ok()) << url;
  }
  for (const char* url :
       {"mailto:someone@example.com", "tel:+390612345", "file:///etc/passwd", "http://example.com",
        "http://localhost.example.com/", "http://localhost@example.com/", "http://127.0.0.2/",
        "http://10.0.0.1/", "javascript:alert(1)", "norvex://app/index.html", "https://",
        "https:///path", "https://exa mple.com", "", "example.com", "ftp://localhost/",
        "https://example.com/\nx"}) {
    Status result = check_openable_url(url);
    ASSERT_FALSE(result.ok()) << url;
    EXPECT_EQ(result.error(),
              "Indirizzo non consentito: Norvex apre solo indirizzi https e indirizzi http "
              "locali (localhost).");
  }
}

}  // namespace
}  // namespace norvex
