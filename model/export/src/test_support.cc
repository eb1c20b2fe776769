/*
 * Gives the export tests fixed data, byte sources and helpers for files and processes.
 * SampleExport parses the JSON text below into an ExportData, and PatternOpener supplies generated
 * bytes as the content of its file variants, so no stored files are needed. TempDir owns a scratch
 * directory for as long as the object lives, and RoomiestScratchDir can choose where to put it.
 * Run and RunPythonReader start other programs and collect their output, while WriteFile and
 * ReadFile move whole files between disk and strings.
 */
#include "test_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace korvalen::data_export::testing {
namespace {

// Items refer to each other by id, and the maps after "relations" are keyed by item id, so
// renaming an id means changing it everywhere. Many entries are edge cases: three notes in one
// folder whose titles differ at most in case, an image of a file that does not exist, a mail
// without a sender, a longitude stored as a string, a purged variant, and event rules out of date
// order. The "json" delimiter is needed because the text contains )" in "Standup (moved)", which
// would end a plain raw string.
constexpr const char* kSample = R"json({
  "user_id": "u1",
  "items": [
    {"id": "nf1", "type": "note_folder", "title": "Work/Stuff", "created_at": "2026-01-01T00:00:00.000Z", "fields": {}},
    {"id": "n1", "type": "note", "title": "Plan", "created_at": "2026-01-02T10:00:00.000Z",
     "fields": {"body": "<h2>Goals</h2><p>Ship <strong>it</strong> and <em>rest</em></p><ul><li>one</li><li>two<ul><li>inner</li></ul></li></ul><pre><code class=\"language-cpp\">int x = 1;\n</code></pre>"}},
    {"id": "n2", "type": "note", "title": "Plan", "created_at": "2026-01-03T10:00:00.000Z", "fields": {"body": "first line\nsecond <line>"}},
    {"id": "n3", "type": "note", "title": "PLAN", "created_at": "2026-01-04T10:00:00.000Z", "fields": {"body": ""}},
    {"id": "n4", "type": "note", "title": "Идеи", "created_at": "2026-01-05T10:00:00.000Z", "hidden": true, "trashed": true,
     "fields": {"body": "<p>See <img data-file=\"f2\" data-variant=\"v21\" alt=\"photo\"> and <img data-file=\"gone\"></p>"}},
    {"id": "t1", "type": "tag", "title": "важное", "created_at": "2026-01-01T00:00:00.000Z", "fields": {"color": "red"}},
    {"id": "t2", "type": "tag", "title": "home, \"garden\"", "created_at": "2026-01-01T00:00:00.000Z", "fields": {}},
    {"id": "l1", "type": "list", "title": "Покупки", "created_at": "2026-01-06T10:00:00.000Z",
     "fields": {"total": 2, "done": 1, "rows": [{"id": "r0001", "text": "молоко", "done": true}, {"id": "r0002", "text": "bread\r\nand butter", "done": false}]}},
    {"id": "p1", "type": "project", "title": "Alpha", "created_at": "2026-01-01T00:00:00.000Z", "fields": {}},
    {"id": "p2", "type": "project", "title": "Beta, Gamma", "created_at": "2026-01-01T00:00:00.000Z", "fields": {}},
    {"id": "k2", "type": "task", "title": "Parent", "created_at": "2026-01-01T00:00:00.000Z", "fields": {"status": "todo"}},
    {"id": "k1", "type": "task", "title": "Call, \"Bob\"", "created_at": "2026-01-07T10:00:00.000Z", "hidden": true,
     "fields": {"status": "in_progress", "priority": 3, "due_at": "2026-02-01T09:00:00.000Z", "timezone": "Europe/Berlin", "rrule": "FREQ=WEEKLY"}},
    {"id": "e1", "type": "event", "title": "Standup; daily", "created_at": "2026-01-01T00:00:00.000Z",
     "fields": {"is_all_day": false, "timezone": "Europe/Berlin", "location_text": "Room 1",
                "starts_at": "2026-03-02T08:00:00.000Z", "ends_at": "2026-03-02T08:30:00.000Z", "rrule": "FREQ=WEEKLY;BYDAY=MO",
                "rules": [
                  {"id": "rb", "fromDay": "2026-06-01", "startsAt": "2026-06-01T07:00:00.000Z", "endsAt": "2026-06-01T07:15:00.000Z", "rrule": "RRULE:FREQ=WEEKLY;BYDAY=MO;COUNT=50", "locationText": "Room 2"},
                  {"id": "", "fromDay": "2026-03-02", "startsAt": "2026-03-02T08:00:00.000Z", "endsAt": "2026-03-02T08:30:00.000Z", "rrule": "FREQ=WEEKLY;BYDAY=MO;COUNT=100", "locationText": null}
                ]}},
    {"id": "e2", "type": "event", "title": "Holiday", "created_at": "2026-01-01T00:00:00.000Z",
     "fields": {"is_all_day": true, "start_date": "2026-12-30", "end_date": "2026-12-31", "rrule": "FREQ=YEARLY", "status": "confirmed"}},
    {"id": "c1", "type": "contact", "title": null, "created_at": "2026-01-01T00:00:00.000Z",
     "fields": {"first_name": "Анна", "last_name": "Петрова", "emails": ["anna@example.org", "a.p@example.org"], "phones": ["+7 900 000-00-00"],
                "birthday": "1990-02-28", "company": "ООО \"Ромашка\"; филиал", "position": "Engineer, senior"}},
    {"id": "c2", "type": "contact", "title": "Bob", "created_at": "2026-01-01T00:00:00.000Z", "fields": {"emails": [], "phones": []}},
    {"id": "pl1", "type": "place", "title": "Home", "created_at": "2026-01-01T00:00:00.000Z",
     "fields": {"lat": 55.7558, "lng": "37.6173", "address": "Tverskaya 1", "city": "Moscow", "country_code": "RU", "category": "home"}},
    {"id": "pl2", "type": "place", "title": "Somewhere, \"else\"", "created_at": "2026-01-01T00:00:00.000Z", "fields": {"address": "line one\nline two"}},
    {"id": "mf1", "type": "mail_folder", "title": "Inbox", "created_at": "2026-01-01T00:00:00.000Z", "fields": {}},
    {"id": "m1", "type": "mail", "title": "Привет из отпуска", "created_at": "2026-02-03T04:05:06.000Z",
     "fields": {"to_addrs": ["me@example.org"], "cc_addrs": [], "body": "<p>Тело письма</p>"}},
    {"id": "m2", "type": "mail", "title": "Quarterly report", "created_at": "2026-02-01T00:00:00.000Z",
     "fields": {"from_addr": "ivan@example.org", "from_name": "Ivanov, Ivan", "to_addrs": ["a@example.org", "b@example.org"], "cc_addrs": ["c@example.org"],
                "sent_at": "2026-01-31T23:59:58.000Z", "message_id_header": "<abc@example.org>", "body": "<p>Numbers</p>"}},
    {"id": "fd1", "type": "folder", "title": "Docs", "created_at": "2026-01-01T00:00:00.000Z", "fields": {}},
    {"id": "f1", "type": "file", "title": "Report.pdf", "created_at": "2026-01-01T00:00:00.000Z",
     "fields": {"storage_path": "u1/f1/v3", "original_filename": "report.pdf", "variant_id": "v13", "size_bytes": 3000}},
    {"id": "f2", "type": "file", "title": "Photo", "created_at": "2026-01-01T00:00:00.000Z",
     "fields": {"storage_path": "u1/f2/v1", "original_filename": "IMG 1.JPG", "variant_id": "v21", "size_bytes": 1500}}
  ],
  "relations": [
    {"from_id": "n1", "to_id": "nf1", "kind": "belongs_to", "created_by": "u1"},
    {"from_id": "n2", "to_id": "nf1", "kind": "belongs_to", "created_by": "u1"},
    {"from_id": "n3", "to_id": "nf1", "kind": "belongs_to", "created_by": "u1"},
    {"from_id": "n4", "to_id": "t1", "kind": "tagged", "created_by": "u1"},
    {"from_id": "n4", "to_id": "t2", "kind": "tagged", "created_by": "u1"},
    {"from_id": "k1", "to_id": "p1", "kind": "belongs_to", "created_by": "u1"},
    {"from_id": "k1", "to_id": "k2", "kind": "belongs_to", "created_by": "u1"},
    {"from_id": "k1", "to_id": "p2", "kind": "belongs_to", "created_by": "u1"},
    {"from_id": "k1", "to_id": "t1", "kind": "tagged", "created_by": "u1"},
    {"from_id": "m2", "to_id": "mf1", "kind": "belongs_to", "created_by": "u1"},
    {"from_id": "f1", "to_id": "fd1", "kind": "belongs_to", "created_by": "u1"}
  ],
  "comments": {
    "n1": [{"id": "cm1", "author_name": "Bob", "created_at": "2026-01-02T11:00:00.000Z", "edited_at": null, "body": "<p>Looks <b>good</b></p>", "reply_to_id": null},
           {"id": "cm2", "author_name": null, "created_at": "2026-01-02T12:00:00.000Z", "edited_at": null, "body": "plain\ntext", "reply_to_id": "cm1"}],
    "l1": [{"id": "cm3", "author_name": "Анна", "created_at": "2026-01-06T11:00:00.000Z", "edited_at": null, "body": "ok", "reply_to_id": null}]
  },
  "exceptions": {
    "e1": [{"original_start": "2026-03-09T08:00:00.000Z", "cancelled": true, "day": "2026-03-09"},
           {"original_start": "2026-03-16T08:00:00.000Z", "cancelled": false, "day": "2026-03-16", "starts_at": "2026-03-16T10:00:00.000Z", "ends_at": "2026-03-16T10:30:00.000Z", "title": "Standup (moved)"},
           {"original_start": "2026-06-08T07:00:00.000Z", "cancelled": false, "day": "2026-06-08", "title": "Retitled only", "location_text": "Garden"}],
    "e2": [{"original_date": "2027-12-30", "cancelled": true, "day": "2027-12-30"}]
  },
  "occurrences": {"k1": [{"occ_date": "2026-02-01", "status": "done"}]},
  "variants": {
    "f1": [
      {"variant_id": "v13", "ordinal": 3, "is_head": true, "storage_path": "u1/f1/v3", "mime": "application/pdf", "size_bytes": 3000, "original_filename": "report.pdf", "sha256": "x", "created_at": "2026-03-01T12:34:56.000Z", "created_by_name": "Me", "derived_from": null, "max_side": null, "purged": false},
      {"variant_id": "v12", "ordinal": 2, "is_head": false, "storage_path": "u1/f1/v2", "mime": "application/msword", "size_bytes": 2000, "original_filename": "report-old.docx", "sha256": "y", "created_at": "2026-02-01T00:00:00.000Z", "created_by_name": "Me", "derived_from": null, "max_side": null, "purged": false},
      {"variant_id": "v11", "ordinal": 1, "is_head": false, "storage_path": "u1/f1/v1", "mime": "application/pdf", "size_bytes": 1000, "original_filename": "r.pdf", "sha256": "z", "created_at": "2026-01-01T00:00:00.000Z", "created_by_name": "Me", "derived_from": null, "max_side": null, "purged": true}
    ],
    "f2": [
      {"variant_id": "v21", "ordinal": 1, "is_head": true, "storage_path": "u1/f2/v1", "mime": "image/jpeg", "size_bytes": 1500, "original_filename": "IMG 1.JPG", "sha256": "w", "created_at": "2026-01-05T00:00:00.000Z", "created_by_name": "Me", "derived_from": null, "max_side": 1920, "purged": false}
    ]
  }
})json";

