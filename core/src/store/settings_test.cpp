// The settings' credential handling and timeout clamp, with a credential store played in memory.
#include "store/settings.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include "store/file_store.hpp"

namespace norvex {
namespace {

// Keeps the secrets in a map, with two switches that fail independently: refuse blocks set and
// remove, unreadable blocks get. A test can therefore make reads fail while the stored keys stay
// intact for later checks.
class MemoryCredentials final : public CredentialStore {
 public:
  std::optional<std::string> get(const std::string& id) override {
    ++gets;
    // A failed read gives the same answer as a missing id, so fill_keys leaves the key empty in
    // both cases.
    if (unreadable) return std::nullopt;
    auto it = keys.find(id);
    return it == keys.end() ? std::nullopt : std::optional(it->second);
  }
  Status set(const std::string& id, const std::string& secret) override {
    // Returns before the counter and the map change, so sets and removes count only the calls that
    // succeeded.
    if (refuse) return fail("rifiutato");
    ++sets;
    keys[id] = secret;
    return success();
  }
  Status remove(const std::string& id) override {
    if (refuse) return fail("rifiutato");
    ++removes;
    keys.erase(id);
    return success();
  }
  std::map<std::string, std::string> keys;
  bool refuse = false;
  bool unreadable = false;
  int gets = 0, sets = 0, removes = 0;
};

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/norvex-settings-XXXXXX";
    // mkdtemp replaces the X's in place, hence the writable array, and each test gets a folder of
    // its own.
    dir_ = ::mkdtemp(tmpl);
    // Built only once dir_ is known: AppState fixes its data folder and lock file path at
    // construction.
    state_ = std::make_unique<AppState>(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string file_text() const {
    std::ifstream in(dir_ / "settings.json");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // An empty key still lists the provider, which is how a test sends back an emptied field.
  static Settings with_key(const std::string& id, const std::string& key) {
    Settings s;
    s.providers[id].api_key = key;
    s.providers[id].enabled = true;
    return s;
  }

  std::filesystem::path dir_;
  std::unique_ptr<AppState> state_;
  MemoryCredentials credentials_;
};

TEST(SettingsClamp, TimeoutStaysWithin10And900) {
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {
      {0, 10}, {9, 10}, {10, 10}, {11, 11}, {120, 120}, {900, 900}, {901, 900}, {UINT64_MAX, 900}};
  for (auto [in, out] : cases) EXPECT_EQ(clamp_timeout(in), out) << in;
}

TEST_F(SettingsTest, ARefusedKeyLeavesTheFileUntouched) {
  // This save also puts openai in keys_given; without that, the removal below would be skipped and
  // succeed instead of being refused.
  ASSERT_TRUE(save_settings(*state_, credentials_, with_key("openai", "sk-old")).ok());
  const std::string before = file_text();
  credentials_.refuse = true;
  Settings changed = with_key("openai", "sk-new");
  // Keys are blanked in the file, so a new key alone would not alter its text; the changed timeout
  // would reveal a write.
  changed.timeout_secs = 300;
  Result<Settings> saved = save_settings(*state_, credentials_, changed);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "rifiutato");
  EXPECT_EQ(file_text(), before);
  // The refused save returned before updating keys_given, so openai still counts as given and its
  // empty key reaches remove.
  Result<Settings> removal = save_settings(*state_, credentials_, with_key("openai", ""));
  EXPECT_FALSE(removal.ok());
  EXPECT_EQ(file_text(), before);
  credentials_.refuse = false;
  EXPECT_EQ(load_settings(*state_, credentials_).providers.at("openai").api_key, "sk-old");
}

TEST_F(SettingsTest, KeysLiveInTheCredentialStoreOnly) {
  std::ofstream(dir_ / "settings.json") << R"({"providers": {"anthropic": {}}})";
  credentials_.keys["anthropic"] = "stale";
  credentials_.keys["mistral"] = "untouched";
  // The load is needed for its effect too: it records anthropic as given, so the empty key below
  // means removal.
  ASSERT_EQ(load_settings(*state_, credentials_).providers.at("anthropic").api_key, "stale");
  Settings s = with_key("openai", "sk-1");
  s.providers["anthropic"] = {};  // the page was given this key; the user emptied it
  Result<Settings> saved = save_settings(*state_, credentials_, s);
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved->providers.at("openai").api_key, "sk-1");
  EXPECT_EQ(file_text().find("sk-1"), std::string::npos);
  // mistral survives because write_settings visits only the providers listed in the settings it
  // receives.
  EXPECT_EQ(credentials_.keys,
            (std::map<std::string, std::string>{{"openai", "sk-1"}, {"mistral", "untouched"}}));
  // Reads the file without fill_keys, so the blank key is what was really written.
  EXPECT_EQ(read_settings_file(dir_).value()->providers.at("openai").api_key, "");
}

TEST_F(SettingsTest, AddingKeysNeverRemovesAndSkipsKeysAlreadyStored) {
  credentials_.keys = {{"openai", "sk-stored"}, {"anthropic", "sk-a"}};
  Settings s = with_key("openai", "sk-stored");
  s.providers["gemini"].api_key = "g-new";
  s.providers["anthropic"] = {};  // read as empty while the store could not be read
  ASSERT_TRUE(write_settings_adding_keys(*state_, credentials_, s).ok());
  // Only gemini is stored: openai's key equals the stored one and anthropic's is empty, so both
  // are skipped.
  EXPECT_EQ(credentials_.sets, 1);
  EXPECT_EQ(credentials_.removes, 0);
  EXPECT_EQ(credentials_.keys,
            (std::map<std::string, std::string>{
                {"openai", "sk-stored"}, {"anthropic", "sk-a"}, {"gemini", "g-new"}}));
  EXPECT_EQ(file_text().find("g-new"), std::string::npos);
}

TEST_F(SettingsTest, AKeyLeavesTheStoreOnlyWhenThePageWasGivenItAndSentItBackEmpty) {
  std::ofstream(dir_ / "settings.json") << R"({"providers": {"openai": {}, "gemini": {}}})";
  credentials_.keys = {{"openai", "sk-o"}, {"gemini", "g"}, {"mistral", "m"}};
  credentials_.unreadable = true;
  // Both keys read as empty, so keys_given ends up empty as well.
  Settings shown = load_settings(*state_, credentials_);
  ASSERT_EQ(shown.providers.at("openai").api_key, "");
  credentials_.unreadable = false;
  // A formatting run reads the keys for itself; the page still holds the empty ones.
  EXPECT_EQ(read_settings(*state_, credentials_).providers.at("gemini").api_key, "g");

  // The dialog also sends the catalog's providers that the settings did not hold, keys empty.
  shown.providers["mistral"] = {};
  // None of the three empty keys was given, so none is removed; the reply then reads them all
  // again and marks them as given.
  Result<Settings> quick = save_settings(*state_, credentials_, shown);
  ASSERT_TRUE(quick.ok());
  const std::map<std::string, std::string> all = {
      {"openai", "sk-o"}, {"gemini", "g"}, {"mistral", "m"}};
  EXPECT_EQ(credentials_.keys, all);
  EXPECT_EQ(quick->providers.at("openai").api_key, "sk-o");
  EXPECT_EQ(quick->providers.at("mistral").api_key, "m");

  Settings edited = *quick;
  // The same empty value now means removal, since the previous reply carried gemini's key.
  edited.providers.at("gemini").api_key = "";
  ASSERT_TRUE(save_settings(*state_, credentials_, edited).ok());
  EXPECT_EQ(credentials_.keys,
            (std::map<std::string, std::string>{{"openai", "sk-o"}, {"mistral", "m"}}));
}

TEST_F(SettingsTest, AnUnreadableStoreGivesEmptyKeysAndAHandWrittenKeyWins) {
  std::ofstream(dir_ / "settings.json")
      << R"({"providers": {"openai": {"api_key": "sk-file"}, "gemini": {}}})";
  credentials_.keys = {{"openai", "sk-store"}, {"gemini", "g"}};
  Settings read = read_settings(*state_, credentials_);
  // fill_keys skips a key that is already filled, so "sk-file" wins over "sk-store".
  EXPECT_EQ(read.providers.at("openai").api_key, "sk-file");
  EXPECT_EQ(read.providers.at("gemini").api_key, "g");
  credentials_.unreadable = true;
  // Each read asks the store afresh, so the "g" obtained a moment ago is not remembered.
  EXPECT_EQ(read_settings(*state_, credentials_).providers.at("gemini").api_key, "");
}

}  // namespace
}  // namespace norvex
