/*
 * Loads and saves the two user-edited lists, each kept as one JSON array in a file of its own, and
 * seeds them with built-in defaults. A load tells three outcomes of the read apart: an error,
 * nothing usable, and a decoded list; only the second, or an empty category list, leads to a
 * write. A save replaces the whole list without merging it with what is stored. Writes go through
 * write_json_file, which keeps a copy of a file that is not a valid list before replacing it.
 */
#include "store/categories.hpp"

#include <mutex>
#include <optional>

#include "store/file_store.hpp"

namespace norvex {

// Each entry gives its identifier, the name shown and the instruction text, in the order the list
// is written to disk. Adjacent literals join with nothing between them, so a piece that continues
// on the next line must end with its own space.
std::vector<Category> default_categories() {
  return {
      {"documentazione-tecnica", "Documentazione tecnica",
       "Riscrivi il testo seguente in formato Markdown ben strutturato, adatto a diventare "
       "documentazione tecnica: usa titoli e sottotitoli coerenti, elenchi puntati/numerati dove "
       "utile, blocchi di codice se pertinenti, e mantieni tutte le informazioni tecniche "
       "presenti nel testo originale senza ometterne nessuna."},
      {"specifica-progetto", "Specifica di progetto",
       "Riscrivi il testo seguente in formato Markdown organizzato come una specifica di "
       "progetto: includi sezioni tipo Obiettivo, Requisiti, Vincoli, Note. Usa titoli, "
       "sottotitoli ed elenchi puntati per rendere il documento chiaro e pronto per essere usato "
       "come base per un secondo agente AI che dovrà realizzare qualcosa a partire da questo "
       "testo."},
      {"creazione-app-software", "Creazione App/Software",
       "Riscrivi il testo seguente in formato Markdown organizzato come specifica per lo "
       "sviluppo di un'app o software: includi sezioni per Obiettivo, Funzionalità richieste, "
       "Stack tecnologico (se indicato o suggerito), Vincoli, Criteri di accettazione. Usa "
       "titoli, sottotitoli ed elenchi puntati per rendere il documento chiaro e pronto per "
       "essere usato come base affinché un agente AI sviluppi il progetto."},
      {"articolo-blog", "Articolo / Blog post",
       "Riscrivi il testo seguente in formato Markdown come una bozza di articolo/blog post ben "
       "organizzata: titolo, introduzione, sezioni con sottotitoli, conclusione. Mantieni il "
       "tono e i contenuti originali, migliorando solo struttura e leggibilità."},
      {"email-formale", "Email formale",
       "Riscrivi il testo seguente in formato Markdown come bozza di email formale ben "
       "strutturata: oggetto, saluto, corpo suddiviso in paragrafi brevi e chiari, chiusura."},
      {"presentazione", "Presentazione / Slide",
       "Riscrivi il testo seguente in formato Markdown organizzato per slide: usa un titolo (#) "
       "per ogni slide e punti elenco sintetici sotto ciascuna, così da poter essere convertito "
       "facilmente in una presentazione."},
      {"note-riunione", "Note di riunione",
       "Riscrivi il testo seguente in formato Markdown come verbale/note di riunione ben "
       "organizzate: sezioni per Partecipanti (se presenti), Punti discussi, Decisioni prese, "
       "Azioni da fare (con eventuali responsabili)."},
      {"generico", "Generico",
       "Riscrivi il testo seguente in formato Markdown ben organizzato, con titoli, sottotitoli "
       "ed elenchi puntati dove utile, mantenendo tutte le informazioni originali."},
  };
}

// One example for each position, "tail" and "head", both with their flag false.
std::vector<Phrase> default_phrases() {
  return {
      {"esempio-lingua", "Mantieni la lingua italiana in tutto il documento.", false, "tail"},
      {"esempio-contesto",
       "Contesto: il documento verrà usato come input per un agente AI di sviluppo software.",
       false, "head"},
  };
}

// Can write as well as read: the first load in a new data folder creates the file.
Result<std::vector<Category>> load_categories(AppState& state) {
  std::lock_guard lock(state.store_lock);
  StoredRead<std::vector<Category>> stored = read_categories_file(state.data_dir);
  // A file that cannot be read is not replaced; the defaults are shown meanwhile.
  if (!stored) return default_categories();
  // The outer optional is empty when the file is absent or does not decode, and must be tested
  // before the list inside it. A stored "[]" passes the first test, fails the second and falls
  // through to the defaults.
  if (*stored && !(*stored)->empty()) return std::move(**stored);
  // There must always be something to choose from.
  std::vector<Category> defaults = default_categories();
  // A damaged file in the way is first kept beside the new one under an ".invalid-" name. If the
  // write fails, the caller gets its error and not the defaults.
  Status written = write_json_file(state.data_dir, kCategoriesFile, encode_array(defaults));
  if (!written) return Error{written.error()};
  return defaults;
}

// An empty list is refused before the disk is touched, so the stored categories stay. On success
// the caller gets back the list it passed in.
Result<std::vector<Category>> save_categories(AppState& state, std::vector<Category> categories) {
  std::lock_guard lock(state.store_lock);
  if (categories.empty()) return fail("Deve rimanere almeno una categoria.");
  // Fails without replacing anything when the present file exists but cannot be read, because the
  // write checks what is in its way first.
  Status written = write_json_file(state.data_dir, kCategoriesFile, encode_array(categories));
  if (!written) return Error{written.error()};
  return categories;
}

// Unlike the categories, only a missing or undecodable file brings the defaults here.
Result<std::vector<Phrase>> load_phrases(AppState& state) {
  std::lock_guard lock(state.store_lock);
  StoredRead<std::vector<Phrase>> stored = read_phrases_file(state.data_dir);
  if (!stored) return default_phrases();  // as for the categories
  // Tests presence alone: a stored "[]" is returned as an empty list, so a user who deleted the
  // examples does not get them back.
  if (*stored) return std::move(**stored);
  std::vector<Phrase> defaults = default_phrases();
  // Once written, the examples are ordinary stored phrases that the next load reads from the file.
  Status written = write_json_file(state.data_dir, kPhrasesFile, encode_array(defaults));
  if (!written) return Error{written.error()};
  return defaults;
}

// Takes an empty list too, which load_phrases then respects.
Result<std::vector<Phrase>> save_phrases(AppState& state, std::vector<Phrase> phrases) {
  std::lock_guard lock(state.store_lock);
  Status written = write_json_file(state.data_dir, kPhrasesFile, encode_array(phrases));
  if (!written) return Error{written.error()};
  return phrases;
}

}  // namespace norvex