// Produces a set number of pseudo-random bytes without holding them in memory. Equal size and seed
// give equal bytes as long as the reads before the last one are multiples of 8 long, since a read
// that ends inside a word drops the rest of that word.
class Pattern : public ByteReader {
 public:
  // The multiplication moves neighbouring seeds such as 1, 2 and 3 far apart. The added 1 makes
  // seed 0 start from state 1, because xorshift can never leave a state of 0.
  Pattern(std::uint64_t size, std::uint32_t seed)
      : left_(size), state_(seed * 0x9E3779B97F4A7C15u + 1) {}

  // Fills as much of the buffer as there are bytes left and returns that count; 0 marks the end of
  // the data. This reader never reports an error.
  Result<std::size_t> Read(std::span<char> buffer) override {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left_));
    for (std::size_t i = 0; i < n; i += 8) {
      state_ ^= state_ << 13;  // xorshift64: cheap, so that large archives stay fast
      state_ ^= state_ >> 7;
      state_ ^= state_ << 17;
      // The last word may be cut short: for n = 20 the copies are 8, 8 and 4 bytes, so nothing is
      // written past the part of the buffer being filled.
      std::memcpy(buffer.data() + i, &state_, std::min<std::size_t>(8, n - i));
    }
    left_ -= n;
    return n;
  }

 private:
  std::uint64_t left_;
  std::uint64_t state_;
};

}  // namespace

