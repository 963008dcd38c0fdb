#include "engine/http_client.hpp"

#include <algorithm>
#include <climits>

#include "base/product.hpp"
#include "engine/curl_library.hpp"
#include "engine/redirect_target.hpp"

namespace norvex {

namespace {

TransportFault classify(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_CLIENTCERT:
      return TransportFault::Connect;
    case CURLE_OPERATION_TIMEDOUT:
      return TransportFault::Timeout;
    default:
      return TransportFault::Other;
  }
}

// libcurl's own one-line account of the failure, or the name of its code when it has none.
std::string describe(const CurlLibrary& curl, CURLcode code, const char* detail) {
  std::string text = detail == nullptr ? "" : detail;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text.empty() ? curl.easy_strerror(code) : text;
}

// A header value libcurl would put on the wire verbatim must not be able to end the header.
bool is_sendable_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\t') || b == 0x7F;
  });
}

// The URL as a browser would send it: blanks, control characters, non-ASCII bytes and the few
// characters that may not stand bare in a path or query are percent-encoded; the rest, and any
// escape already written, is kept.
std::string encode_url(std::string_view url) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(url.size());
  for (char c : url) {
    auto b = static_cast<unsigned char>(c);
    bool bare = b > 0x20 && b < 0x7F && c != '"' && c != '<' && c != '>' && c != '`' && c != '{' &&
                c != '}';
    if (bare) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    }
  }
  return out;
}

bool starts_with_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char a = text[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != prefix[i]) return false;
  }
  return true;
}

}  // namespace

Result<std::unique_ptr<HttpClient>> HttpClient::create() {
  Result<const CurlLibrary*> curl = curl_library();
  if (!curl) return fail(curl.error());
  std::unique_ptr<HttpClient> client(new HttpClient(**curl));
  client->easy_ = client->curl_->easy_init();
  client->multi_ = client->curl_->multi_init();
  if (client->easy_ == nullptr || client->multi_ == nullptr) {
    return fail("Errore di configurazione del client HTTP: " +
                std::string(client->curl_->easy_strerror(CURLE_FAILED_INIT)));
  }
  CURL* e = client->easy_;
  CURLcode rc = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (rc == CURLE_OK) rc = client->curl_->easy_setopt(e, option, value);
  };
  set(CURLOPT_USERAGENT, product::kUserAgent.data());
  // libcurl keeps the key headers (x-api-key, x-goog-api-key, api-key) on a redirect to any
  // host; redirects are followed here instead (follow_redirect), within the origin only.
  set(CURLOPT_FOLLOWLOCATION, 0L);
  // Only the web: an endpoint such as file:// must not reach other protocols.
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_ERRORBUFFER, client->error_buffer_);
  set(CURLOPT_HEADERFUNCTION, &HttpClient::on_header);
  set(CURLOPT_HEADERDATA, client.get());
  set(CURLOPT_WRITEFUNCTION, &HttpClient::on_body);
  set(CURLOPT_WRITEDATA, client.get());
  if (rc != CURLE_OK) {
    return fail("Errore di configurazione del client HTTP: " +
                describe(*client->curl_, rc, nullptr));
  }
  return client;
}

HttpClient::~HttpClient() {
  if (cancel_) cancel_->set_waker(nullptr);
  if (attached_) curl_->multi_remove_handle(multi_, easy_);
  if (easy_ != nullptr) curl_->easy_cleanup(easy_);
  if (multi_ != nullptr) curl_->multi_cleanup(multi_);
  if (header_list_ != nullptr) curl_->slist_free_all(header_list_);
}

void HttpClient::watch(std::shared_ptr<CancelSignal> cancel) {
  cancel_ = std::move(cancel);
  CURLM* multi = multi_;
  const CurlLibrary* curl = curl_;
  cancel_->set_waker([curl, multi] { curl->multi_wakeup(multi); });
}

