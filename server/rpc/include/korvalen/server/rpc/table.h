// Tables clients may read directly (GET /rest/v1/<table>): each with the columns it shows and
// the column that ties a row to its user (or a query of the rows the user may see), so a read
// returns only the caller's rows.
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
  // When set, the rows come from this query instead of the table itself: it takes the caller's
  // id as each of its `source_user_params` parameters and yields only rows the caller may see
  // (then `owner_column` may be empty).
  std::string source = {};
  int source_user_params = 0;
};

class TableRegistry {
 public:
  void Add(ReadableTable table);
  const ReadableTable* Find(const std::string& name) const;
  const std::map<std::string, ReadableTable>& all() const { return tables_; }

 private:
  std::map<std::string, ReadableTable> tables_;
};

}  // namespace korvalen::server
