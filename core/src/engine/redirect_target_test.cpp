// Which redirects stay on the origin that was asked, and how a target is named to the user.
#include "engine/redirect_target.hpp"

#include <gtest/gtest.h>

namespace norvex {
namespace {

TEST(RedirectTarget, OnlyTheSameSchemeHostAndPortIsTheSameOrigin) {
  const struct {
    const char* from;
    const char* location;
    const char* url;
    const char* origin;
    bool same;
  } cases[] = {
      {"https://api.example.com/v1/models", "/v2/models?x=1",
       "https://api.example.com/v2/models?x=1", "https://api.example.com", true},
      {"https://api.example.com/v1/chat", "next", "https://api.example.com/v1/next",
       "https://api.example.com", true},
      {"http://127.0.0.1:8080/a", "HTTP://127.0.0.1:8080/b", "http://127.0.0.1:8080/b",
       "http://127.0.0.1:8080", true},
      {"https://API.example.com/a", "https://api.example.com:443/b",
       "https://api.example.com:443/b", "https://api.example.com:443", true},
      {"https://api.example.com/a", "http://api.example.com/a", "http://api.example.com/a",
       "http://api.example.com", false},
      {"http://api.example.com/a", "https://api.example.com/a", "https://api.example.com/a",
       "https://api.example.com", false},
      {"http://127.0.0.1:8080/a", "http://localhost:8080/a", "http://localhost:8080/a",
       "http://localhost:8080", false},
      {"http://127.0.0.1:8080/a", "http://127.0.0.1:8081/a", "http://127.0.0.1:8081/a",
       "http://127.0.0.1:8081", false},
      {"https://api.example.com/a", "//evil.example/a", "https://evil.example/a",
       "https://evil.example", false},
      {"https://api.example.com/a", "https://user:secret@evil.example/p?key=k",
       "https://user:secret@evil.example/p?key=k", "https://evil.example", false},
      {"https://api.example.com/a", "https://api.example.com.evil.example/a",
       "https://api.example.com.evil.example/a", "https://api.example.com.evil.example", false},
      {"https://api.example.com/a", "ftp://api.example.com/a", "ftp://api.example.com/a",
       "ftp://api.example.com", false},
      {"http://[::1]:9000/a", "/b c", "http://[::1]:9000/b%20c", "http://[::1]:9000", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.location);
    std::optional<RedirectTarget> target = resolve_redirect(c.from, c.location);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->url, c.url);
    EXPECT_EQ(target->origin, c.origin);
    EXPECT_EQ(target->same_origin, c.same);
  }
  EXPECT_FALSE(resolve_redirect("https://api.example.com/a", "http://[::1/x"));
}

}  // namespace
}  // namespace norvex
