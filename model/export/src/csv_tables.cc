// tasks.csv and places.csv.
#include <string>
#include <vector>

#include "korvalen/export/formats.h"

namespace korvalen::data_export {
namespace {

// Spreadsheet programs use this mark to recognise UTF-8; without it Cyrillic text may be shown
// garbled.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Values without a comma, quote or line break pass unchanged. Others are wrapped in quotes with
// inner quotes doubled: Call, "Bob" becomes "Call, ""Bob""".
std::string CsvValue(std::string_view value) {
  if (value.find_first_of("\",\n\r") == std::string_view::npos) return std::string(value);
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

void AppendRow(std::string& out, const std::vector<std::string>& values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ',';
    out += CsvValue(values[i]);
  }
  // Rows end in CR LF, the last one too, whatever the platform.
  out += "\r\n";
}

std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined += separator;
    joined += parts[i];
  }
  return joined;
}

// Joins titles as they are; quoting comes later in AppendRow. Alpha and Beta, Gamma become one
// cell, which is quoted because of the comma.
std::string Titles(const std::vector<const json*>& items) {
  std::vector<std::string> titles;
  for (const json* item : items) titles.push_back(Text(*item, "title"));
  return Join(titles, "; ");
}

// Rows follow the order of the items in the data. The callback must return its values in the order
// and number of the header, as nothing here compares the two.
std::string Table(const ExportIndex& index, std::string_view type,
                  const std::vector<std::string>& header,
                  const std::function<std::vector<std::string>(const json&)>& row) {
  std::string out(kByteOrderMark);
  AppendRow(out, header);
  for (const json& item : index.data().items) {
    if (Text(item, "type") == type) AppendRow(out, row(item));
  }
  return out;
}

}  // namespace

std::string TasksCsv(const ExportIndex& index) {
  return Table(index, "task",
               {"id", "title", "status", "priority", "start_date", "due_date", "start_at", "due_at",
                "timezone", "rrule", "completed_at", "parent_task_id", "projects", "tags", "hidden",
                "in_trash", "created_at"},
               [&](const json& task) {
                 const json& f = Fields(task);
                 const std::string id = Text(task, "id");
                 // Parent tasks and projects hang on the same kind of relation and are told apart
                 // by the target's type. Only the first parent task is written.
                 const auto parents = index.Targets(id, "belongs_to", "task");
                 return std::vector<std::string>{
                     id,
                     Text(task, "title"),
                     Text(f, "status"),
                     Text(f, "priority"),
                     Text(f, "start_date"),
                     Text(f, "due_date"),
                     Text(f, "start_at"),
                     Text(f, "due_at"),
                     Text(f, "timezone"),
                     Text(f, "rrule"),
                     Text(f, "completed_at"),
                     parents.empty() ? "" : Text(*parents.front(), "id"),
                     Titles(index.Targets(id, "belongs_to", "project")),
                     Join(index.TagTitles(id), "; "),
                     Flag(task, "hidden") ? "yes" : "",
                     Flag(task, "trashed") ? "yes" : "",
                     Text(task, "created_at"),
                 };
               });
}

// The column names double as the keys to look up, so header and values cannot drift apart. The
// list is static, which lets the callback use it without a capture.
std::string PlacesCsv(const ExportIndex& index) {
  static const std::vector<std::string> kColumns = {"id",   "title",  "address",  "address2",
                                                    "city", "region", "postal",   "country_code",
                                                    "lat",  "lng",    "category", "created_at"};
  return Table(index, "place", kColumns, [](const json& place) {
    const json& f = Fields(place);
    std::vector<std::string> row;
    for (const std::string& column : kColumns) {
      // These three values sit on the item itself, the others in its fields.
      const bool on_item = column == "id" || column == "title" || column == "created_at";
      row.push_back(Text(on_item ? place : f, column));
    }
    return row;
  });
}

}  // namespace korvalen::data_export
