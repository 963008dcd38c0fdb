#include "engine/stream_reader.hpp"

#include "base/utf8.hpp"
#include "engine/error_messages.hpp"

namespace norvex {

bool StreamReader::feed(std::string_view chunk) {
  received_ += chunk.size();
  if (state_ == State::Reading && received_ > kMaxReplyBodyBytes) {
    fail(endless_stream_message(row_, kMaxReplyBodyBytes));
  }
  while (state_ == State::Reading && !chunk.empty()) {
    std::size_t newline = chunk.find('\n');
    if (newline == std::string_view::npos) {
      if (dropping_line_) break;
      if (pending_.size() + chunk.size() > kMaxLineBytes) {
        std::string().swap(pending_);  // the memory goes back, not only the bytes
        dropping_line_ = true;
      } else {
        pending_.append(chunk);
      }
      break;
    }
    std::string_view head = chunk.substr(0, newline + 1);
    chunk.remove_prefix(newline + 1);
    if (dropping_line_) {
      dropping_line_ = false;
    } else if (pending_.empty()) {
      line(head);
    } else if (pending_.size() + head.size() > kMaxLineBytes) {
      std::string().swap(pending_);
    } else {
      pending_.append(head);
      std::string whole = std::move(pending_);
      pending_.clear();
      line(whole);
    }
  }
  return state_ == State::Reading;
}

void StreamReader::end_of_body() {
  pending_.clear();
  if (state_ == State::Reading) state_ = State::Completed;
}

void StreamReader::line(std::string_view bytes) {
  while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) bytes.remove_suffix(1);
  // "data:" is ASCII, so it can be looked for before the line is decoded.
  constexpr std::string_view kData = "data:";
  if (bytes.size() < kData.size() || bytes.substr(0, kData.size()) != kData) return;
  std::string_view payload =
      trim_white_space(valid_utf8_view(bytes.substr(kData.size()), decoded_));
  if (payload.empty()) return;
  if (payload == "[DONE]") {
    state_ = State::Completed;
    return;
  }
  if (!event_.parse(payload)) return;
  found_.clear();
  dialect_.extract_event(event_, found_);
  if (found_.error) {
    fail(stream_error_message(row_, *found_.error));
    return;
  }
  if (text_.size() + found_.fragment.size() > kMaxReplyTextBytes) {
    fail(reply_too_long_message(row_, kMaxReplyTextBytes));
    return;
  }
  for (std::string_view warning : found_.warnings) sink_.warning(warning);
  if (!found_.fragment.empty()) {
    text_ += found_.fragment;
    sink_.fragment(found_.fragment);
  }
}

void StreamReader::fail(std::string message) {
  error_ = std::move(message);
  state_ = State::Failed;
  std::string().swap(pending_);
}

StreamOutcome read_provider_stream(HttpClient& client, const ProviderInfo& row,
                                   std::uint64_t idle_seconds, StreamSink& sink) {
  using Kind = StreamOutcome::Kind;
  StreamReader reader(row, sink);
  client.set_body_sink([&reader](std::string_view chunk) { return reader.feed(chunk); });
  for (;;) {
    if (reader.state() == StreamReader::State::Completed) {
      return {Kind::Completed, reader.text(), {}, {}};
    }
    if (reader.state() == StreamReader::State::Failed) {
      return {Kind::StreamError, {}, reader.error(), {}};
    }
    auto deadline = Clock::now() + std::chrono::seconds(idle_seconds);
    switch (client.wait_for_body(deadline)) {
      case WaitEnd::Ready:
        break;
      case WaitEnd::Cancelled:
        return {Kind::Cancelled, {}, {}, {}};
      case WaitEnd::TimedOut:
        return {Kind::IdleTimeout, {}, idle_timeout_message(row, idle_seconds), {}};
      case WaitEnd::Ended:
        if (client.failure()) return {Kind::TransportFailure, {}, {}, client.failure()};
        reader.end_of_body();
        break;
    }
  }
}

}  // namespace norvex
