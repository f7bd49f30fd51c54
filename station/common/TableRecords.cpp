#include "common/TableRecords.h"

#include <QHash>

#include <algorithm>
#include <optional>

#include "common/globals.h"
#include "db/db.h"

namespace {

// Texts are bound as texts, never as Null: an empty cell is stored as the empty text.
QString Bound(const QString& text) { return text.isNull() ? QStringLiteral("") : text; }

QString FieldText(const db::Recordset& rs, int column, const QString& whenNull = QString()) {
  const QVariant v = rs.Value(column);
  if (!v.isValid() || v.isNull()) return whenNull.isNull() ? QStringLiteral("") : whenNull;
  return v.toString();
}

// The first seven fields of a member's record, by position: ID, UserName, UserAdd, NameKana,
// MailName, MailAddr, Date (`dateWhenNull` for a Null date).
RosterMember ShownFields(const db::Recordset& rs, const QString& dateWhenNull) {
  RosterMember m;
  m.id = FieldText(rs, 0);
  m.name = FieldText(rs, 1);
  m.honorific = FieldText(rs, 2);
  m.kana = FieldText(rs, 3);
  m.mailName = FieldText(rs, 4);
  m.mailAddr = FieldText(rs, 5);
  m.date = FieldText(rs, 6, dateWhenNull);
  return m;
}

}  // namespace

bool RunInTransaction(const std::function<bool()>& work, QString* error,
                      const std::function<bool()>& stored) {
  db::Connection& connection = gcnDB();
  if (!connection.Begin(error)) return false;
  if (!work()) {
    connection.Rollback();
    return false;
  }
  QString commitError;
  switch (connection.Commit(&commitError)) {
    case db::CommitResult::Stored: return true;
    case db::CommitResult::NotStored: break;
    case db::CommitResult::Unknown:
      if (stored && stored()) return true;
      // The database may hold it all: never told as a save that stored nothing.
      if (error)
        *error = commitError + QStringLiteral("\r\nデータベースの応答が途絶えたため、保存されたかどうかは分かりません。");
      return false;
  }
  if (error && error->isEmpty()) *error = commitError;
  return false;
}

namespace {

// Hands every member to `take`, ordered by ID. The table is read a page at a time, each page
// from the ID after the last one read (the primary key): a driver that reads a query's whole
// result before its first row (the SQLite ODBC driver under a client cursor, psqlODBC) then never
// holds more than a page of a large table.
bool ForEachMember(const QString& today, const std::function<void(const RosterMember&)>& take, QString* error) {
  constexpr int kPage = 10000;
  const QString first = QStringLiteral("select * from tblData ORDER BY ID LIMIT %1").arg(kPage);
  const QString next = QStringLiteral("select * from tblData WHERE ID > ? ORDER BY ID LIMIT %1").arg(kPage);
  // Every page of the table is read once: through SQLite's bounded page cache, not its memory map.
  struct Unmapped {
    Unmapped() { gcnDB().MapFile(false); }
    ~Unmapped() { gcnDB().MapFile(true); }
  } unmapped;
  QString last;
  for (bool firstPage = true;; firstPage = false) {
    db::Recordset rs;
    if (!rs.Open(gcnDB(), firstPage ? first : next, firstPage ? QVariantList() : QVariantList{last})) {
      if (error) *error = rs.LastError();
      return false;
    }
    if (rs.FieldNames().size() < 7) {
      if (error) *error = QStringLiteral("tblData has %1 fields").arg(rs.FieldNames().size());
      return false;
    }
    for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) {
      const RosterMember m = ShownFields(rs, today);
      take(m);
      last = m.id;
    }
    if (rs.RecordCount() < kPage) return true;
  }
}

}  // namespace

bool LoadMemberRows(std::vector<RosterMember>& rows, const QString& today, QString* error) {
  rows.clear();
  return ForEachMember(today, [&rows](const RosterMember& m) { rows.push_back(m); }, error);
}

bool LoadMemberRows(PackedMembers& rows, const QString& today, QString* error) {
  rows.Clear();
  return ForEachMember(today, [&rows](const RosterMember& m) { rows.Append(m); }, error);
}

