#pragma once
// One change the administrator made to a table since it was loaded: a row added (no `before`),
// edited (both) or deleted (no `after`). `before` is the row as loaded, `after` the row as it
// stands in the table, whose place (from 0) is `row`; -1 for a deletion.
#include <optional>

template <typename Row>
struct TableEdit {
  std::optional<Row> before;
  std::optional<Row> after;
  int row = -1;
};
