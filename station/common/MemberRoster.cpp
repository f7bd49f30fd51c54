/*
 * Keeps the member roster as UTF-8 rows packed into large shared blocks, each row's fields joined
 * by one separator byte, and unpacks a row or a single field only when asked. Replaced and removed
 * rows only count as waste until compaction copies the live rows into fresh blocks. The shared
 * MemberRoster wraps one PackedMembers, emits Changed after each edit along with a more specific
 * signal, and gives each loaded row an origin number. Before the first change to such a row it
 * keeps a copy of that row, so Edits can compare the roster against the last load or save.
 */
#include "common/MemberRoster.h"

#include <algorithm>
#include <cstring>

#include <QSet>

namespace {

constexpr quint32 kBlock = 1u << 20;  // bytes of a shared block; a longer row gets a block of its own
// 0xFF never occurs in UTF-8, so a field's own bytes can never be mistaken for the separator.
constexpr char kBetween = '\xFF';

// One switch serves both the const and the non-const FieldOf; any field number past MailAddr maps
// to date.
template <typename Member>
auto& AnyFieldOf(Member& m, PackedMembers::Field field) {
  switch (field) {
    case PackedMembers::Id: return m.id;
    case PackedMembers::Name: return m.name;
    case PackedMembers::Honorific: return m.honorific;
    case PackedMembers::Kana: return m.kana;
    case PackedMembers::MailName: return m.mailName;
    case PackedMembers::MailAddr: return m.mailAddr;
    default: return m.date;
  }
}

}  // namespace

QString& FieldOf(RosterMember& member, PackedMembers::Field field) { return AnyFieldOf(member, field); }

// The ticked flag is left out, so ticking a row alone never makes it an edit.
bool SameFields(const RosterMember& a, const RosterMember& b) {
  for (int f = 0; f < PackedMembers::kFields; ++f)
    if (FieldOf(a, PackedMembers::Field(f)) != FieldOf(b, PackedMembers::Field(f))) return false;
  return true;
}
const QString& FieldOf(const RosterMember& member, PackedMembers::Field field) { return AnyFieldOf(member, field); }

// ---- packed rows -----------------------------------------------------------------------------

void PackedMembers::Put(Row& row, const char* bytes, quint32 size) {
  if (size > room_) {
    const quint32 blockSize = std::max(kBlock, size);
    blocks_.emplace_back(new char[blockSize]);
    room_ = lastSize_ = blockSize;
  }
  row.block = static_cast<quint32>(blocks_.size() - 1);
  row.offset = lastSize_ - room_;
  row.size = size;
  std::memcpy(blocks_.back().get() + row.offset, bytes, size);
  room_ -= size;
  live_ += size;
}

PackedMembers::Row PackedMembers::Store(const RosterMember& member) {
  QByteArray bytes;
  for (int f = 0; f < kFields; ++f) {
    if (f) bytes += kBetween;
    bytes += FieldOf(member, Field(f)).toUtf8();
  }
  Row row;
  row.ticked = member.ticked;
  Put(row, bytes.constData(), static_cast<quint32>(bytes.size()));
  return row;
}

// Only the counters change; the bytes stay in their block until compaction.
void PackedMembers::Forget(const Row& row) {
  live_ -= row.size;
  waste_ += row.size;
}

void PackedMembers::CompactIfWasteful() {
  // Compacts only when at least 8 blocks' worth is wasted and the waste is no less than the live
  // bytes. With 9 MiB wasted and 5 MiB live it compacts; with 20 MiB live it does not. The old
  // blocks are freed when `old` goes out of scope.
  if (waste_ < 8 * size_t(kBlock) || waste_ < live_) return;
  std::vector<std::unique_ptr<char[]>> old;
  old.swap(blocks_);
  room_ = lastSize_ = 0;
  live_ = waste_ = 0;
  for (Row& row : rows_) Put(row, old[row.block].get() + row.offset, row.size);
}

// A row with fewer separators than fields leaves the remaining fields empty.
RosterMember PackedMembers::At(int row) const {
  RosterMember m;
  const Row& r = rows_.at(static_cast<size_t>(row));
  const char* p = Bytes(r);
  const char* const end = p + r.size;
  for (int f = 0; f < kFields; ++f) {
    const char* stop = static_cast<const char*>(std::memchr(p, kBetween, static_cast<size_t>(end - p)));
    if (!stop) stop = end;
    FieldOf(m, Field(f)) = QString::fromUtf8(p, stop - p);
    p = stop == end ? end : stop + 1;
  }
  m.ticked = r.ticked;
  return m;
}

// Skips `field` separators and reads up to the next one, without unpacking the other fields.
QString PackedMembers::Text(int row, Field field) const {
  const Row& r = rows_.at(static_cast<size_t>(row));
  const char* p = Bytes(r);
  const char* const end = p + r.size;
  for (int f = 0; f < field && p < end; ++f) {
    const char* stop = static_cast<const char*>(std::memchr(p, kBetween, static_cast<size_t>(end - p)));
    p = stop ? stop + 1 : end;
  }
  const char* stop = static_cast<const char*>(std::memchr(p, kBetween, static_cast<size_t>(end - p)));
  return QString::fromUtf8(p, (stop ? stop : end) - p);
}

void PackedMembers::Insert(int row, const RosterMember& member) {
  const Row r = Store(member);
  rows_.insert(rows_.begin() + row, r);
}