namespace {

// A member's row as stored at the save, with what the tables never show.
struct StoredRow {
  RosterMember member;
  bool nullDate = false;
  QVariant lastIn, lastOut;  // Null as a null text
};

QVariant NullableText(const QVariant& v) {
  return v.isValid() && !v.isNull() ? QVariant(v.toString()) : QVariant(QMetaType::fromType<QString>());
}

// The stored row of `id`; false when the lookup failed (`error` set), an empty `row` when there is
// no such member.
bool LookUpMember(const QString& id, std::optional<StoredRow>& row, QString* error) {
  row.reset();
  db::Recordset rs;
  if (!rs.Open(gcnDB(),
               QStringLiteral("select ID, UserName, UserAdd, NameKana, MailName, MailAddr, \"Date\", LastIn, "
                              "LastOut from tblData WHERE ID=?"),
               {id})) {
    if (error) *error = rs.LastError();
    return false;
  }
  rs.MoveFirst();
  if (rs.Eof()) return true;
  StoredRow r;
  r.member = ShownFields(rs, QString());
  const QVariant date = rs.Value(6);
  r.nullDate = !date.isValid() || date.isNull();
  r.lastIn = NullableText(rs.Value(7));
  r.lastOut = NullableText(rs.Value(8));
  row = std::move(r);
  return true;
}

// Whether the stored row is still the row as loaded (a Null date was shown as the load's day).
bool StillAsLoaded(const StoredRow& stored, const RosterMember& loaded) {
  RosterMember m = stored.member;
  if (stored.nullDate) m.date = loaded.date;
  return SameFields(m, loaded);
}

// What a save does with one edit.
enum class Step { Write, Done, Skip };

}  // namespace

bool WriteMemberEdits(const std::vector<MemberEdit>& edits, const QString& today, const ClashAnswers& answers,
                      std::vector<RowClash>* clashes, RecordsFailure* failure) {
  auto fail = [failure](int row, const QString& error) {
    if (failure) *failure = {row, error};
    return false;
  };
  const size_t n = edits.size();
  std::vector<std::optional<StoredRow>> before(n), target(n);
  std::vector<Step> steps(n, Step::Write);
  std::vector<std::optional<Clash>> clash(n);
  QString error;
  auto moves = [&edits](size_t k) {  // the edit takes its member's stored row away from its ID
    return edits[k].before && (!edits[k].after || edits[k].after->id != edits[k].before->id);
  };
  auto settle = [&](size_t k, Clash kind) {
    clash[k] = kind;
    const auto answer = answers.constFind(static_cast<int>(k));
    if (answer != answers.cend()) steps[k] = *answer ? Step::Write : Step::Skip;
  };

  // The rows he edited or deleted, as stored now.
  for (size_t k = 0; k < n; ++k) {
    const MemberEdit& e = edits[k];
    if (!e.before) continue;
    if (!LookUpMember(e.before->id, before[k], &error)) return fail(0, error);
    if (!before[k]) {
      if (e.after) settle(k, Clash::DeletedElsewhere);
      else steps[k] = Step::Done;  // deleted here and there
    } else if (!StillAsLoaded(*before[k], *e.before)) {
      if (e.after && !moves(k) && StillAsLoaded(*before[k], *e.after)) steps[k] = Step::Done;
      else settle(k, Clash::ChangedElsewhere);
    }
  }
  // The IDs this save frees: then the ones he added or gave a member, as stored now.
  QSet<QString> freed;
  for (size_t k = 0; k < n; ++k)
    if (moves(k) && before[k] && steps[k] == Step::Write) freed.insert(edits[k].before->id);
  for (size_t k = 0; k < n; ++k) {
    const MemberEdit& e = edits[k];
    if (!e.after || (e.before && !moves(k)) || freed.contains(e.after->id)) continue;
    if (!LookUpMember(e.after->id, target[k], &error)) return fail(0, error);
    if (!target[k] || clash[k]) continue;
    if (!e.before && StillAsLoaded(*target[k], *e.after)) steps[k] = Step::Done;  // added the same there
    else settle(k, Clash::AddedElsewhere);
  }

  std::vector<RowClash> open;
  for (size_t k = 0; k < n; ++k)
    if (clash[k] && !answers.contains(static_cast<int>(k)))
      open.push_back({static_cast<int>(k), *clash[k],
                      (*clash[k] == Clash::AddedElsewhere ? edits[k].after : edits[k].before)->id});
  if (!open.empty()) {
    if (clashes) *clashes = std::move(open);
    return false;
  }

  auto row = [&edits](size_t k) { return edits[k].row >= 0 ? edits[k].row + 1 : 0; };
  // First every member taken away from his ID (deleted, or moved to another ID), so that IDs
  // swapped or passed on are free when the rows go in.
  for (size_t k = 0; k < n; ++k) {
    if (steps[k] != Step::Write || !moves(k) || !before[k]) continue;
    if (!db::Execute(gcnDB(), QStringLiteral("DELETE FROM tblData WHERE ID=?"), {edits[k].before->id}, nullptr, &error))
      return fail(row(k), error);
  }
  for (size_t k = 0; k < n; ++k) {
    const MemberEdit& e = edits[k];
    if (steps[k] != Step::Write || !e.after) continue;
    const RosterMember& m = *e.after;
    const bool stored = moves(k) || !e.before ? target[k].has_value() && !freed.contains(m.id) : before[k].has_value();
    bool ok;
    if (stored) {
      ok = db::Execute(gcnDB(),
                       QStringLiteral("UPDATE tblData SET UserName=?, UserAdd=?, NameKana=?, MailName=?, "
                                      "MailAddr=?, \"Date\"=?, \"Update\"=? WHERE ID=?"),
                       {Bound(m.name), Bound(m.honorific), Bound(m.kana), Bound(m.mailName), Bound(m.mailAddr),
                        Bound(m.date), Bound(today), Bound(m.id)},
                       nullptr, &error);
    } else {
      // A member given another ID keeps the last times stored under the old one.
      const StoredRow* old = moves(k) && before[k] ? &*before[k] : nullptr;
      const QVariant none(QMetaType::fromType<QString>());
      ok = db::Execute(gcnDB(),
                       QStringLiteral("INSERT INTO tblData (ID, UserName, UserAdd, NameKana, MailName, MailAddr, "
                                      "\"Date\", \"Update\", LastIn, LastOut) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                       {Bound(m.id), Bound(m.name), Bound(m.honorific), Bound(m.kana), Bound(m.mailName),
                        Bound(m.mailAddr), Bound(m.date), Bound(today), old ? old->lastIn : none,
                        old ? old->lastOut : none},
                       nullptr, &error);
    }
    if (!ok) return fail(row(k), error);
  }
  return true;
}