void HttpClient::start(const HttpRequest& request) {
  for (const HttpHeader& h : request.headers) {
    if (!is_sendable_header_value(h.value)) {
      start_failure_ =
          TransportError{TransportFault::Other, "valore non valido per l'intestazione " + h.name};
      return;
    }
    // libcurl drops "Name:" with nothing after it; "Name;" is its way to send an empty value.
    std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
    header_list_ = curl_->slist_append(header_list_, line.c_str());
  }
  if (request.json_body) {
    header_list_ = curl_->slist_append(header_list_, "Content-Type: application/json");
    // libcurl would otherwise hold large bodies back for a "100 Continue" that many servers
    // never send.
    header_list_ = curl_->slist_append(header_list_, "Expect:");
    body_ = *request.json_body;
    posting_ = true;
    curl_->easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
    curl_->easy_setopt(easy_, CURLOPT_POSTFIELDS, body_.c_str());
  } else {
    curl_->easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
  }
  curl_->easy_setopt(easy_, CURLOPT_HTTPHEADER, header_list_);
  url_ = encode_url(request.url);
  // libcurl would guess "http://" for an address without a scheme and send the key in clear.
  if (url_.find("://") == std::string::npos) {
    start_failure_ =
        TransportError{TransportFault::Other, curl_->easy_strerror(CURLE_URL_MALFORMAT)};
    return;
  }
  CURLcode rc = curl_->easy_setopt(easy_, CURLOPT_URL, url_.c_str());
  if (rc != CURLE_OK) {
    start_failure_ = TransportError{classify(rc), describe(*curl_, rc, nullptr)};
    return;
  }
  curl_->multi_add_handle(multi_, easy_);
  attached_ = true;
}

WaitEnd HttpClient::wait_for_head(Clock::time_point deadline) {
  return drive(deadline, [this] { return head_done_; });
}

void HttpClient::set_body_sink(std::function<bool(std::string_view)> sink) {
  sink_ = std::move(sink);
  if (!early_body_.empty()) {
    std::string early = std::move(early_body_);
    early_body_.clear();
    if (!sink_(early)) sink_stopped_ = true;
  }
}

WaitEnd HttpClient::wait_for_body(Clock::time_point deadline) {
  if (sink_stopped_) {
    finish(std::nullopt);
    return WaitEnd::Ended;
  }
  unsigned long seen = chunks_;
  return drive(deadline, [this, seen] { return chunks_ != seen; });
}

WaitEnd HttpClient::drive(Clock::time_point deadline, const std::function<bool()>& ready) {
  if (start_failure_ && !ended_) {
    // A request that cannot be sent fails at its first wait, after a pending cancellation.
    if (cancel_ && cancel_->consume()) return WaitEnd::Cancelled;
    finish(start_failure_);
  }
  for (;;) {
    if (cancel_ && cancel_->consume()) return WaitEnd::Cancelled;
    if (ended_) return WaitEnd::Ended;
    int running = 0;
    CURLMcode mc = curl_->multi_perform(multi_, &running);
    if (mc != CURLM_OK) {
      finish(TransportError{TransportFault::Other, curl_->multi_strerror(mc)});
      return WaitEnd::Ended;
    }
    collect_finished();
    if (ready()) return WaitEnd::Ready;
    if (ended_) return WaitEnd::Ended;
    auto now = Clock::now();
    if (now >= deadline) return WaitEnd::TimedOut;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    int timeout_ms = static_cast<int>(std::min<long long>(left, INT_MAX));
    mc = curl_->multi_poll(multi_, nullptr, 0, timeout_ms, nullptr);
    if (mc != CURLM_OK) {
      finish(TransportError{TransportFault::Other, curl_->multi_strerror(mc)});
      return WaitEnd::Ended;
    }
  }
}

void HttpClient::collect_finished() {
  int left = 0;
  while (CURLMsg* msg = curl_->multi_info_read(multi_, &left)) {
    if (msg->msg != CURLMSG_DONE || msg->easy_handle != easy_) continue;
    transfer_done(msg->data.result);
  }
}

