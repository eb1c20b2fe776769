// The open-format copies in the export archive: Markdown notes and checklists, CSV tables of
// tasks and places, GeoJSON places, vCard 3.0 contacts, e-mail messages and an iCalendar file of
// events. Each converter returns one text that the archive stores as UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "korvalen/export/archive_names.h"
#include "korvalen/export/export_data.h"
#include "korvalen/export/zip_writer.h"

namespace korvalen::data_export {

// A note with front matter, title heading, its body as Markdown and its comments. Embedded file
// images point at the file's exported current version relative to `note_path`; an embedded file
// that is not exported becomes "[вложение]".
std::string NoteMarkdown(const ExportIndex& index, const ArchiveLayout& layout, const json& note,
                         std::string_view note_path);

// A checklist with front matter, title heading, one "- [x] " / "- [ ] " line per row and its
// comments.
std::string ChecklistMarkdown(const ExportIndex& index, const json& list);

// CSV tables (byte-order mark, CR LF rows, quoting as RFC 4180) of every exported task / place.
std::string TasksCsv(const ExportIndex& index);
std::string PlacesCsv(const ExportIndex& index);

// A FeatureCollection with one Point per place that has both coordinates.
std::string PlacesGeoJson(const ExportIndex& index);

// One vCard 3.0 per exported contact.
std::string ContactsVcf(const ExportIndex& index);

// One mail item as an RFC 5322 message with a base64 HTML body.
std::string MailMessage(const json& mail);

// Every exported event as RFC 5545 VEVENTs; `exported_at` is written as DTSTAMP.
std::string CalendarIcs(const ExportIndex& index, Instant exported_at);

}  // namespace korvalen::data_export