bool LoadGreetingRows(std::vector<GreetingRow>& rows, QString* error) {
  rows.clear();
  db::Recordset rs;
  if (!rs.Open(gcnDB(), QStringLiteral("select * from tblMessage ORDER BY InYes"))) {
    if (error) *error = rs.LastError();
    return false;
  }
  if (!rs.Has(QStringLiteral("Message")) || !rs.Has(QStringLiteral("InYes"))) {
    if (error) *error = QStringLiteral("tblMessage lacks Message or InYes");
    return false;
  }
  rows.reserve(static_cast<size_t>(rs.RecordCount()));
  for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext())
    rows.push_back({rs.Text(QStringLiteral("Message")), db::IsTrue(rs.Value(QStringLiteral("InYes")))});
  return true;
}

bool WriteGreetingEdits(const std::vector<GreetingEdit>& edits, const ClashAnswers& answers,
                        std::vector<RowClash>* clashes, RecordsFailure* failure) {
  auto fail = [failure](int row, const QString& error) {
    if (failure) *failure = {row, error};
    return false;
  };
  auto key = [](const GreetingRow& g) { return (g.entry ? QStringLiteral("1") : QStringLiteral("0")) + g.message; };
  std::vector<GreetingRow> storedRows;
  QString error;
  if (!LoadGreetingRows(storedRows, &error)) return fail(0, error);
  QHash<QString, int> stored;  // how often each greeting is stored
  for (const GreetingRow& g : storedRows) ++stored[key(g)];

  // A greeting edited here must still be stored, once for each edit of it; one deleted here may
  // be gone already.
  QHash<QString, int> edited;
  for (const GreetingEdit& e : edits)
    if (e.before && e.after) ++edited[key(*e.before)];
  std::vector<RowClash> open;
  std::vector<bool> write(edits.size(), true);
  for (size_t k = 0; k < edits.size(); ++k) {
    const GreetingEdit& e = edits[k];
    if (!e.before || !e.after || stored.value(key(*e.before)) >= edited.value(key(*e.before))) continue;
    const auto answer = answers.constFind(static_cast<int>(k));
    if (answer == answers.cend()) open.push_back({static_cast<int>(k), Clash::ChangedElsewhere, e.before->message});
    else write[k] = *answer;
  }
  if (!open.empty()) {
    if (clashes) *clashes = std::move(open);
    return false;
  }

  // Copies of one greeting cannot be told apart: the ones taken out go, the others stay.
  QHash<QString, int> out;
  QHash<QString, GreetingRow> greeting;
  for (size_t k = 0; k < edits.size(); ++k)
    if (write[k] && edits[k].before) {
      ++out[key(*edits[k].before)];
      greeting.insert(key(*edits[k].before), *edits[k].before);
    }
  for (auto it = out.cbegin(); it != out.cend(); ++it) {
    const int had = stored.value(it.key());
    if (had == 0) continue;
    const GreetingRow& g = greeting[it.key()];
    if (!db::Execute(gcnDB(),
                     g.entry ? QStringLiteral("DELETE FROM tblMessage WHERE Message=? AND InYes<>0")
                             : QStringLiteral("DELETE FROM tblMessage WHERE Message=? AND (InYes=0 OR InYes IS NULL)"),
                     {Bound(g.message)}, nullptr, &error))
      return fail(0, error);
    for (int copy = it.value(); copy < had; ++copy)
      if (!db::Execute(gcnDB(), QStringLiteral("INSERT INTO tblMessage (Message, InYes) VALUES (?, ?)"),
                       {Bound(g.message), db::Bool(g.entry)}, nullptr, &error))
        return fail(0, error);
  }
  for (size_t k = 0; k < edits.size(); ++k) {
    if (!write[k] || !edits[k].after) continue;
    const GreetingRow& g = *edits[k].after;
    if (!db::Execute(gcnDB(), QStringLiteral("INSERT INTO tblMessage (Message, InYes) VALUES (?, ?)"),
                     {Bound(g.message), db::Bool(g.entry)}, nullptr, &error))
      return fail(edits[k].row + 1, error);
  }
  return true;
}

