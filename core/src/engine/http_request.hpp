// One HTTP request as a plain value: what the dialects build and the HTTP client sends.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace norvex {

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpRequest {
  std::string method = "POST";  // "POST" or "GET"
  std::string url;
  std::vector<HttpHeader> headers;
  std::optional<std::string> json_body;  // sent whole, with content-type application/json
};

}  // namespace norvex
