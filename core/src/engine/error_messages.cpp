/*
 * Composes the Italian sentences shown to the user when an exchange with a service fails.
 * Transport faults are turned into text by their class; a bad HTTP status gets a detail dug out of
 * the response body, followed by a hint chosen by status. The remaining functions put the service
 * name and a number or message into a fixed sentence. Nothing here keeps state or does any I/O, so
 * the functions can be called in any order.
 */
#include "engine/error_messages.hpp"

#include "base/utf8.hpp"
#include "json/json_tape.hpp"

namespace norvex {

namespace {

// Counted in characters, not bytes: 600 two-byte letters, 1200 bytes in all, are kept whole.
constexpr std::size_t kRawDetailChars = 600;

// Each hint begins with its own " — ", so it can be appended directly to the detail; a status
// without a hint gives the empty text and leaves no dangling dash.
std::string_view status_hint(int status) {
  if (status == 401 || status == 403)
    return " — controlla che la chiave API sia corretta e attiva.";
  if (status == 404) {
    return " — il modello o l'endpoint non esiste: prova \"Carica modelli\" nelle Impostazioni.";
  }
  if (status == 429) {
    return " — limite di richieste o credito esaurito: riprova più tardi o controlla il tuo piano.";
  }
  // There is no upper bound, so a non-standard 999 is treated as a server problem too.
  if (status >= 500) return " — problema temporaneo del servizio, riprova tra poco.";
  return "";
}

// The first of the four places that exists; kNone when none does.
JsonTape::Node detail_candidate(const JsonTape& body) {
  // The order decides when several places exist: {"message":"top","detail":"x"} gives "top". The
  // token "0" reaches into the first element of an array, for errors that come wrapped in a list,
  // and also matches a key "0" of an object.
  for (auto tokens : {std::initializer_list<std::string_view>{"error", "message"},
                      std::initializer_list<std::string_view>{"0", "error", "message"},
                      std::initializer_list<std::string_view>{"message"},
                      std::initializer_list<std::string_view>{"detail"}}) {
    const JsonTape::Node found = body.find(body.root(), tokens);
    // Existence is enough here; the type is left to status_detail, so a value of the wrong type
    // still ends the search.
    if (found != JsonTape::kNone) return found;
  }
  return JsonTape::kNone;
}

std::string status_detail(std::string_view body) {
  JsonTape parsed;
  if (parsed.parse(body)) {
    const JsonTape::Node found = detail_candidate(parsed);
    // A value that is not a string falls through to the raw body: {"message":7,"detail":"x"} is
    // shown as it stands, without trying "detail". An empty string is accepted and leaves the
    // detail empty.
    if (parsed.is_string(found)) return parsed.string_value(found);
  }
  return std::string(first_chars(body, kRawDetailChars));
}

}  // namespace

std::string network_error_message(const ProviderInfo& row, const TransportError& error) {
  const std::string name(row.name);
  switch (error.fault) {
    case TransportFault::Connect:
      // Refused connections to the local service mean it is not running, so advice about the
      // internet or a VPN would mislead. Its other faults use the general sentences.
      if (row.id == "ollama") {
        return "Impossibile collegarsi a Ollama: verifica che sia installato e avviato sul "
               "computer.";
      }
      return "Impossibile connettersi a " + name +
             ": controlla la connessione internet o eventuali blocchi di rete/VPN aziendale. (" +
             error.description + ")";
    case TransportFault::Timeout:
      return "Timeout di rete verso " + name + ".";
    case TransportFault::RedirectElsewhere:
      return name + " ha risposto con un reindirizzamento verso un altro indirizzo (" +
             error.description +
             "): Norvex non lo segue, per non inviare la chiave API a un indirizzo diverso da "
             "quello configurato. Controlla l'endpoint nelle Impostazioni.";
    // Leaves the switch for the general sentence below. Without a default case, a compiler can
    // warn when a new fault is not handled.
    case TransportFault::Other:
      break;
  }
  return "Errore di rete verso " + name + ": " + error.description;
}

std::string status_error_message(const ProviderInfo& row, int status, std::string_view body) {
  return std::string(row.name) + " ha risposto con errore " + std::to_string(status) + ": " +
         status_detail(body) + std::string(status_hint(status));
}

std::string first_response_timeout_message(const ProviderInfo& row, std::uint64_t seconds) {
  return std::string(row.name) + " non ha risposto entro " + std::to_string(seconds) +
         " secondi. Aumenta il timeout nelle Impostazioni o controlla la connessione.";
}

std::string idle_timeout_message(const ProviderInfo& row, std::uint64_t seconds) {
  return "Nessun dato ricevuto da " + std::string(row.name) + " per " + std::to_string(seconds) +
         " secondi: richiesta interrotta. Puoi aumentare il timeout nelle Impostazioni.";
}

std::string empty_reply_message(const ProviderInfo& row) {
  return std::string(row.name) + " ha restituito una risposta vuota.";
}

std::string stream_error_message(const ProviderInfo& row, std::string_view message) {
  return std::string(row.name) + ": " + std::string(message);
}

std::string reply_too_long_message(const ProviderInfo& row, std::size_t limit_bytes) {
  // The shift divides by 1048576 and rounds down: 16777216 bytes are shown as 16 MB, and a limit
  // below one MB would read as 0.
  return "La risposta di " + std::string(row.name) + " ha superato i " +
         std::to_string(limit_bytes >> 20) + " MB di testo: richiesta interrotta.";
}

std::string endless_stream_message(const ProviderInfo& row, std::size_t limit_bytes) {
  return std::string(row.name) + " ha inviato oltre " + std::to_string(limit_bytes >> 20) +
         " MB di dati senza concludere la risposta: richiesta interrotta.";
}

}  // namespace norvex
