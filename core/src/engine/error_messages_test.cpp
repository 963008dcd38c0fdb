// The status-error rule's detail lookup, cut and hints, and the network-error rule's classes.
#include "engine/error_messages.hpp"

#include <gtest/gtest.h>

namespace norvex {
namespace {

// The catalog must hold this id, since the pointer is dereferenced unchecked. Its display name is
// the one spelled out in the expected sentences.
const ProviderInfo& openai() {
  return *find_provider("openai");
}

TEST(StatusErrorMessage, DetailFromTheBodyThenTheHint) {
  const std::string raw1000(1000, 'r');
  std::string e600;
  // Two bytes that make one UTF-8 letter, so the string is 600 characters but 1200 bytes long. A
  // cut made by bytes would keep half of it and fail the last two cases.
  for (int i = 0; i < 600; ++i) e600 += "\xC3\xA8";
  const struct {
    int status;
    std::string body;
    // Just the part after "errore <status>: "; the loop puts the common beginning in front.
    std::string expected;
  } cases[] = {
      {401, R"({"error":{"message":"bad key"}})",
       "bad key — controlla che la chiave API sia corretta e attiva."},
      {403, R"([{"error":{"message":"wrapped"}}])",
       "wrapped — controlla che la chiave API sia corretta e attiva."},
      {400, R"({"message":"top","detail":"not taken"})", "top"},
      {422, R"({"detail":"only detail"})", "only detail"},
      {400, R"({"error":{"message":""},"message":"not taken"})", ""},
      {400, R"({"message":7,"detail":"skipped"})", R"({"message":7,"detail":"skipped"})"},
      {400, R"({"error":"plain string"})", R"({"error":"plain string"})"},
      {400, R"({"0":{"error":{"message":"pointer on an object"}}})", "pointer on an object"},
      {404, "Not Found",
       "Not Found — il modello o l'endpoint non esiste: prova \"Carica modelli\" nelle "
       "Impostazioni."},
      {429, "{}",
       "{} — limite di richieste o credito esaurito: riprova più tardi o controlla il tuo piano."},
      {500, "", " — problema temporaneo del servizio, riprova tra poco."},
      {503, "x", "x — problema temporaneo del servizio, riprova tra poco."},
      {999, "x", "x — problema temporaneo del servizio, riprova tra poco."},
      {402, "x", "x"},
      {408, "x", "x"},
      {400, raw1000, raw1000.substr(0, 600)},
      {400, e600 + "tail", e600},
      {400, e600, e600},
  };
  // The last three bodies check the cut: 1000 letters shrink to 600, a tail after the 600th
  // character is dropped, and exactly 600 characters stay untouched.
  for (const auto& c : cases) {
    // The body names the case in a failure, shortened so that the long ones do not flood the
    // output.
    SCOPED_TRACE(c.body.substr(0, 60));
    EXPECT_EQ(
        status_error_message(openai(), c.status, c.body),
        "OpenAI (ChatGPT) ha risposto con errore " + std::to_string(c.status) + ": " + c.expected);
  }
}

TEST(NetworkErrorMessage, ConnectionFailuresFirstThenTimeoutsThenTheRest) {
  const ProviderInfo& ollama = *find_provider("ollama");
  const ProviderInfo& custom = *find_provider("custom");
  // The description "refused" is given but must not appear, because the sentence for the local
  // service replaces the general one completely.
  EXPECT_EQ(network_error_message(ollama, {TransportFault::Connect, "refused"}),
            "Impossibile collegarsi a Ollama: verifica che sia installato e avviato sul computer.");
  // The custom service takes the general connection sentence, with the description in brackets at
  // the end and the display name instead of the id.
  EXPECT_EQ(network_error_message(custom, {TransportFault::Connect, "refused"}),
            "Impossibile connettersi a Personalizzato (OpenAI-compatibile): controlla la "
            "connessione internet o eventuali blocchi di rete/VPN aziendale. (refused)");
  // The local service has no timeout sentence of its own, and the description "slow" is left out.
  EXPECT_EQ(network_error_message(ollama, {TransportFault::Timeout, "slow"}),
            "Timeout di rete verso Ollama (locale).");
  // Every other fault ends with the description, which is then the one clue to what happened.
  EXPECT_EQ(network_error_message(ollama, {TransportFault::Other, "broken"}),
            "Errore di rete verso Ollama (locale): broken");
}

}  // namespace
}  // namespace norvex
