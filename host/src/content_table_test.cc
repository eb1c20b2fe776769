/*
 * Checks path lookup, percent decoding and headers on small tables built in the test, then the
 * types, sizes and policies of the content embedded in the program. In a built table every file's
 * content is its own path, so one comparison shows both which entry answered and that it was
 * decompressed. The embedded tests name real files, so renaming or dropping one of those means
 * changing the lists here.
 */
#include "korvalen/host/content_table.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <map>

namespace korvalen::host {
namespace {

// A small table whose files hold their own paths, so a test sees which one answered.
class FixtureTable {
 public:
  explicit FixtureTable(std::initializer_list<std::string_view> paths) {
    std::vector<ContentEntry> entries;
    for (std::string_view path : paths) {
      // The entries keep pointers into these strings. A deque does not move its elements when it
      // grows at the end, whereas a vector would, and short strings hold their bytes inside
      // themselves.
      std::string& packed = blobs_.emplace_back(BrotliEncoderMaxCompressedSize(path.size()), '\0');
      // In: the room available; out: the compressed length, to which the string is then cut.
      std::size_t size = packed.size();
      BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                            path.size(), reinterpret_cast<const std::uint8_t*>(path.data()), &size,
                            reinterpret_cast<std::uint8_t*>(packed.data()));
      packed.resize(size);
      // The entry is made after the resize, so it records the final length. The paths come from
      // string literals, which outlive the table.
      entries.push_back({path,
                         "text/plain",
                         "",
                         {reinterpret_cast<const unsigned char*>(packed.data()), packed.size()},
                         path.size()});
    }
    table_.emplace(std::move(entries));
  }
  const ContentTable& table() const { return *table_; }

 private:
  std::deque<std::string> blobs_;
  std::optional<ContentTable> table_;
};

// "/tasks/42/" loses its last slash, misses "/tasks/42", "/tasks/42.html" and
// "/tasks/42/index.html", and ends at the start page. "/captcha/" hits on the second candidate,
// "/docs/" on the third.
TEST(ContentTableTest, RequestPathsFindTheirFileOrFallBackToTheStartPage) {
  FixtureTable fixture({"/index.html", "/captcha.html", "/assets/app-1a2b.js", "/docs/index.html",
                        "/a b.txt", "/manifest.webmanifest"});
  struct Case {
    std::string_view request;
    std::string_view served;
  } cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/tasks", "/index.html"},  // a client route
      {"/tasks/42/", "/index.html"},
      {"/assets/", "/index.html"},             // a folder without a page of its own
      {"/assets/app-ffff.js", "/index.html"},  // a module of another build
      {"/assets/app-1a2b.js", "/assets/app-1a2b.js"},
      {"/captcha", "/captcha.html"},
      {"/captcha/", "/captcha.html"},
      {"/captcha.html?k=site&hl=ru", "/captcha.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/a%20b.txt", "/a b.txt"},
      {"/manifest.webmanifest#top", "/manifest.webmanifest"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    std::optional<ServedFile> file = fixture.table().Serve(c.request);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->path, c.served);
    EXPECT_EQ(file->body, c.served);  // decompressed
  }
}

// With no "/index.html" to fall back to, an unknown path misses all four candidates and yields no
// file, while "/captcha" still finds its page.
TEST(ContentTableTest, TableWithoutStartPageAnswersNothingForUnknownPaths) {
  FixtureTable fixture({"/captcha.html"});
  EXPECT_FALSE(fixture.table().Serve("/tasks").has_value());
  EXPECT_TRUE(fixture.table().Serve("/captcha").has_value());
}

