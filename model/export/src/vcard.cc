// contacts.vcf: vCard 3.0 (RFC 2426), content lines folded as in iCalendar.
#include "korvalen/export/formats.h"
#include "text_util.h"

namespace korvalen::data_export {
namespace {

using internal::AppendFoldedLine;
using internal::EscapeContentText;

// Writes one line per non-empty string; other items are skipped, and a value that is not an array,
// such as the null used for a missing key, writes nothing. The prefix stays unescaped because its
// semicolons are syntax.
void AppendEach(std::string& out, std::string_view prefix, const json& values) {
  if (!values.is_array()) return;
  for (const json& value : values) {
    if (value.is_string() && !value.get_ref<const std::string&>().empty()) {
      AppendFoldedLine(out, std::string(prefix) + EscapeContentText(value.get<std::string>()));
    }
  }
}

void AppendIfAny(std::string& out, std::string_view prefix, const std::string& value) {
  if (!value.empty()) AppendFoldedLine(out, std::string(prefix) + EscapeContentText(value));
}

}  // namespace

std::string ContactsVcf(const ExportIndex& index) {
  std::string out;
  for (const json& contact : index.data().items) {
    if (Text(contact, "type") != "contact") continue;
    const json& f = Fields(contact);
    const std::string first = Text(f, "first_name");
    const std::string last = Text(f, "last_name");
    std::string name = Text(contact, "title");
    // The space is added only when both parts exist, so a single name gets no stray blank. With
    // both empty, FN is still written, with an empty value.
    if (name.empty()) name = first + (!first.empty() && !last.empty() ? " " : "") + last;
    AppendFoldedLine(out, "BEGIN:VCARD");
    AppendFoldedLine(out, "VERSION:3.0");
    AppendFoldedLine(out, "FN:" + EscapeContentText(name));
    // Each part is escaped before joining, so a semicolon inside a name cannot pass for a field
    // separator.
    AppendFoldedLine(out, "N:" + EscapeContentText(last) + ";" + EscapeContentText(first) + ";;;");
    AppendEach(out, "EMAIL;TYPE=INTERNET:", f.value("emails", json()));
    AppendEach(out, "TEL:", f.value("phones", json()));
    // Keeps the day of a full timestamp: 2026-12-16T05:41:17Z becomes 2026-12-16.
    AppendIfAny(out, "BDAY:", Text(f, "birthday").substr(0, 10));
    AppendIfAny(out, "ORG:", Text(f, "company"));
    AppendIfAny(out, "TITLE:", Text(f, "position"));
    AppendFoldedLine(out, "UID:" + EscapeContentText(Text(contact, "id")));
    AppendFoldedLine(out, "END:VCARD");
  }
  return out;
}

}  // namespace korvalen::data_export
