// Tables clients may read directly (GET /rest/v1/<table>): each with the columns it shows and
// the column that ties a row to its user, so a read returns only the caller's rows.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "korvalen/server/rpc/procedure.h"

namespace korvalen::server {

enum class ColumnKind { kText, kJson, kInteger, kBoolean };

struct TableColumn {
  std::string name;
  ColumnKind kind = ColumnKind::kText;
};

struct ReadableTable {
  std::string name;
  std::vector<TableColumn> columns;
  std::string owner_column = "user_id";  // rows where it equals the caller's id are visible
  Need need = Need::kMember;
};

class TableRegistry {
 public:
  void Add(ReadableTable table);
  const ReadableTable* Find(const std::string& name) const;

 private:
  std::map<std::string, ReadableTable> tables_;
};

}  // namespace korvalen::server