// Parses anew on each call, so a test may change its copy without affecting others. A syntax error
// in kSample shows up here as an exception from parse.
ExportData SampleExport() {
  const json sample = json::parse(kSample);
  ExportData data;
  // The parsed object is const, and its operator[] does not add a missing key but has undefined
  // behaviour. The keys read here and in the loop below must therefore stay in kSample.
  data.user_id = sample["user_id"];
  data.items = sample["items"];
  data.relations = sample["relations"];
  // Pairs each map with its key in the JSON so that one loop fills all four. The braced list
  // compiles only while the four members share one type.
  for (auto [member, key] :
       {std::pair{&data.comments, "comments"}, std::pair{&data.exceptions, "exceptions"},
        std::pair{&data.occurrences, "occurrences"}, std::pair{&data.variants, "variants"}}) {
    // Copies the rows of each item id, so the result does not depend on the parsed object, which
    // is gone after the return.
    for (const auto& [id, rows] : sample[key].items()) (*member)[id] = rows;
  }
  return data;
}

// The way to get a Pattern from outside, as the class itself is local to this source file.
std::unique_ptr<ByteReader> PatternReader(std::uint64_t size, std::uint32_t seed) {
  return std::make_unique<Pattern>(size, seed);
}

// The item is ignored: the variant alone decides the content, with its ordinal as seed. Variants
// v13 and v12 of f1 get seeds 3 and 2 and so different bytes, while v11 and v21 both have ordinal
// 1 and draw on the same sequence at their own lengths. A variant without an ordinal gets seed 0.
VariantOpener PatternOpener() {
  return [](const json&, const json& variant) -> Result<std::unique_ptr<ByteReader>> {
    return PatternReader(SizeBytes(variant), variant.value("ordinal", 0u));
  };
}

