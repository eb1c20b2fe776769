/*
 * Pins down how titles become archive paths and how those paths are collected into a layout. The
 * early tests exercise the single steps: cleaning a title, claiming a unique name, finding an
 * extension, and walking parent folders. The later ones run PlanLayout and PlanExport over a whole
 * data set, where these steps combine. The folder and layout tests build an ExportIndex from the
 * data first and then hand that index to the function under test.
 */
#include "korvalen/export/archive_names.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace korvalen::data_export {
namespace {

TEST(SafeNameTest, SanitisesTitles) {
  const std::string long_title(130, 'a');
  // The limit is 120 units and this title has 119 + 2 = 121. Cutting at exactly 120 would keep
  // half of the emoji, so the whole emoji goes and 119 units remain.
  const std::string emoji_at_cut = std::string(119, 'b') + "\xF0\x9F\x98\x80";  // 😀 = 2 units
  struct Case {
    std::string title;
    std::string want;
  } cases[] = {
      {"a\\b/c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
      {"tab\there\nnewline\x01", "tab_here_newline_"},
      {"  many   spaces\u00A0\u2003 here  ", "many spaces here"},
      {long_title, std::string(120, 'a')},
      {emoji_at_cut, std::string(119, 'b')},  // a surrogate pair is never split
      {"", "Заметка"},
      {"   ", "Заметка"},
      {"..", "Заметка"},  // would climb out of the folder when unpacked
      {"Отчёт за год", "Отчёт за год"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(SafeName(c.title, kNoteFallback), c.want);
  }
}

TEST(UniqueNamesTest, NumbersClashesIgnoringCaseBeforeTheExtension) {
  UniqueNames names;
  EXPECT_EQ(names.Claim("notes/a/Plan.md"), "notes/a/Plan.md");
  EXPECT_EQ(names.Claim("notes/a/plan.md"), "notes/a/plan (2).md");
  EXPECT_EQ(names.Claim("notes/a/PLAN.MD"), "notes/a/PLAN (3).MD");
  // Ignoring case has to work beyond ASCII too: the capitals on the next line count as the same
  // name.
  EXPECT_EQ(names.Claim("notes/a/Идея.md"), "notes/a/Идея.md");
  EXPECT_EQ(names.Claim("notes/a/ИДЕЯ.md"), "notes/a/ИДЕЯ (2).md");
  // The extension is searched after the last slash only.
  EXPECT_EQ(names.Claim("files/v1.2/README"), "files/v1.2/README");
  // Were the dot in the folder v1.2 taken for the start of an extension, the number would land
  // inside the folder name.
  EXPECT_EQ(names.Claim("files/v1.2/readme"), "files/v1.2/readme (2)");
  // A produced name that equals a numbered one gets the next number.
  EXPECT_EQ(names.Claim("notes/a/Plan (2).md"), "notes/a/Plan (2) (2).md");
}

// The dot is returned but not counted: abcdefgh has eight letters and passes, abcdefghi has nine
// and gives an empty result. Only ASCII letters and digits qualify, and their case is kept.
TEST(ExtensionTest, TakesOneToEightLettersOrDigits) {
  struct Case {
    std::string_view name, want;
  } cases[] = {{"report.pdf", ".pdf"},
               {"archive.tar.gz", ".gz"},
               {"x.abcdefgh", ".abcdefgh"},
               {"x.abcdefghi", ""},
               {"noext", ""},
               {"trailing.", ""},
               {"space. pdf", ""},
               {"фото.JPG", ".JPG"},
               {"имя.док", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Extension(c.name), c.want);
  }
}

// Builds the same four items for each folder test, so that the relations alone decide the path.
// The colon in one title shows that folder names are sanitised as well.
ExportData Tree(json relations) {
  ExportData data;
  data.items = json::parse(R"([
    {"id": "top", "type": "note_folder", "title": "Top"},
    {"id": "mid", "type": "note_folder", "title": "Mid:dle"},
    {"id": "proj", "type": "project", "title": "Project"},
    {"id": "n", "type": "note", "title": "N"}
  ])");
  data.relations = std::move(relations);
  return data;
}

// The note's first relation leads to a project, which is passed over because a note's path is made
// of note folders. The walk then goes from n to mid to top, and the path is written outermost
// first. The project belongs to nothing, so its path is empty.
TEST(FolderPathTest, FollowsCollectionsOfTheItemsFamily) {
  const ExportData data = Tree(json::parse(R"([
    {"from_id": "n", "to_id": "proj", "kind": "belongs_to"},
    {"from_id": "n", "to_id": "mid", "kind": "belongs_to"},
    {"from_id": "mid", "to_id": "top", "kind": "belongs_to"}
  ])"));
  const ExportIndex index(data);
  EXPECT_EQ(FolderPath(index, *index.Item("n")), "Top/Mid_dle/");
  EXPECT_EQ(FolderPath(index, *index.Item("proj")), "");
}

// The walk reaches mid, then top, then mid again. The repeated folder ends it, so each folder
// appears once and the call returns.
TEST(FolderPathTest, StopsAtCycles) {
  const ExportData data = Tree(json::parse(R"([
    {"from_id": "n", "to_id": "mid", "kind": "belongs_to"},
    {"from_id": "mid", "to_id": "top", "kind": "belongs_to"},
    {"from_id": "top", "to_id": "mid", "kind": "belongs_to"}
  ])"));
  const ExportIndex index(data);
  EXPECT_EQ(FolderPath(index, *index.Item("n")), "Top/Mid_dle/");
}

TEST(PlanLayoutTest, NamesNotesMailAndFileVersions) {
  const ExportData data = testing::SampleExport();
  const ExportIndex index(data);
  const ArchiveLayout layout = PlanLayout(index);

  // Comparing bare paths checks the order and the numbering in one go. The three clashing notes
  // share a folder, so they are numbered together.
  std::vector<std::string> notes;
  for (const auto& note : layout.notes) notes.push_back(note.path);
  EXPECT_EQ(notes,
            (std::vector<std::string>{"notes/Work_Stuff/Plan.md", "notes/Work_Stuff/Plan (2).md",
                                      "notes/Work_Stuff/PLAN (3).md", "notes/Идеи.md"}));
  ASSERT_EQ(layout.checklists.size(), 1u);
  EXPECT_EQ(layout.checklists[0].path, "checklists/Покупки.md");
  ASSERT_EQ(layout.mail.size(), 2u);
  EXPECT_EQ(layout.mail[0].path, "mail/2026-02-03 Привет из отпуска.eml");
  EXPECT_EQ(layout.mail[1].path, "mail/Inbox/2026-01-31 Quarterly report.eml");

  // The purged first version is left out; the older one keeps its own extension.
  std::vector<std::string> files;
  for (const auto& file : layout.files) files.push_back(file.path);
  EXPECT_EQ(files, (std::vector<std::string>{"files/Docs/Report.pdf", "files/Docs/Report (V2).docx",
                                             "files/Photo.JPG"}));
  // This map is keyed by item id and holds the path of the current version, while variant_paths is
  // keyed by the id of the single version.
  EXPECT_EQ(layout.current_file_paths.at("f2"), "files/Photo.JPG");
  EXPECT_FALSE(layout.variant_paths.contains("v11"));
}

// Version a is the head, so it comes first and takes the plain name, with .pdf from its original
// file name replacing the title's .PDF. Version b has no extension of its own and borrows .pdf.
// Version c has the highest ordinal but no storage path, so it is left out.
TEST(PlanLayoutTest, OlderVersionWithoutItsOwnExtensionTakesTheCommonOne) {
  ExportData data;
  data.items = json::parse(R"([{"id": "f", "type": "file", "title": "Scan.PDF", "fields": {}}])");
  data.variants["f"] = json::parse(R"([
    {"variant_id": "a", "ordinal": 2, "is_head": true, "storage_path": "p2", "original_filename": "scan.pdf"},
    {"variant_id": "b", "ordinal": 1, "is_head": false, "storage_path": "p1", "original_filename": "scan"},
    {"variant_id": "c", "ordinal": 3, "is_head": false, "storage_path": "", "original_filename": "x.pdf"}
  ])");
  const ExportIndex index(data);
  const ArchiveLayout layout = PlanLayout(index);
  ASSERT_EQ(layout.files.size(), 2u);
  EXPECT_EQ(layout.files[0].path, "files/Scan.pdf");
  EXPECT_EQ(layout.files[1].path, "files/Scan (V1).pdf");
}

TEST(PlanExportTest, CountsItemsFilesAndRemoteBytes) {
  const ExportData data = testing::SampleExport();
  EXPECT_EQ(PlanExport(data).objects, data.items.size());
  const ExportPlan all_remote = PlanExport(data);
  EXPECT_EQ(all_remote.files, 3u);
  EXPECT_EQ(all_remote.bytes, 3000u + 2000u + 1500u);
  // Without a callback nothing is known to be on the device, so all 6500 bytes count as remote.
  EXPECT_EQ(all_remote.bytes_remote, all_remote.bytes);
  const ExportPlan photo_local = PlanExport(
      data, [](const json&, const json& variant) { return Text(variant, "variant_id") == "v21"; });
  // Version v21 is the 1500-byte file; with it on the device, 6500 - 1500 = 5000 bytes are left to
  // fetch.
  EXPECT_EQ(photo_local.bytes_remote, 5000u);
}

}  // namespace
}  // namespace korvalen::data_export
