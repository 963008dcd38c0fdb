// One HTTP exchange on libcurl's multi interface. A client is made for one request and dropped
// with its run. libcurl keeps its defaults (certificate checks, proxy variables from the
// environment) and gets no time limit of its own: every wait here is bounded by the caller's
// deadline and ends early when the run's cancellation signal is raised. Redirects are followed
// here, not by libcurl, and only while they stay on the origin the request was sent to.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <curl/curl.h>

#include "base/cancel_signal.hpp"
#include "base/result.hpp"
#include "engine/curl_library.hpp"
#include "engine/http_request.hpp"

namespace norvex {

using Clock = std::chrono::steady_clock;

// Why a transfer failed, as libcurl classified it; or a redirect that was not followed.
enum class TransportFault { Connect, Timeout, Other, RedirectElsewhere };

struct TransportError {
  TransportFault fault = TransportFault::Other;
  // libcurl's one-line description; for RedirectElsewhere the origin the service pointed to
  std::string description;
};

// How many redirects one request may take before it fails.
inline constexpr int kMaxRedirects = 10;

// How a wait ended.
enum class WaitEnd {
  Ready,      // what was waited for has come
  Ended,      // the transfer is over (see HttpClient::failure)
  Cancelled,  // the run's cancellation signal was raised (the notice is consumed)
  TimedOut,   // the deadline passed first
};

class HttpClient {
 public:
  // "Errore di configurazione del client HTTP: {error}" when libcurl cannot be opened or cannot
  // make a handle.
  static Result<std::unique_ptr<HttpClient>> create();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Raising the signal from now on interrupts the current wait. A notice raised earlier is kept
  // by the signal and ends the first wait.
  void watch(std::shared_ptr<CancelSignal> cancel);

  // Hands the request to libcurl; bytes go out during the waits. A request libcurl cannot send
  // (bad URL or header) makes the first wait end with a failure.
  void start(const HttpRequest& request);

  // Waits for the head of the final response. A redirect to the same origin (scheme, host and
  // port) is followed with the method libcurl would use (301, 302 and 303 turn a POST into a GET
  // without body; other codes repeat the request); one to any other origin ends the transfer with
  // RedirectElsewhere before anything is sent there. Ready: status() is set.
  WaitEnd wait_for_head(Clock::time_point deadline);
  int status() const { return status_; }

  // From now on body bytes go to the sink, beginning with any that came with the head. The sink
  // answers false when it wants nothing more; the transfer then stops.
  void set_body_sink(std::function<bool(std::string_view)> sink);

  // Waits until the sink has been handed at least one chunk (Ready) or the transfer is over.
  WaitEnd wait_for_body(Clock::time_point deadline);

  // After Ended: the failure, or nothing when the body came to its end normally. A transfer that
  // the sink stopped reports no failure.
  const std::optional<TransportError>& failure() const { return failure_; }

 private:
  explicit HttpClient(const CurlLibrary& curl) : curl_(&curl) {}
  WaitEnd drive(Clock::time_point deadline, const std::function<bool()>& ready);
  void collect_finished();
  void transfer_done(CURLcode rc);
  void follow_redirect();
  void finish(std::optional<TransportError> failure);
  static size_t on_header(char* data, size_t size, size_t count, void* self);
  static size_t on_body(char* data, size_t size, size_t count, void* self);
  bool header_line(std::string_view line);
  bool end_of_head();
  bool deliver(std::string_view bytes);

  const CurlLibrary* curl_;
  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  curl_slist* header_list_ = nullptr;
  bool attached_ = false;
  std::shared_ptr<CancelSignal> cancel_;
  std::string body_;  // the request body, kept alive for libcurl
  std::string url_;   // the URL of the current request, after any redirects
  bool posting_ = false;
  char error_buffer_[CURL_ERROR_SIZE] = {};
  std::optional<TransportError> start_failure_;

  bool head_done_ = false;
  std::optional<std::string> location_;     // of the response being read
  std::optional<std::string> redirect_to_;  // its body is skipped, then this is requested
  long redirect_status_ = 0;
  int redirects_ = 0;
  std::optional<TransportError> refused_;  // why a callback stopped the transfer
  int status_ = 0;
  std::function<bool(std::string_view)> sink_;
  std::string early_body_;
  bool sink_stopped_ = false;
  unsigned long chunks_ = 0;
  bool ended_ = false;
  std::optional<TransportError> failure_;
};

}  // namespace norvex
