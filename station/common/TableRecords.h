#pragma once
// The two tables the administrator edits, as the database holds them: the members (tblData, the
// columns the member table shows) and the greeting messages (tblMessage). Loads read a table
// whole or report that they could not; writes run inside a transaction (RunInTransaction), so
// that a failure leaves the table as it was.
#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "common/MemberRoster.h"
#include "common/TableEdit.h"

namespace db {
class Statement;
}

// One greeting message: its text and whether it greets entries (else exits).
struct GreetingRow {
  QString message;
  bool entry = false;
  bool operator==(const GreetingRow&) const = default;
};

// Where a write failed: the table row (from 1) or 0 for a statement of the table as a whole,
// and the driver's text.
struct RecordsFailure {
  int row = 0;
  QString error;
};

// Runs `work` between a transaction's start and its commit on gcnDB(); rolls back when `work`
// returns false or the commit fails. `error` gets the driver's text of a failed start or commit.
// True only when everything `work` wrote is stored: when the connection failed during the commit,
// `stored` (asked on a new connection) tells whether the database holds it; without it such a
// commit counts as failed, and `error` says that the database may hold it all.
bool RunInTransaction(const std::function<bool()>& work, QString* error = nullptr,
                      const std::function<bool()>& stored = {});

// Every member, ordered by ID, in the roster's form (no ticks). A Null Date reads as `today`.
bool LoadMemberRows(std::vector<RosterMember>& rows, const QString& today, QString* error = nullptr);
// The same, packed (a million members fit in about a tenth of the memory).
bool LoadMemberRows(PackedMembers& rows, const QString& today, QString* error = nullptr);

// Another writer's change that meets one of the administrator's edits, found when his edits are
// written: the row he edited or deleted was changed since his load (ChangedElsewhere), the row
// he edited is gone (DeletedElsewhere), or the ID he added or gave a member was taken by a member
// added since (AddedElsewhere). `edit` is the edit's place in the list written, `what` names the
// row (an ID, a greeting's text).
enum class Clash { ChangedElsewhere, DeletedElsewhere, AddedElsewhere };
struct RowClash {
  int edit = 0;
  Clash kind = Clash::ChangedElsewhere;
  QString what;
};
// The administrator's choice for each clash, by the edit's place: true writes his edit over the
// other writer's change, false keeps the other writer's row and drops his edit of it.
using ClashAnswers = QHash<int, bool>;

// Writes the administrator's edits of the member table into tblData, each against the row as
// stored now, so that what others wrote since the load stays: a member added is inserted, an
// edited one updated (with `today` as its Update), a deleted one deleted, a member whose ID was
// changed takes his LastIn and LastOut along to the new ID; LastIn and LastOut are otherwise
// never written. An edit whose row the other writer changed the same way is already done. When
// an edit meets a clash that `answers` does not settle, nothing is written: `clashes` gets every
// such clash and the result is false. Runs no transaction of its own: the caller holds one.
bool WriteMemberEdits(const std::vector<MemberEdit>& edits, const QString& today, const ClashAnswers& answers,
                      std::vector<RowClash>* clashes, RecordsFailure* failure = nullptr);

// Every greeting, entry greetings first.
bool LoadGreetingRows(std::vector<GreetingRow>& rows, QString* error = nullptr);

using GreetingEdit = TableEdit<GreetingRow>;

// Writes the administrator's edits of the greeting table in the same way. A greeting is known by
// its text and kind alone: an edit of one that is no longer stored (as many times as edited)
// clashes (ChangedElsewhere); a deletion of one that is gone is already done. No transaction of
// its own either.
bool WriteGreetingEdits(const std::vector<GreetingEdit>& edits, const ClashAnswers& answers,
                        std::vector<RowClash>* clashes, RecordsFailure* failure = nullptr);

// A member read from an import file. A null mail address leaves MailAddr unwritten.
struct ImportedMember {
  QString id, name, honorific, kana, mailAddr;
};

// The IDs of every member.
bool LoadMemberIds(QSet<QString>& ids, QString* error = nullptr);

// The next automatic ID of the month `yymm`: the highest ID of the month's range (yymm followed by
// five digits, as a number) plus 1; yymm followed by 00001 when there is none or the query fails.
qint64 NextAutomaticId(const QString& yymm);

// Inserts imported members into tblData, every value bound, `batch` members to a statement (a
// statement of many rows costs the driver little more than one of a single row). Insert() keeps
// the member until its batch is full; Flush() writes the rest. When a statement fails, which of
// its members failed is known only with a batch of 1. Runs no transaction of its own.
class ImportedMemberInserter {
 public:
  explicit ImportedMemberInserter(int batch = 1);
  ~ImportedMemberInserter();
  bool Insert(const ImportedMember& member, QString* error = nullptr);
  bool Flush(QString* error = nullptr);

 private:
  db::Statement* StatementFor(bool mail, int rows, QString* error);
  int batch_;
  std::vector<ImportedMember> pending_;
  // Prepared statements by column set (with or without MailAddr) and number of rows.
  std::vector<std::unique_ptr<db::Statement>> statements_;
  std::vector<std::pair<bool, int>> shapes_;
};

// Inserts `members` in order; `failure` gets the index (from 1) of the member that failed.
bool InsertImportedMembers(const std::vector<ImportedMember>& members,
                           RecordsFailure* failure = nullptr);
