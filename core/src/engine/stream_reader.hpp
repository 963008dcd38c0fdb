// Reads a service's server-sent-event stream: cuts the bytes into lines (a character split
// between chunks is joined first), reads the "data:" lines of the row's dialect, hands every
// warning and fragment on at once, and decides when the stream is over.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/catalog.hpp"
#include "engine/dialects/dialects.hpp"
#include "engine/http_client.hpp"
#include "engine/stream_events.hpp"
#include "json/json_tape.hpp"

namespace norvex {

// Receives what the reader finds, in the order found. Cannot fail.
class StreamSink {
 public:
  virtual ~StreamSink() = default;
  virtual void warning(std::string_view message) = 0;
  virtual void fragment(std::string_view text) = 0;  // never empty
};

// The largest replies services write are about 128,000 tokens, half a megabyte to a megabyte of
// text; the page shows a megabyte at ease and keeps the reply in its history. A reply whose text
// grows past this is not a real one (a service or local model looping without end): the run
// ends, so neither the bridge nor the page holds more.
inline constexpr std::size_t kMaxReplyTextBytes = 16 << 20;
// What arrives on the wire is much more than the text: about 230 bytes of JSON around each token
// in a chat stream, so some 30 MB for the largest reply, a little more with thinking events that
// are not shown. A body past this ends the run too, so that a stream of events without text, or
// of one line that never ends, cannot go on for ever.
inline constexpr std::size_t kMaxReplyBodyBytes = 256 << 20;
// A line longer than this is longer than the largest reply allowed (or, for a Gemini part with
// a thought signature, a hundred times the longest seen); it is dropped unread.
inline constexpr std::size_t kMaxLineBytes = kMaxReplyTextBytes;

// The reading of one body, chunk by chunk, without any waiting of its own.
class StreamReader {
 public:
  enum class State { Reading, Completed, Failed };

  StreamReader(const ProviderInfo& row, StreamSink& sink)
      : row_(row), dialect_(dialect_of(row)), sink_(sink) {}

  // Takes the next chunk; false once the reading has ended ("[DONE]", an in-stream error, or a
  // reply past one of the size limits).
  bool feed(std::string_view chunk);
  // The body ended: bytes after the last line feed are dropped.
  void end_of_body();

  State state() const { return state_; }
  const std::string& text() const { return text_; }
  // "{name}: {message}" when the service reported an error in the stream; the size sentence
  // when the reply grew past a limit.
  const std::string& error() const { return error_; }

 private:
  void line(std::string_view bytes);
  void fail(std::string message);

  const ProviderInfo& row_;
  const Dialect& dialect_;  // looked up once, not per event
  StreamSink& sink_;
  State state_ = State::Reading;
  std::size_t received_ = 0;
  std::string pending_;
  bool dropping_line_ = false;  // the current line grew past kMaxLineBytes
  std::string decoded_;
  JsonTape event_;
  Extraction found_;
  std::string text_;
  std::string error_;
};

struct StreamOutcome {
  enum class Kind { Completed, StreamError, IdleTimeout, TransportFailure, Cancelled };
  Kind kind;
  std::string text;                       // Completed: the accumulated text, untrimmed
  std::string message;                    // StreamError, IdleTimeout: the sentence
  std::optional<TransportError> failure;  // TransportFailure
};

// Reads the body of a successful response. Every wait for data races the client's cancellation
// signal and the idle limit, measured afresh from the start of each wait.
StreamOutcome read_provider_stream(HttpClient& client, const ProviderInfo& row,
                                   std::uint64_t idle_seconds, StreamSink& sink);

}  // namespace norvex
