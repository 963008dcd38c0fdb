// What one JSON object of a service's event stream says, as its dialect reads it: a text
// fragment, truncation or safety warnings, or an error that ends the stream.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvex {

inline constexpr std::string_view kWarnModelLength =  // W1
    "La risposta è stata troncata perché ha raggiunto la lunghezza massima del modello.";
inline constexpr std::string_view kWarnContentFilter =  // W2
    "Il filtro contenuti del provider ha interrotto la risposta.";
inline constexpr std::string_view kWarnMaxLength =  // W3
    "La risposta è stata troncata perché ha raggiunto la lunghezza massima.";
inline constexpr std::string_view kWarnGeminiSafety =  // W4
    "Gemini ha interrotto la risposta per motivi di sicurezza.";
inline constexpr std::string_view kClaudeRefusal =
    "Claude ha rifiutato di elaborare questa richiesta (filtro di sicurezza). Prova a riformulare "
    "il testo o usa un altro modello.";
inline constexpr std::string_view kUnknownStreamError = "errore sconosciuto";

struct Extraction {
  std::string fragment;                    // possibly empty
  std::vector<std::string_view> warnings;  // in the order found
  std::optional<std::string> error;        // the service's own message; ends the stream

  void clear() {
    fragment.clear();
    warnings.clear();
    error.reset();
  }
};

}  // namespace norvex