bool LoadMemberIds(QSet<QString>& ids, QString* error) {
  ids.clear();
  db::Recordset rs;
  if (!rs.Open(gcnDB(), QStringLiteral("SELECT ID FROM tblData"))) {
    if (error) *error = rs.LastError();
    return false;
  }
  ids.reserve(rs.RecordCount());
  for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) ids.insert(FieldText(rs, 0));
  return true;
}

qint64 NextAutomaticId(const QString& yymm) {
  const qint64 base = yymm.toLongLong() * 100000;
  db::Recordset rs;
  if (!rs.Open(gcnDB(), QStringLiteral("SELECT ID FROM tblData WHERE ID LIKE ?"), {yymm + QLatin1Char('%')}))
    return base + 1;
  // Text order would put 26127 above 261200012: the month's IDs are compared as numbers, and only
  // the nine-digit ones (yymm and five digits) belong to its range.
  qint64 highest = base;
  for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) {
    const QString id = FieldText(rs, 0);
    bool ok = false;
    const qint64 n = id.toLongLong(&ok);
    if (ok && id.size() == 9 && n > highest && n <= base + 99999) highest = n;
  }
  return highest + 1;
}

ImportedMemberInserter::ImportedMemberInserter(int batch) : batch_(std::max(batch, 1)) {
  pending_.reserve(static_cast<size_t>(batch_));
}

ImportedMemberInserter::~ImportedMemberInserter() = default;

db::Statement* ImportedMemberInserter::StatementFor(bool mail, int rows, QString* error) {
  for (size_t i = 0; i < shapes_.size(); ++i)
    if (shapes_[i] == std::make_pair(mail, rows)) return statements_[i].get();
  QString sql = mail ? QStringLiteral("INSERT INTO tblData (ID, UserName, UserAdd, NameKana, MailAddr) VALUES ")
                     : QStringLiteral("INSERT INTO tblData (ID, UserName, UserAdd, NameKana) VALUES ");
  const QString row = mail ? QStringLiteral("(?, ?, ?, ?, ?)") : QStringLiteral("(?, ?, ?, ?)");
  for (int r = 0; r < rows; ++r) sql += (r ? QStringLiteral(", ") : QString()) + row;
  statements_.push_back(std::make_unique<db::Statement>());
  shapes_.emplace_back(mail, rows);
  if (!statements_.back()->Prepare(gcnDB(), sql, error)) {
    statements_.pop_back();
    shapes_.pop_back();
    return nullptr;
  }
  return statements_.back().get();
}

bool ImportedMemberInserter::Insert(const ImportedMember& m, QString* error) {
  // A member of the other column set ends the batch before it.
  if (!pending_.empty() && pending_.front().mailAddr.isNull() != m.mailAddr.isNull() && !Flush(error))
    return false;
  pending_.push_back(m);
  return static_cast<int>(pending_.size()) < batch_ || Flush(error);
}

bool ImportedMemberInserter::Flush(QString* error) {
  if (pending_.empty()) return true;
  const bool mail = !pending_.front().mailAddr.isNull();
  QVariantList values;
  values.reserve(static_cast<qsizetype>(pending_.size()) * 5);
  for (const ImportedMember& m : pending_) {
    values << Bound(m.id) << Bound(m.name) << Bound(m.honorific) << Bound(m.kana);
    if (mail) values << m.mailAddr;
  }
  db::Statement* insert = StatementFor(mail, static_cast<int>(pending_.size()), error);
  pending_.clear();
  return insert && insert->Execute(values, error);
}

bool InsertImportedMembers(const std::vector<ImportedMember>& members, RecordsFailure* failure) {
  ImportedMemberInserter inserter;
  for (size_t i = 0; i < members.size(); ++i) {
    QString error;
    if (!inserter.Insert(members[i], &error)) {
      if (failure) *failure = {static_cast<int>(i) + 1, error};
      return false;
    }
  }
  return true;
}
