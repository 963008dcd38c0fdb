#include "engine/stream_events.hpp"

namespace norvex {

namespace {

using Node = JsonTape::Node;

std::optional<std::string> string_at(const JsonTape& doc, Node node) {
  if (!doc.is_string(node)) return std::nullopt;
  std::string out;
  doc.append_string(node, out);
  return out;
}

void chat_event(const JsonTape& doc, Extraction& out) {
  const Node root = doc.root();
  if (auto message = string_at(doc, doc.find(root, {"error", "message"}))) {
    out.error = std::move(message);
    return;
  }
  const Node choices = doc.member(root, "choices");
  for (Node choice = doc.first_element(choices); choice != JsonTape::kNone;
       choice = doc.next_element(choices, choice)) {
    const Node content = doc.find(choice, {"delta", "content"});
    if (doc.is_string(content)) doc.append_string(content, out.fragment);
    const Node reason = doc.member(choice, "finish_reason");
    if (doc.string_equals(reason, "length")) out.warnings.push_back(kWarnModelLength);
    if (doc.string_equals(reason, "content_filter")) out.warnings.push_back(kWarnContentFilter);
  }
}

void anthropic_event(const JsonTape& doc, Extraction& out) {
  const Node root = doc.root();
  const Node type = doc.member(root, "type");
  if (doc.string_equals(type, "content_block_delta")) {
    if (doc.string_equals(doc.find(root, {"delta", "type"}), "text_delta")) {
      const Node text = doc.find(root, {"delta", "text"});
      if (doc.is_string(text)) doc.append_string(text, out.fragment);
    }
  } else if (doc.string_equals(type, "message_delta")) {
    const Node stop = doc.find(root, {"delta", "stop_reason"});
    if (doc.string_equals(stop, "max_tokens")) out.warnings.push_back(kWarnMaxLength);
    if (doc.string_equals(stop, "refusal")) out.error = std::string(kClaudeRefusal);
  } else if (doc.string_equals(type, "error")) {
    out.error = string_at(doc, doc.find(root, {"error", "message"}))
                    .value_or(std::string(kUnknownStreamError));
  }
}

void gemini_event(const JsonTape& doc, Extraction& out) {
  const Node root = doc.root();
  if (auto message = string_at(doc, doc.find(root, {"error", "message"}))) {
    out.error = std::move(message);
    return;
  }
  if (auto reason = string_at(doc, doc.find(root, {"promptFeedback", "blockReason"}))) {
    out.error = "Gemini ha bloccato la richiesta (motivo: " + *reason + ").";
    return;
  }
  const Node candidate = doc.find(root, {"candidates", "0"});
  const Node parts = doc.find(candidate, {"content", "parts"});
  for (Node part = doc.first_element(parts); part != JsonTape::kNone;
       part = doc.next_element(parts, part)) {
    if (doc.is_true(doc.member(part, "thought"))) continue;
    const Node text = doc.member(part, "text");
    if (doc.is_string(text)) doc.append_string(text, out.fragment);
  }
  const Node finish = doc.member(candidate, "finishReason");
  if (doc.string_equals(finish, "MAX_TOKENS")) out.warnings.push_back(kWarnMaxLength);
  if (doc.string_equals(finish, "SAFETY") || doc.string_equals(finish, "PROHIBITED_CONTENT")) {
    out.warnings.push_back(kWarnGeminiSafety);
  }
}

}  // namespace

void extract_event(ProviderKind kind, const JsonTape& event, Extraction& out) {
  out.clear();
  switch (kind) {
    case ProviderKind::OpenAI:
    case ProviderKind::Azure:
      chat_event(event, out);
      break;
    case ProviderKind::Anthropic:
      anthropic_event(event, out);
      break;
    case ProviderKind::Gemini:
      gemini_event(event, out);
      break;
  }
}

}  // namespace norvex
