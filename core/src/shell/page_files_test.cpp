/*
 * Checks the page files built into the program as the shell hands them out: lookup by exact path,
 * MIME types, what the bundle may hold, the navigation rule and the content policy. The tests walk
 * or query the embedded table itself, so a file added to the build falls under the same rules
 * without a change here. Only the comparison with the vendored scripts reads the disk, and needs
 * the installed packages under NORVEX_SOURCE_DIR.
 */
#include "shell/page_files.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace norvex {
namespace {

// Binary mode keeps line ends as they are, which a byte-for-byte comparison needs. A file that
// cannot be opened gives an empty string, not an error of its own.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(PageFiles, ServesTheBuiltInFilesByExactPathWithTheirTypes) {
  struct Case {
    const char* path;
    const char* mime;
  };
  for (const Case& c : {Case{"/index.html", "text/html; charset=utf-8"},
                        Case{"/main.js", "text/javascript; charset=utf-8"},
                        Case{"/lib/markdown-worker.js", "text/javascript; charset=utf-8"},
                        Case{"/style.css", "text/css; charset=utf-8"},
                        Case{"/vendor/marked.min.js", "text/javascript; charset=utf-8"},
                        Case{"/vendor/purify.min.js", "text/javascript; charset=utf-8"},
                        Case{"/assets/logo-icon.svg", "image/svg+xml"},
                        Case{"/assets/logo-mark.svg", "image/svg+xml"}}) {
    const EmbeddedFile* file = find_page_file(c.path);
    // Stops the test on a missing file, since the next checks dereference the pointer.
    ASSERT_NE(file, nullptr) << c.path;
    EXPECT_FALSE(file->body.empty()) << c.path;
    EXPECT_EQ(mime_type_for(file->path), c.mime);
  }
  // Near misses of real names. The lookup resolves nothing: "/assets/../index.html" would lead to
  // a served file if its dots were followed, and must still find none.
  for (const char* path :
       {"/", "", "index.html", "/INDEX.HTML", "/assets", "/assets/", "/./index.html",
        "/assets/../index.html", "/main.test.mjs", "//index.html", "/index.html/"}) {
    EXPECT_EQ(find_page_file(path), nullptr) << path;
  }
}

// The page's tests, their fixtures and its test handle (page/testing/, norvex-automation's
// alone) stay out of the files every build serves.
TEST(PageFiles, HoldNoTestFileAndNoTestHandle) {
  // Table paths are relative, so the folder is matched as "testing/", while the lookups further
  // down ask with a leading slash.
  for (const EmbeddedFile& file : embedded_page_files()) {
    EXPECT_FALSE(file.path.ends_with(".mjs")) << file.path;
    EXPECT_FALSE(file.path.starts_with("testing/")) << file.path;
    EXPECT_EQ(file.body.find("__norvexPage"), std::string_view::npos) << file.path;
  }
  for (const char* path : {"/store.test.mjs", "/lib/text.test.mjs", "/testing/hooks.js"}) {
    EXPECT_EQ(find_page_file(path), nullptr) << path;
  }
}

// The page's modules are served bundled, one script per entry point: a served script imports
// nothing but a vendored script, which stays a file of its own.
TEST(PageFiles, ServedScriptsImportOnlyTheVendoredScripts) {
  for (const EmbeddedFile& file : embedded_page_files()) {
    if (!file.path.ends_with(".js") || file.path.starts_with("vendor/")) continue;
    std::istringstream lines{std::string(file.body)};
    for (std::string line; std::getline(lines, line);) {
      // Takes both the spaced and the tight spelling of an import at the start of a line; other
      // lines are passed over.
      if (!line.starts_with("import ") && !line.starts_with("import{")) continue;
      EXPECT_NE(line.find("/vendor/"), std::string::npos) << file.path << ": " << line;
    }
  }
}

TEST(PageFiles, TheViewGoesOnlyToThePageItselfAndNeverByALinkOrAForm) {
  EXPECT_TRUE(may_navigate_to("norvex://app/index.html", false));
  for (const char* uri :
       {"norvex://app/", "norvex://app", "norvex://app/main.js", "norvex://app/style.css",
        "norvex://app/assets/logo-icon.svg", "norvex://app/nessuna",
        "norvex://app/index.html#sezione", "norvex://app/index.html?x=1",
        "norvex://app/index.html/", "norvex://app//index.html", "norvex://other/index.html",
        "https://example.org/index.html", "about:blank", ""}) {
    // A query or a fragment makes another string, so even "index.html?x=1" is refused: the match
    // is on the whole address.
    EXPECT_FALSE(may_navigate_to(uri, false)) << uri;
  }
  // The one address allowed above is refused once the flag is set.
  EXPECT_FALSE(may_navigate_to("norvex://app/index.html", true));
}

TEST(PageFiles, VendoredScriptsAreTheInstalledPackagesByteForByte) {
  const std::string root = NORVEX_SOURCE_DIR;
  EXPECT_EQ(find_page_file("/vendor/marked.min.js")->body,
            read_file(root + "/node_modules/marked/marked.min.js"));
  EXPECT_EQ(find_page_file("/vendor/purify.min.js")->body,
            read_file(root + "/node_modules/dompurify/dist/purify.min.js"));
}

TEST(PageFiles, PolicyHasItsFiveDirectivesInOrder) {
  // Compares the whole text, so a directive added, dropped or moved fails here.
  EXPECT_EQ(content_security_policy(),
            "default-src 'self'; img-src 'self' data:; style-src 'self'; "
            "script-src 'self'; connect-src ipc: norvex://app");
}

TEST(PageFiles, BridgeScriptIsEmbedded) {
  EXPECT_NE(embedded_bridge_script().find("__norvexDeliver"), std::string_view::npos);
}

}  // namespace
}  // namespace norvex
