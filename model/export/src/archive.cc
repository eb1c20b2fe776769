/*
 * Writes the export ZIP as a state machine driven by its consumer. Construction plans the names
 * and the entry order; after that each Next runs Step until there are bytes to hand out, either
 * headers and texts in out_ or a piece of a file in data_. A file entry spans several steps:
 * opening it writes the header, each read passes on one piece, and the end of the reader closes
 * the entry. Finished entries collect in inventory_, which the manifest is made from, so the
 * manifest comes last.
 */
#include "korvalen/export/archive.h"

#include <vector>

#include "korvalen/export/archive_names.h"
#include "korvalen/export/formats.h"
#include "manifest.h"
#include "text_util.h"

namespace korvalen::data_export {
namespace {

// One entry still to be written: a text made when the entry is reached, or a file variant.
struct PlannedEntry {
  std::string path;
  std::function<std::string()> make_text;
  // Null for a text entry. Points into the stream's layout_.files, so the layout must not change
  // after planning.
  const ArchiveLayout::FileEntry* file = nullptr;
};

bool HasType(const ExportData& data, std::string_view type) {
  for (const json& item : data.items) {
    if (Text(item, "type") == type) return true;
  }
  return false;
}

// The planned lambdas hold `this` and references into layout_, so the object must stay at one
// address; its ZipWriter member already rules out copying and moving.
class ZipArchiveStream : public ArchiveStream {
 public:
  // Relies on the declaration order of the members: index_ must exist before the layout is planned
  // from it, and options_ before its piece_size sizes the buffer.
  ZipArchiveStream(const ExportData& data, ArchiveOptions options)
      : options_(std::move(options)),
        index_(data),
        layout_(PlanLayout(index_)),
        buffer_(std::make_unique<char[]>(options_.piece_size)) {
    PlanEntries();
  }

  // The step that completes the archive also fills out_, so those last bytes go out first; the
  // following call finds finished_ set and returns the empty piece that marks the end.
  Result<std::string_view> Next() override {
    out_.clear();
    if (!status_.ok()) return status_;
    while (out_.empty() && !finished_) {
      Status step = Step();
      if (!step.ok()) {
        // Later calls return this kept status before doing any work. Dropping the reader lets go
        // of the open file at once rather than when the stream is destroyed.
        status_ = step;
        reader_.reset();
        return status_;
      }
      if (!data_.empty()) break;
    }
    if (data_.empty()) return std::string_view(out_);
    const std::string_view data = data_;
    data_ = {};
    if (out_.empty()) return data;  // the common case: a piece of a file, not copied
    out_.append(data);
    return std::string_view(out_);
  }

 private:
  void PlanEntries() {
    const ExportData& data = index_.data();
    auto text = [&](std::string path, std::function<std::string()> make) {
      entries_.push_back({std::move(path), std::move(make), nullptr});
    };
    text("README.txt",
         [this] { return ReadmeText(options_.written_at, index_.data().items.size()); });
    for (const auto& note : layout_.notes) {
      text(note.path,
           [this, &note] { return NoteMarkdown(index_, layout_, *note.item, note.path); });
    }
    for (const auto& list : layout_.checklists) {
      text(list.path, [this, &list] { return ChecklistMarkdown(index_, *list.item); });
    }
    if (HasType(data, "task")) text("tasks.csv", [this] { return TasksCsv(index_); });
    if (HasType(data, "event")) {
      text("calendar.ics", [this] { return CalendarIcs(index_, options_.written_at); });
    }
    if (HasType(data, "contact")) text("contacts.vcf", [this] { return ContactsVcf(index_); });
    if (HasType(data, "place")) {
      text("places.csv", [this] { return PlacesCsv(index_); });
      text("places.geojson", [this] { return PlacesGeoJson(index_); });
    }
    for (const auto& mail : layout_.mail) {
      text(mail.path, [&mail] { return MailMessage(*mail.item); });
    }
    first_file_ = entries_.size();
    for (const auto& file : layout_.files) entries_.push_back({file.path, nullptr, &file});
  }

  void Report(std::string_view phase) {
    if (options_.on_progress) {
      options_.on_progress({phase, files_done_, layout_.files.size(), file_bytes_});
    }
  }

  // Produces the next bytes into out_ (headers, texts) and data_ (a piece of a file).
  Status Step() {
    if (reader_) return ReadFilePiece();
    if (next_ == 0) Report("data");
    // With no file variants first_file_ equals entries_.size(), so this phase is still reported,
    // as 0 of 0, just before the manifest is written.
    if (next_ == first_file_ && !files_reported_) {
      files_reported_ = true;
      Report("files");
    }
    if (next_ < entries_.size()) {
      const PlannedEntry& entry = entries_[next_];
      // next_ stays on this entry until ReadFilePiece meets the end of the file.
      if (entry.file != nullptr) return OpenFile(*entry.file);
      const std::string text = entry.make_text();
      AddText(entry.path, text);
      ++next_;
      return Status::Ok();
    }
    // The manifest is built from inventory_ before AddText adds the manifest's own entry, so it
    // lists every entry but itself.
    AddText("korvalen.json",
            internal::ManifestJson(index_, layout_, inventory_, options_.written_at));
    zip_.Finish(out_);
    finished_ = true;
    Report("done");
    return Status::Ok();
  }