TempDir::TempDir(const std::filesystem::path& base) {
  // mkdtemp overwrites the six X characters in place, so it needs a writable string, and they must
  // stay at the very end. The base directory has to exist already.
  std::string pattern = (base / "korvalen-export-XXXXXX").string();
  // A throw here means the destructor does not run, which is right because no directory was
  // created.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The overload with an error code keeps a failed removal from throwing out of the destructor;
  // whatever could not be removed stays on disk.
  std::filesystem::remove_all(path_, ignored);
}

// Prefers the system's temporary directory and picks /dev/shm only if that has strictly more free
// space, which helps tests that write large archives.
std::filesystem::path RoomiestScratchDir() {
  std::filesystem::path best = std::filesystem::temp_directory_path();
  std::error_code error;
  const auto best_space = std::filesystem::space(best, error);
  const std::filesystem::path shm = "/dev/shm";
  const auto shm_space = std::filesystem::space(shm, error);
  // The second call to space resets the error, so this test concerns /dev/shm alone and covers
  // systems that lack it. If the first call failed, its available count is the largest possible
  // value, the comparison is false and the temporary directory stays.
  if (!error && shm_space.available > best_space.available) best = shm;
  return best;
}

// Runs the command through the shell and waits for it. Only standard output is captured; standard
// error goes wherever the test's own does. If the pipe cannot be opened, the result comes back
// with its defaults.
CommandResult Run(const std::string& command) {
  CommandResult result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  // Reads to the end of the output before pclose, so that a program with much to print is not cut
  // off by a closed pipe. Appending by length keeps zero bytes.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    result.output.append(buffer, n);
  }
  const int status = ::pclose(pipe);
  // A normal exit gives the program's own code; an end by signal gives -1, which no exit code can
  // equal.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

CommandResult RunPythonReader(const std::string& script, const std::filesystem::path& argument) {
  // KORVALEN_EXPORT_READERS must be defined by the build as a string naming the directory of the
  // scripts; the script is given relative to it.
  const std::filesystem::path path = std::filesystem::path(KORVALEN_EXPORT_READERS) / script;
  // The single quotes keep a path with spaces together as one argument.
  return Run("/usr/bin/python3 '" + path.string() + "' '" + argument.string() + "'");
}

// Creates missing parent directories first, since ofstream does not, and replaces a file that
// already exists.
void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  // The stream is a temporary, so the file is flushed and closed by the end of this statement and
  // can be read right after the call. Binary mode keeps the bytes unchanged.
  std::ofstream(path, std::ios::binary) << bytes;
}

// Returns an empty string both for an empty file and for one that cannot be opened, so a test that
// must tell them apart has to check for the file itself.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace korvalen::data_export::testing
