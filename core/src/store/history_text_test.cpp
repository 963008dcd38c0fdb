// A history text put together from kept and new entries is, byte for byte, the text of encoding
// the whole list, and its compact form is the compact encoding of the same list.
#include "store/history_text.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <variant>

#include "json/json_value.hpp"

namespace norvex {
namespace {

HistoryEntry entry(std::string id, std::string text) {
  return {std::move(id), "2026-01-02T03:04:05.123+00:00",
          "Note",        "openai",
          "gpt",         text,
          text,          "# " + text,
          "Titolo"};
}

// Texts that a line-by-line reading could mistake for layout: quotes, a key's ": " and closing
// braces inside values, line breaks, control characters, backslashes, non-ASCII.
const std::vector<HistoryEntry> kOld = {
    entry("a", "semplice"),
    entry("b\"id", "valore\": \"finto\",\n  },\n  {\n    \"id\": \"x\""),
    entry("c", "tab\t, ritorno\r, nulla\x01, barra \\ e è 🎉"),
    entry("d", "  }\n]"),
};
const HistoryEntry kNew = entry("nuovo", "appena salvato\n\n- punto");

// The text the pieces make, their runs taken from the old text.
std::string joined(const std::vector<DataPiece>& pieces, std::string_view old_text) {
  std::string out;
  for (const DataPiece& piece : pieces) {
    if (const std::string_view* bytes = std::get_if<std::string_view>(&piece)) {
      out += *bytes;
    } else {
      const DataRun& run = std::get<DataRun>(piece);
      EXPECT_LE(run.offset + run.length, old_text.size());
      out += old_text.substr(run.offset, run.length);
    }
  }
  return out;
}

HistoryTextBuilder::OldTextReader reader_of(std::string_view old_text) {
  return [old_text](std::uint64_t offset, std::size_t length, std::string& out) {
    if (offset + length > old_text.size()) return false;
    out.assign(old_text.substr(offset, length));
    return true;
  };
}

std::string pretty(const std::vector<HistoryEntry>& history) {
  return write_json_pretty(encode_array(history));
}

TEST(HistoryText, KeptAndNewEntriesMakeTheTextOfTheWholeList) {
  // Each step keeps an old entry (by index) or adds the new one.
  using Step = std::variant<std::size_t, const HistoryEntry*>;
  struct Case {
    const char* name;
    std::vector<HistoryEntry> old;
    std::vector<Step> steps;
  };
  const std::vector<HistoryEntry> none;
  const Case cases[] = {
      {"append at the end", kOld, {0u, 1u, 2u, 3u, &kNew}},
      {"insert at the front", kOld, {&kNew, 0u, 1u, 2u, 3u}},
      {"replace the second", kOld, {0u, &kNew, 2u, 3u}},
      {"delete the first", kOld, {1u, 2u, 3u}},
      {"delete a middle one", kOld, {0u, 2u, 3u}},
      {"delete the last", kOld, {0u, 1u, 2u}},
      {"delete the only one", {kOld[1]}, {}},
      {"delete every one", kOld, {}},
      {"keep every one", kOld, {0u, 1u, 2u, 3u}},
      {"out of order", kOld, {3u, 0u, 2u}},
      {"first into an empty history", none, {&kNew}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string old_text = pretty(c.old);
    std::optional<std::vector<StoredEntry>> old_entries = entries_of_history_text(old_text);
    ASSERT_TRUE(old_entries.has_value());
    ASSERT_EQ(old_entries->size(), c.old.size());

    HistoryTextBuilder builder;
    std::vector<HistoryEntry> expected;
    for (const Step& step : c.steps) {
      if (const std::size_t* index = std::get_if<std::size_t>(&step)) {
        builder.keep((*old_entries)[*index]);
        expected.push_back(c.old[*index]);
      } else {
        const HistoryEntry* added = std::get<const HistoryEntry*>(step);
        builder.add(history_id_json(added->id), history_entry_text(*added));
        expected.push_back(*added);
      }
    }
    const std::string text = joined(builder.pieces(), old_text);
    EXPECT_EQ(text, pretty(expected));
    // Read in chunks that cut lines anywhere, one line across many chunks too.
    for (std::size_t chunk :
         {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{1} << 20}) {
      EXPECT_EQ(builder.compact(reader_of(old_text), chunk),
                write_json_compact(encode_array(expected)))
          << "chunk " << chunk;
    }
    // The layout the builder reports is the one a reading of its text finds, ids included.
    EXPECT_EQ(entries_of_history_text(text), builder.entries());
    ASSERT_EQ(builder.entries().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(builder.entries()[i].id_json, history_id_json(expected[i].id));
    }
  }
}

TEST(HistoryText, OnlyTheStoresOwnLayoutIsTakenApart) {
  const std::string one = pretty({kOld[0]});
  const std::string two = pretty({kOld[0], kOld[1]});
  const char* rejected[] = {
      "",
      "[ ]",
      R"([{"id":"a","created_at":"t"}])",  // compact
      "[\n]",
      "[\n  {\n    \"created_at\": \"t\",\n    \"id\": \"a\"\n  }\n]",   // id not first
      "[\n  {\n    \"id\": \"a\"\n  }\n]\n",                             // a line break after it
      "[\n  {\n    \"id\": \"a\"\n  },\n]",                              // a comma after the last
      "[\n  {\n    \"id\": \"a\"\n  }\n  {\n    \"id\": \"b\"\n  }\n]",  // no comma between
      "[\n  {\n    \"id\": \"a\"\n]",                                    // never closed
  };
  for (const char* text : rejected) EXPECT_FALSE(entries_of_history_text(text)) << text;
  // A valid history from another writer, whose entries are not what the store would write for
  // them: keeping their bytes would not give the store's text.
  const std::string members_changed[] = {
      std::regex_replace(one, std::regex("    \"model\".*\n"), ""),                // a member less
      std::regex_replace(one, std::regex("\n  \\}"), ",\n    \"extra\": 1\n  }"),  // one more
      std::regex_replace(one, std::regex("\"provider\": (.*),\n    \"model\": (.*),"),
                         "\"model\": $2,\n    \"provider\": $1,"),          // two swapped
      std::regex_replace(one, std::regex("    \"title\""), "  \"title\""),  // indented otherwise
  };
  for (const std::string& text : members_changed) {
    ASSERT_NE(text, one);
    ASSERT_TRUE(parse_json(text)) << text;
    EXPECT_FALSE(entries_of_history_text(text)) << text;
    // After an entry the store wrote, too.
    const std::string second = two.substr(0, two.find(",\n  {\n") + 2) + text.substr(2);
    ASSERT_TRUE(parse_json(second)) << second;
    EXPECT_FALSE(entries_of_history_text(second)) << second;
  }
  EXPECT_EQ(entries_of_history_text("[]"), std::vector<StoredEntry>{});
  ASSERT_TRUE(entries_of_history_text(one));
  EXPECT_EQ(entries_of_history_text(one)->size(), 1u);
  ASSERT_TRUE(entries_of_history_text(two));
  EXPECT_EQ(entries_of_history_text(two)->size(), 2u);
  // Cut short anywhere, the text is no longer a history in the layout.
  for (std::size_t length = 1; length < two.size(); length += 7) {
    EXPECT_FALSE(entries_of_history_text(std::string_view(two).substr(0, length))) << length;
  }
}

}  // namespace
}  // namespace norvex