  void AddText(std::string_view path, std::string_view text) {
    zip_.BeginEntry(out_, path, options_.written_at, text.size());
    out_.append(text);
    (void)zip_.AddData(text);  // a text held in memory is far below 4 GiB
    inventory_.push_back(zip_.EndEntry(out_));
  }

  // The header is written only once the reader has opened. The recorded size merely decides on
  // ZIP64: a missing one counts as 0, and an entry that then grows to 4 GiB fails in AddData.
  Status OpenFile(const ArchiveLayout::FileEntry& file) {
    if (!options_.open_variant) return Status("FAILED_PRECONDITION", "no source for file bytes");
    auto reader = options_.open_variant(*file.item, *file.variant);
    if (!reader.ok()) return reader.status();
    reader_ = std::move(reader.value());
    const auto created = internal::ParseIso(Text(*file.variant, "created_at"));
    zip_.BeginEntry(out_, file.path, created.value_or(options_.written_at),
                    SizeBytes(*file.variant));
    return Status::Ok();
  }

  Status ReadFilePiece() {
    auto read = reader_->Read(std::span<char>(buffer_.get(), options_.piece_size));
    if (!read.ok()) return read.status();
    // An empty file gets here on its first read, giving a header followed directly by the
    // descriptor.
    if (*read == 0) {
      reader_.reset();
      inventory_.push_back(zip_.EndEntry(out_));
      ++next_;
      ++files_done_;
      // Progress moves once per finished variant, not per piece.
      Report("files");
      return Status::Ok();
    }
    // Points into buffer_, which the next read overwrites; that read happens only in a later Next
    // call, when the returned piece has expired anyway.
    data_ = std::string_view(buffer_.get(), *read);
    file_bytes_ += *read;
    return zip_.AddData(data_);
  }

  ArchiveOptions options_;
  ExportIndex index_;
  ArchiveLayout layout_;
  std::vector<PlannedEntry> entries_;
  std::size_t first_file_ = 0;
  std::size_t next_ = 0;
  bool files_reported_ = false;
  bool finished_ = false;
  Status status_;

  ZipWriter zip_;
  std::vector<ZipEntryInfo> inventory_;
  std::unique_ptr<ByteReader> reader_;
  std::unique_ptr<char[]> buffer_;
  std::string out_;
  std::string_view data_;
  std::size_t files_done_ = 0;
  std::uint64_t file_bytes_ = 0;
};

}  // namespace

// All names are planned here, but no text is made and no file opened until Next is called.
std::unique_ptr<ArchiveStream> BuildArchive(const ExportData& data, ArchiveOptions options) {
  return std::make_unique<ZipArchiveStream>(data, std::move(options));
}

Status WriteArchive(ArchiveStream& stream, ByteSink& sink) {
  for (;;) {
    auto piece = stream.Next();
    if (!piece.ok()) return piece.status();
    if (piece->empty()) return Status::Ok();
    // The piece has to be written before the next pull, which reuses its memory.
    if (Status written = sink.Write(*piece); !written.ok()) return written;
  }
}

std::string ReadmeText(Instant written_at, std::size_t item_count) {
  // Each element becomes one line of the README. Neighbouring literals without a comma between
  // them join into one element, so a dropped comma would merge two lines.
  static constexpr std::string_view kLines[] = {
      "",
      "Здесь только объекты, где вы владелец, вместе со скрытым и корзиной; файлы — со всеми "
      "версиями.",
      "Only items you own, including hidden ones and the trash; files with all their versions.",
      "",
      "ГЛАВНЫЙ ФАЙЛ — korvalen.json: все данные целиком, связи и опись архива с контрольными "
      "суммами.",
      "Без него архив не восстановить. Остальное — копии в открытых форматах:",
      "THE MAIN FILE is korvalen.json: all data, links and the archive inventory with checksums.",
      "The rest are copies in open formats:",
      "  notes/        заметки / notes (Markdown)",
      "  checklists/   чек-листы / checklists (Markdown)",
      "  tasks.csv     задачи / tasks",
      "  calendar.ics  события / events (iCalendar)",
      "  contacts.vcf  люди / people (vCard)",
      "  places.csv, places.geojson  места / places",
      "  mail/         письма / emails (.eml)",
      "  files/        файлы по папкам, старые версии с пометкой (V2) / files by folder, older "
      "versions marked (V2)",
      "",
      "Архив содержит комментарии других людей к вашим объектам — используйте их только для себя.",
      "The archive contains other people's comments on your items — use them for personal "
      "purposes only.",
      "",
  };
  std::string text = "korvalen — экспорт ваших данных / your data export\n";
  text += "Дата / Date: " + internal::FormatIso(written_at) + "\n";
  for (std::string_view line : kLines) {
    text.append(line);
    text += "\n";
  }
  text += "Объектов / Items: " + std::to_string(item_count);
  return text;
}

}  // namespace korvalen::data_export
