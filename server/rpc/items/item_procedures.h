// Procedures that change items: creates and edits, relations, and the user's own states of
// items (trash, hidden, seen). Reads and listings live with the read procedures.
#pragma once

#include <vector>

#include "korvalen/model/text.h"
#include "korvalen/server/rpc/procedure.h"

namespace korvalen::server {

// Text limits in UTF-16 code units.
inline constexpr size_t kMaxTitleLength = model::kMaxTitleLength;
inline constexpr size_t kMaxTagNameLength = 50;
inline constexpr size_t kMaxIconLength = 64;
inline constexpr size_t kMaxColorLength = 32;

void RegisterItemEdits(ProcedureRegistry& procedures);
void RegisterRelationProcedures(ProcedureRegistry& procedures);
void RegisterPersonalStates(ProcedureRegistry& procedures);

inline void RegisterItemProcedures(ProcedureRegistry& procedures) {
  RegisterItemEdits(procedures);
  RegisterRelationProcedures(procedures);
  RegisterPersonalStates(procedures);
}

}  // namespace korvalen::server