void PackedMembers::Replace(int row, const RosterMember& member) {
  Row& r = rows_[static_cast<size_t>(row)];
  // The origin survives the new packing, so the row is still matched against its loaded original.
  const quint32 origin = r.origin;
  Forget(r);
  r = Store(member);
  r.origin = origin;
  CompactIfWasteful();
}

void PackedMembers::Remove(int first, int count) {
  for (int i = first; i < first + count; ++i) Forget(rows_[static_cast<size_t>(i)]);
  rows_.erase(rows_.begin() + first, rows_.begin() + first + count);
  CompactIfWasteful();
}

void PackedMembers::Clear() {
  rows_ = {};
  blocks_.clear();
  blocks_.shrink_to_fit();
  room_ = lastSize_ = 0;
  live_ = waste_ = 0;
}

// ---- the roster ------------------------------------------------------------------------------

MemberRoster& MemberRoster::Shared() {
  static MemberRoster roster;
  return roster;
}

// The new rows are packed aside first and only then replace the current ones.
void MemberRoster::Reset(std::vector<RosterMember> members) {
  PackedMembers packed;
  packed.Reserve(static_cast<int>(members.size()));
  for (const RosterMember& m : members) packed.Append(m);
  Reset(std::move(packed));
}

void MemberRoster::Reset(PackedMembers members) {
  members_ = std::move(members);
  CountRowsAsLoaded();
  loaded_ = true;
  emit Reloaded();
  emit Changed();
}

void MemberRoster::Clear() {
  members_.Clear();
  originals_.clear();
  loaded_ = false;
  emit Reloaded();
  emit Changed();
}

void MemberRoster::Insert(int row, RosterMember member) {
  // An out-of-range row is clamped, so the member is put first or last; inserted rows keep no
  // original.
  row = std::clamp(row, 0, Count());
  members_.Insert(row, member);
  emit Inserted(row, 1);
  emit Changed();
}

void MemberRoster::Remove(int first, int count) {
  // A count that runs past the end is cut to the rows that exist. Originals are kept before the
  // rows go, so Edits reports them as deleted.
  if (first < 0 || count <= 0 || first >= Count()) return;
  const int last = std::min(Count(), first + count);
  for (int row = first; row < last; ++row) KeepOriginal(row);
  members_.Remove(first, last - first);
  emit Removed(first, last - first);
  emit Changed();
}

void MemberRoster::Replace(int row, RosterMember member) {
  if (row < 0 || row >= Count()) return;
  KeepOriginal(row);
  members_.Replace(row, member);
  emit RowChanged(row);
  emit Changed();
}

void MemberRoster::SetTicked(int row, bool ticked) {
  // Nothing is emitted when the flag is already as asked.
  if (row < 0 || row >= Count() || members_.Ticked(row) == ticked) return;
  members_.SetTicked(row, ticked);
  emit RowChanged(row);
  emit Changed();
}

std::vector<RosterMember> MemberRoster::Members() const {
  std::vector<RosterMember> members;
  members.reserve(static_cast<size_t>(Count()));
  for (int i = 0; i < Count(); ++i) members.push_back(At(i));
  return members;
}

// The current rows become the baseline: the kept originals are dropped, and each row's position
// becomes its origin.
void MemberRoster::CountRowsAsLoaded() {
  originals_.clear();
  for (int row = 0; row < Count(); ++row) members_.SetOrigin(row, static_cast<quint32>(row));
}

void MemberRoster::KeepOriginal(int row) {
  const quint32 origin = members_.Origin(row);
  // Only the first copy is kept, so later replacements are still compared with the loaded state.
  if (origin != PackedMembers::kNew && !originals_.contains(origin)) originals_.insert(origin, members_.At(row));
}

// Lists new rows first, in row order, then changed rows in row order among them. It ends with
// originals whose row is gone, sorted by ID and with row -1. A touched row whose fields match its
// original again gives no edit.
std::vector<MemberEdit> MemberRoster::Edits() const {
  std::vector<MemberEdit> edits;
  QSet<quint32> present;
  for (int row = 0; row < Count(); ++row) {
    const quint32 origin = members_.Origin(row);
    if (origin == PackedMembers::kNew) {
      edits.push_back({std::nullopt, At(row), row});
      continue;
    }
    const auto original = originals_.constFind(origin);
    if (original == originals_.cend()) continue;  // never touched
    present.insert(origin);
    RosterMember now = At(row);
    if (!SameFields(*original, now)) edits.push_back({*original, std::move(now), row});
  }
  std::vector<const RosterMember*> deleted;
  for (auto it = originals_.cbegin(); it != originals_.cend(); ++it)
    if (!present.contains(it.key())) deleted.push_back(&it.value());
  std::sort(deleted.begin(), deleted.end(), [](const RosterMember* a, const RosterMember* b) { return a->id < b->id; });
  for (const RosterMember* m : deleted) edits.push_back({*m, std::nullopt, -1});
  return edits;
}

void MemberRoster::MarkSaved() { CountRowsAsLoaded(); }

QStringList MemberRoster::TickedIds() const {
  QStringList ids;
  for (int i = 0; i < Count(); ++i)
    if (members_.Ticked(i)) ids << members_.Text(i, PackedMembers::Id);
  return ids;
}

std::vector<int> MemberRoster::TickedRows() const {
  std::vector<int> rows;
  for (int i = 0; i < Count(); ++i)
    if (members_.Ticked(i)) rows.push_back(i);
  return rows;
}
