#include "sync/read_support.h"

#include <algorithm>

#include "korvalen/model/trash_entry.h"
#include "korvalen/view/list_query.h"

namespace korvalen::server {

std::string Placeholders(size_t n) {
  std::string text;
  for (size_t i = 0; i < n; ++i) text += i == 0 ? "?" : ", ?";
  return text;
}

Result<std::vector<std::string>> IdList(const nlohmann::json& args, const char* name, size_t max) {
  std::vector<std::string> ids;
  const auto it = args.find(name);
  if (it == args.end() || it->is_null()) return ids;
  if (!it->is_array() || it->size() > max) return Status("BAD_ARG", name);
  for (const auto& id : *it) {
    if (!id.is_string() || !view::IsUuid(id.get_ref<const std::string&>())) {
      return Status("BAD_ARG", name);
    }
    const auto& text = id.get_ref<const std::string&>();
    if (std::find(ids.begin(), ids.end(), text) == ids.end()) ids.push_back(text);
  }
  return ids;
}

bool TrashKept(const std::optional<std::string>& trashed_at, model::Instant now) {
  if (!trashed_at) return true;
  return model::TrashDaysLeft({.revoked_at = *trashed_at}, now) > 0;
}

nlohmann::json Nullable(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

nlohmann::json ParseStoredObject(const std::optional<std::string>& text) {
  if (!text) return nlohmann::json::object();
  auto value = nlohmann::json::parse(*text, nullptr, false);
  return value.is_object() ? value : nlohmann::json::object();
}

}  // namespace korvalen::server