void HttpClient::transfer_done(CURLcode rc) {
  if (refused_) {
    finish(refused_);
  } else if (rc == CURLE_OK && redirect_to_) {
    follow_redirect();
  } else if (rc == CURLE_OK || sink_stopped_) {
    if (!head_done_) {
      long code = 0;
      curl_->easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
      status_ = static_cast<int>(code);
      head_done_ = true;
    }
    finish(std::nullopt);
  } else {
    TransportFault fault = classify(rc);
    // The system gave up on the handshake: a connection that timed out is a connection failure.
    curl_off_t connected = 0;
    curl_->easy_getinfo(easy_, CURLINFO_CONNECT_TIME_T, &connected);
    if (fault == TransportFault::Timeout && connected == 0) fault = TransportFault::Connect;
    finish(TransportError{fault, describe(*curl_, rc, error_buffer_)});
  }
}

// The redirect's body has been skipped; the same handle asks again, on the connection libcurl
// keeps for the origin.
void HttpClient::follow_redirect() {
  if (++redirects_ > kMaxRedirects) {
    finish(TransportError{TransportFault::Other,
                          "Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed"});
    return;
  }
  curl_->multi_remove_handle(multi_, easy_);
  url_ = std::move(*redirect_to_);
  redirect_to_.reset();
  location_.reset();
  curl_->easy_setopt(easy_, CURLOPT_URL, url_.c_str());
  bool becomes_get = redirect_status_ == 301 || redirect_status_ == 302 || redirect_status_ == 303;
  if (posting_ && becomes_get) {
    posting_ = false;
    curl_->easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
  }
  curl_->multi_add_handle(multi_, easy_);
}

void HttpClient::finish(std::optional<TransportError> failure) {
  if (ended_) return;
  ended_ = true;
  failure_ = std::move(failure);
}

size_t HttpClient::on_header(char* data, size_t size, size_t count, void* self) {
  bool go_on = static_cast<HttpClient*>(self)->header_line(std::string_view(data, size * count));
  return go_on ? size * count : 0;
}

// False stops the transfer (refused_ then says why).
bool HttpClient::header_line(std::string_view line) {
  if (head_done_) return true;  // trailers
  if (starts_with_ci(line, "http/")) {
    location_.reset();
    return true;
  }
  if (starts_with_ci(line, "location:") && !location_) {
    std::string_view value = line.substr(9);
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!value.empty() && blank(value.front())) value.remove_prefix(1);
    while (!value.empty() && blank(value.back())) value.remove_suffix(1);
    if (!value.empty()) location_ = std::string(value);
    return true;
  }
  if (line != "\r\n" && line != "\n") return true;
  return end_of_head();
}

bool HttpClient::end_of_head() {
  long code = 0;
  curl_->easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
  if (code >= 100 && code < 200) return true;  // an informational head is not the answer
  if (code < 300 || code >= 400 || code == 304 || !location_) {
    status_ = static_cast<int>(code);
    head_done_ = true;
    return true;
  }
  std::optional<RedirectTarget> target = resolve_redirect(url_, *location_);
  if (!target) {
    refused_ = TransportError{TransportFault::Other, curl_->easy_strerror(CURLE_URL_MALFORMAT)};
    return false;
  }
  if (!target->same_origin) {
    refused_ = TransportError{TransportFault::RedirectElsewhere, target->origin};
    return false;
  }
  redirect_to_ = std::move(target->url);
  redirect_status_ = code;
  return true;
}

size_t HttpClient::on_body(char* data, size_t size, size_t count, void* self) {
  auto* client = static_cast<HttpClient*>(self);
  size_t n = size * count;
  return client->deliver(std::string_view(data, n)) ? n : 0;
}

bool HttpClient::deliver(std::string_view bytes) {
  if (redirect_to_) return true;  // a redirect's own body is not the answer
  if (!sink_) {
    early_body_.append(bytes);
    return true;
  }
  if (sink_stopped_) return false;
  ++chunks_;
  if (!sink_(bytes)) {
    sink_stopped_ = true;
    return false;
  }
  return true;
}

}  // namespace norvex
