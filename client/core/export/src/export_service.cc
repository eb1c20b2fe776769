/*
 * Runs an export through its stages: Collect gathers the data and answers with a plan, and Save
 * builds and delivers the archive on a separate thread. Stage changes happen on the loop; the
 * build thread posts its progress and its result there. Cancelling works through a flag shared
 * with the running work, and a run number tells late collection answers from current ones.
 */
#include "korvalen/export/export_service.h"

#include <utility>

#include "korvalen/export/device_file_reader.h"

namespace korvalen::data_export {
namespace {

using nlohmann::json;

// The archive stream with a stop the user can pull between any two pieces.
class CancellableStream : public ArchiveStream {
 public:
  CancellableStream(ArchiveStream& inner, const std::atomic<bool>& cancelled)
      : inner_(inner), cancelled_(cancelled) {}
  Result<std::string_view> Next() override {
    // Checked before each piece, so a cancel takes effect at the next request and the inner stream
    // is not asked again.
    if (cancelled_) return Status("CANCELLED");
    return inner_.Next();
  }

 private:
  ArchiveStream& inner_;
  const std::atomic<bool>& cancelled_;
};

json PlanJson(const CollectedExport& collected) {
  // The callback tells PlanExport which versions the device holds complete.
  const ExportPlan plan = PlanExport(collected.data, [&](const json&, const json& variant) {
    return collected.variants_on_device.contains(Text(variant, "variant_id"));
  });
  return {{"objects", plan.objects},
          {"files", plan.files},
          {"bytes", plan.bytes},
          {"bytesRemote", plan.bytes_remote}};
}

// File versions come from the device's own complete copies. Downloading the others needs the
// Backend's file storage, which this Backend does not serve yet; such a version fails the build
// as a failed download would, naming the file.
VariantOpener DeviceOpener(std::shared_ptr<const CollectedExport> collected,
                           std::shared_ptr<vault::Vault> vault) {
  // The shared pointers are captured by value, so the build thread keeps the data and the vault
  // alive by itself.
  return [collected, vault](const json& item,
                            const json& variant) -> Result<std::unique_ptr<ByteReader>> {
    const std::string id = Text(variant, "variant_id");
    if (vault && collected->variants_on_device.contains(id)) return OpenDeviceCopy(vault, id);
    std::string name = Text(item, "title");
    if (name.empty()) name = Text(item, "id");
    return Status("NOT_ON_DEVICE", "file " + name + " (V" + Text(variant, "ordinal") + ")");
  };
}

}  // namespace

ExportService::~ExportService() {
  *cancelled_ = true;
  // Destroying a std::thread that is still joinable ends the process, so the build is joined
  // first.
  JoinBuild();
}

void ExportService::JoinBuild() {
  if (build_.joinable()) build_.join();
}

void ExportService::Collect(const std::string& user_id, std::shared_ptr<vault::Vault> vault,
                            Reply reply) {
  // Data already collected does not count as busy; a new Collect replaces it.
  if (stage_ == Stage::kCollecting || stage_ == Stage::kBuilding) return reply(Status("BUSY"));
  stage_ = Stage::kCollecting;
  collected_.reset();
  vault_ = vault;
  // Every run gets its own flag. Resetting the old one could bring a cancelled run that still
  // holds it back to life.
  cancelled_ = std::make_shared<std::atomic<bool>>(false);
  const std::uint64_t run = ++run_;
  CollectOptions options;
  options.user_id = user_id;
  options.vault = std::move(vault);
  options.on_step = [this](std::string_view step) {
    d_.emit("export.progress", {{"stage", "collect"}, {"step", step}});
  };
  options.cancelled = [cancelled = cancelled_] { return cancelled->load(); };
  CollectExport(d_.loop, d_.backend, std::move(options),
                [this, run, reply](Result<CollectedExport> collected) {
                  // If this run is 1 and Cancel has raised run_ to 2, the answer is CANCELLED and
                  // the state, which may belong to a newer run, is left alone.
                  if (run != run_) return reply(Status("CANCELLED"));
                  if (!collected.ok()) {
                    stage_ = Stage::kIdle;
                    vault_.reset();
                    return reply(collected.status());
                  }
                  stage_ = Stage::kCollected;
                  collected_ = std::make_shared<CollectedExport>(std::move(collected).value());
                  reply(PlanJson(*collected_));
                });
}

void ExportService::Save(Reply reply) {
  if (stage_ == Stage::kCollecting || stage_ == Stage::kBuilding) return reply(Status("BUSY"));
  if (stage_ != Stage::kCollected || !collected_) return reply(Status("BAD_STATE"));
  // This refusal changes nothing, so the collected data stays for another try.
  if (!d_.destination) return reply(Status("UNAVAILABLE"));
  // An earlier build may have finished without being joined, and assigning to a joinable
  // std::thread ends the process.
  JoinBuild();
  stage_ = Stage::kBuilding;
  std::shared_ptr<const CollectedExport> collected = collected_;
  ArchiveOptions options;
  options.written_at = d_.now();
  options.open_variant = DeviceOpener(collected, vault_);
  // Progress is reported from the build thread, so the event is posted to the loop before it is
  // emitted.
  options.on_progress = [&loop = d_.loop, emit = d_.emit](const ArchiveProgress& p) {
    json data = {{"stage", "build"},
                 {"phase", p.phase},
                 {"done", p.done},
                 {"total", p.total},
                 {"bytes", p.bytes}};
    loop.Post([emit, data = std::move(data)] { emit("export.progress", data); });
  };
  build_ = std::thread([this, collected, options = std::move(options), reply,
                        destination = d_.destination, cancelled = cancelled_]() mutable {
    // Copied out first, because options is moved into BuildArchive on the next line while Deliver
    // still needs the time.
    const model::Instant now = options.written_at;
    std::unique_ptr<ArchiveStream> stream = BuildArchive(collected->data, std::move(options));
    CancellableStream guarded(*stream, *cancelled);
    Result<bool> delivered = destination->Deliver(guarded, now);
    stream.reset();  // closes a file version left open by a failure
    d_.loop.Post([this, reply, delivered = std::move(delivered)] {
      stage_ = Stage::kIdle;
      // Dropped after success, failure and a closed save dialog alike, so another Save needs a new
      // Collect.
      collected_.reset();
      vault_.reset();
      if (!delivered.ok()) return reply(delivered.status());
      reply(json{{"saved", delivered.value()}});
    });
  });
}

void ExportService::Cancel() {
  *cancelled_ = true;
  // A build ends by itself at its next piece and then answers its Save; a collection is dropped
  // at once, so a new one may start.
  if (stage_ == Stage::kBuilding) return;
  // Makes the pending collection's answer stale, so it cannot overwrite the state set below.
  ++run_;
  stage_ = Stage::kIdle;
  collected_.reset();
  vault_.reset();
}

}  // namespace korvalen::data_export
