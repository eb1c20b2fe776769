#include "korvalen/server/rpc/procedure.h"
#include "korvalen/server/rpc/table.h"

#include <cassert>

namespace korvalen::server {

std::optional<std::string> CallContext::OptString(const std::string& name) const {
  const auto& v = args.at(name);
  if (v.is_null()) return std::nullopt;
  return v.get<std::string>();
}

void CallContext::Publish(std::vector<std::string> user_ids, std::string event,
                          nlohmann::json payload) {
  notices.push_back({std::move(user_ids), std::move(event), std::move(payload), window});
}

void ProcedureRegistry::Add(Procedure procedure) {
  const bool added = procedures_.emplace(procedure.name, procedure).second;
  assert(added);  // a procedure registered twice is a programming error
  (void)added;
}

const Procedure* ProcedureRegistry::Find(const std::string& name) const {
  const auto it = procedures_.find(name);
  return it == procedures_.end() ? nullptr : &it->second;
}

void TableRegistry::Add(ReadableTable table) {
  tables_.emplace(table.name, std::move(table));
}

const ReadableTable* TableRegistry::Find(const std::string& name) const {
  const auto it = tables_.find(name);
  return it == tables_.end() ? nullptr : &it->second;
}

}  // namespace korvalen::server