// "%4" has one character after the sign and "%zz1" has no hex digits there; both must come back
// unchanged rather than shortened.
TEST(ContentTableTest, PercentDecodingKeepsMalformedEscapes) {
  struct Case {
    std::string_view in, out;
  } cases[] = {{"%41%62", "Ab"}, {"100%", "100%"}, {"%4", "%4"}, {"%zz1", "%zz1"}, {"%2F", "/"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(PercentDecode(c.in), c.out);
  }
}

TEST(ContentTableTest, HeadersCacheHashedModulesAndCarryThePagePolicy) {
  auto headers_of = [](const ServedFile& file) {
    std::map<std::string, std::string> map;
    for (auto& [name, value] : ResponseHeaders(file)) map[name] = value;
    return map;
  };
  // The file is written out by hand as path, type, policy and body, since the headers depend on
  // the first three alone and need no table.
  auto page = headers_of({"/index.html", "text/html; charset=utf-8", "script-src 'self'", ""});
  EXPECT_EQ(page["Content-Type"], "text/html; charset=utf-8");
  EXPECT_EQ(page["Content-Security-Policy"], "script-src 'self'");
  EXPECT_EQ(page["Cache-Control"], "no-store, must-revalidate");
  EXPECT_EQ(page["X-Content-Type-Options"], "nosniff");

  auto module = headers_of({"/assets/app-1a2b.js", "text/javascript; charset=utf-8", "", ""});
  EXPECT_EQ(module["Cache-Control"], "public, max-age=31536000, immutable");
  // count() rather than map[...], which would insert the missing name. An empty policy must leave
  // the header out, not send it empty.
  EXPECT_EQ(module.count("Content-Security-Policy"), 0u);
}

TEST(EmbeddedContentTest, HoldsTheStartPageIconsManifestAndFontsWithTheirTypes) {
  const ContentTable& table = ContentTable::Embedded();
  struct Case {
    std::string_view path, mime;
  } cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/captcha.html", "text/html; charset=utf-8"},
      {"/manifest.webmanifest", "application/manifest+json"},
      {"/_headers", "text/plain; charset=utf-8"},
      {"/_redirects", "text/plain; charset=utf-8"},
      {"/favicon-32.png", "image/png"},
      {"/icon.svg", "image/svg+xml"},
      {"/icon-192.png", "image/png"},
      {"/icon-512.png", "image/png"},
      {"/apple-touch-icon.png", "image/png"},
      {"/mail-logo.png", "image/png"},
      {"/icons/icon-48.webp", "image/webp"},
      {"/icons/icon-512.webp", "image/webp"},
      {"/icons/icon-indigo.svg", "image/svg+xml"},
      {"/icons/icon-teal.svg", "image/svg+xml"},
      {"/fonts/inter-400.otf", "font/otf"},
      {"/fonts/inter-700.otf", "font/otf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const ContentEntry* entry = table.Find(c.path);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->mime, c.mime);
    std::optional<ServedFile> file = table.Serve(c.path);
    ASSERT_TRUE(file.has_value());
    // Unpacks each listed file and compares it with the size recorded in its entry, so the packed
    // data is checked along with the type.
    EXPECT_EQ(file->body.size(), entry->size);
  }
  // Two paths, one picture: both must unpack to the same bytes.
  EXPECT_EQ(table.Serve("/mail-logo.png")->body, table.Serve("/icon-192.png")->body);
}

TEST(EmbeddedContentTest, PagePoliciesAdmitOnlyOwnScriptsAndTheCaptchaService) {
  const ContentTable& table = ContentTable::Embedded();
  std::string_view start = table.Find("/index.html")->policy;
  // Matches the start of the directive up to the hash prefix, not the hash itself, so the test
  // holds when an inline script changes.
  EXPECT_NE(start.find("script-src 'self' 'sha256-"), std::string_view::npos) << start;
  EXPECT_EQ(start.find("https://"), std::string_view::npos) << start;
  // Looks for the word right before a hash, and the next line right after 'self' in script-src;
  // other directives are not examined.
  EXPECT_EQ(start.find("'unsafe-inline' 'sha"), std::string_view::npos);
  EXPECT_EQ(start.find("script-src 'self' 'unsafe"), std::string_view::npos);

  std::string_view captcha = table.Find("/captcha.html")->policy;
  EXPECT_NE(captcha.find("script-src 'self' 'sha256-"), std::string_view::npos) << captcha;
  EXPECT_NE(captcha.find("https://challenges.cloudflare.com"), std::string_view::npos) << captcha;
  // A file that is not a page has no policy, so ResponseHeaders sends none for it.
  EXPECT_TRUE(table.Find("/icon.svg")->policy.empty());
}

}  // namespace
}  // namespace korvalen::host
