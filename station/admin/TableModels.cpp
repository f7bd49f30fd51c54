/*
 * Table models for the member grid and the greeting grid, and a delegate that draws a push button
 * or a check box in a cell. Both models report one row more than they hold: a trailing empty row.
 * The member model keeps no rows of its own; each edit copies a member from the roster, changes it
 * and hands it back, and the roster's signals drive the model's change notifications. The greeting
 * model keeps its rows beside a snapshot taken at load or save, with each row's index in that
 * snapshot, from which Edits derives what was added, changed and removed.
 */
#include "admin/TableModels.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

namespace {

// Fails the build unless the date column lies as far from the ID column as the Date field does
// from the first field, since text columns map onto fields by that offset.
static_assert(MemberTableModel::ColDate - MemberTableModel::ColId == PackedMembers::Date);

constexpr Qt::Alignment kCellAlignment = Qt::AlignLeft | Qt::AlignVCenter;

// A pointer into `m` itself, so writing through it changes the copy the caller then hands to
// Replace; null for any column outside ColId..ColDate.
QString* MemberField(RosterMember& m, int col) {
  if (col < MemberTableModel::ColId || col > MemberTableModel::ColDate) return nullptr;
  return &FieldOf(m, static_cast<PackedMembers::Field>(col - MemberTableModel::ColId));
}

}  // namespace

// ---- members ---------------------------------------------------------------------------------

MemberTableModel::MemberTableModel(MemberRoster& roster, QObject* parent)
    : EditableTable(parent), roster_(roster) {
  // The roster has changed when it tells: the rows are announced to the views afterwards.
  connect(&roster_, &MemberRoster::Reloaded, this, [this] {
    beginResetModel();
    endResetModel();
  });
  connect(&roster_, &MemberRoster::Inserted, this, [this](int row, int count) {
    // Inserted(5, 2) announces rows 5 and 6.
    beginInsertRows({}, row, row + count - 1);
    endInsertRows();
  });
  connect(&roster_, &MemberRoster::Removed, this, [this](int first, int count) {
    beginRemoveRows({}, first, first + count - 1);
    endRemoveRows();
  });
  // A changed member repaints every column of its row, the tick and the send button included.
  connect(&roster_, &MemberRoster::RowChanged, this,
          [this](int row) { emit dataChanged(index(row, 0), index(row, kColumns - 1)); });
}

// Empty for the trailing row (row equal to Count) and for columns without a field.
QString MemberTableModel::Text(int row, int col) const {
  if (row < 0 || row >= roster_.Count() || col < ColId || col > ColDate) return QString();
  // The grid's text columns are the roster's fields in the same order.
  return roster_.Text(row, static_cast<PackedMembers::Field>(col - ColId));
}

// Edits a copy and hands it back whole; a column without a field or an unchanged text leaves the
// roster untouched.
void MemberTableModel::SetText(int row, int col, const QString& text) {
  if (row < 0 || row >= roster_.Count()) return;
  RosterMember m = roster_.At(row);
  QString* field = MemberField(m, col);
  if (!field || *field == text) return;
  *field = text;
  roster_.Replace(row, std::move(m));
}

// The member goes in at index Count, where the trailing empty row stands; the model announces
// nothing here, so views hear of the row only if the roster tells through Inserted.
void MemberTableModel::AppendRow() { roster_.Insert(roster_.Count(), RosterMember{}); }

void MemberTableModel::RemoveRows(int first, int last) {
  last = std::min(last, roster_.Count() - 1);
  if (first < 0 || last < first) return;
  roster_.Remove(first, last - first + 1);
}

// Columns are cut to the text columns, so ticks are never cleared; each row is written back once,
// and only when one of its fields was not already empty.
void MemberTableModel::ClearRange(int top, int left, int bottom, int right) {
  bottom = std::min(bottom, roster_.Count() - 1);
  for (int row = std::max(top, 0); row <= bottom; ++row) {
    RosterMember m = roster_.At(row);
    bool changed = false;
    for (int col = std::max(left, 0); col <= std::min(right, int(ColDate)); ++col) {
      QString* field = MemberField(m, col);
      if (field && !field->isEmpty()) {
        field->clear();
        changed = true;
      }
    }
    if (changed) roster_.Replace(row, std::move(m));
  }
}

// One row more than the roster holds: the trailing empty row.
int MemberTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : roster_.Count() + 1;
}

int MemberTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant MemberTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const int row = index.row();
  const bool member = row < roster_.Count();
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      // The send caption is given only to members; the delegate draws no button for an empty
      // caption, so the trailing row has none.
      if (index.column() == ColSend) return member ? QStringLiteral("送信") : QVariant();
      return Text(row, index.column());
    case Qt::CheckStateRole:
      // Only members have a tick; the invalid value on the trailing row makes the delegate draw no
      // box.
      if (index.column() == ColPick && member) return roster_.Ticked(row) ? Qt::Checked : Qt::Unchecked;
      return {};
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(kCellAlignment);
    default:
      return {};
  }
}

// The trailing row takes nothing. Any EditRole write on a member reports success, with SetText
// ignoring columns that have no field.
bool MemberTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.row() >= roster_.Count()) return false;
  if (role == Qt::CheckStateRole && index.column() == ColPick) {
    roster_.SetTicked(index.row(), value.value<Qt::CheckState>() == Qt::Checked);
    return true;
  }
  if (role == Qt::EditRole) {
    SetText(index.row(), index.column(), value.toString());
    return true;
  }
  return false;
}

QVariant MemberTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return QString();
  // One caption per column, in the columns' order.
  static const char16_t* const headers[kColumns] = {u"ID", u"利用者名", u"敬称", u"かな", u"メール送信者名",
                                                    u"メールアドレス", u"登録日", u"送信", u"選択"};
  return section >= 0 && section < kColumns ? QString::fromUtf16(headers[section]) : QVariant();
}

Qt::ItemFlags MemberTableModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // Only members' pick cells can be ticked.
  if (index.column() == ColPick && index.row() < roster_.Count()) f |= Qt::ItemIsUserCheckable;
  return f;
}

// ---- messages --------------------------------------------------------------------------------

MessageTableModel::MessageTableModel(QObject* parent) : EditableTable(parent) {}

// The new rows become the saved state too, so Edits is empty right after; the trailing row loses
// its tick.
void MessageTableModel::Reset(std::vector<GreetingRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  CountRowsAsLoaded();
  lastEntry_ = false;
  loaded_ = true;
  endResetModel();
}

void MessageTableModel::Clear() {
  beginResetModel();
  rows_.clear();
  CountRowsAsLoaded();
  lastEntry_ = false;
  // Unlike Reset with an empty list, this leaves loaded_ false.
  loaded_ = false;
  endResetModel();
}

// Copies the rows as the baseline and gives each row its own index as origin: three rows get
// origins 0, 1 and 2; a row added later gets -1.
void MessageTableModel::CountRowsAsLoaded() {
  loadedRows_ = rows_;
  origins_.resize(rows_.size());
  for (size_t i = 0; i < origins_.size(); ++i) origins_[i] = static_cast<int>(i);
}

// Added and changed rows come in row order, then removed ones in load order. Loaded A, B, C, then
// B removed, C changed to C2 and D added: origins are 0, 2, -1, giving {C, C2, 1}, {none, D, 2}
// and {B, none, -1}; A, unchanged, gives nothing.
std::vector<GreetingEdit> MessageTableModel::Edits() const {
  std::vector<GreetingEdit> edits;
  std::vector<bool> present(loadedRows_.size(), false);
  for (size_t i = 0; i < rows_.size(); ++i) {
    const int origin = origins_[i];
    if (origin < 0) {
      edits.push_back({std::nullopt, rows_[i], static_cast<int>(i)});
      continue;
    }
    present[static_cast<size_t>(origin)] = true;
    const GreetingRow& was = loadedRows_[static_cast<size_t>(origin)];
    if (!(was == rows_[i])) edits.push_back({was, rows_[i], static_cast<int>(i)});
  }
  for (size_t origin = 0; origin < present.size(); ++origin)
    if (!present[origin]) edits.push_back({loadedRows_[origin], std::nullopt, -1});
  return edits;
}

// The rows as they are now become the baseline, so rows added since then get their own index as
// origin and Edits starts empty.
void MessageTableModel::MarkSaved() { CountRowsAsLoaded(); }

// The trailing row's tick lives in lastEntry_ until that row becomes a greeting.
bool MessageTableModel::Entry(int row) const {
  if (row >= 0 && row < DataRows()) return rows_[static_cast<size_t>(row)].entry;
  return row == DataRows() && lastEntry_;
}

// A row past the trailing row changes nothing and sends no signal.
void MessageTableModel::SetEntry(int row, bool entry) {
  if (row >= 0 && row < DataRows()) rows_[static_cast<size_t>(row)].entry = entry;
  else if (row == DataRows()) lastEntry_ = entry;
  else return;
  emit dataChanged(index(row, ColEntry), index(row, ColEntry));
}

QString MessageTableModel::Text(int row, int col) const {
  if (col != ColMessage || row < 0 || row >= DataRows()) return QString();
  return rows_[static_cast<size_t>(row)].message;
}

void MessageTableModel::SetText(int row, int col, const QString& text) {
  if (col != ColMessage || row < 0 || row >= DataRows()) return;
  rows_[static_cast<size_t>(row)].message = text;
  emit dataChanged(index(row, ColMessage), index(row, ColMessage));
}

void MessageTableModel::AppendRow() {
  // The empty row becomes a greeting with the tick it had; the new empty row has none.
  const int row = DataRows() + 1;
  // With two greetings and the empty row at 2, row 3 is announced as inserted, row 2 becomes a
  // greeting, and rows 2 and 3 are repainted.
  beginInsertRows({}, row, row);
  rows_.push_back({QString(), lastEntry_});
  // -1 marks the row as added, so Edits reports it with no former value.
  origins_.push_back(-1);
  lastEntry_ = false;
  endInsertRows();
  emit dataChanged(index(row - 1, 0), index(row, kColumns - 1));
}

// The trailing row is cut off the selection; origins are erased with their rows, so loaded rows
// that go appear in Edits as removed.
void MessageTableModel::RemoveRows(int first, int last) {
  last = std::min(last, DataRows() - 1);
  if (first < 0 || last < first) return;
  beginRemoveRows({}, first, last);
  rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
  origins_.erase(origins_.begin() + first, origins_.begin() + last + 1);
  endRemoveRows();
}

void MessageTableModel::ClearRange(int top, int left, int bottom, int right) {
  // Unlike in the member table, the trailing row is included: SetText ignores it, but its tick is
  // cleared.
  bottom = std::min(bottom, DataRows());
  for (int row = std::max(top, 0); row <= bottom; ++row) {
    if (left <= ColMessage && right >= ColMessage) SetText(row, ColMessage, QString());
    if (left <= ColEntry && right >= ColEntry) SetEntry(row, false);
  }
}

int MessageTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : DataRows() + 1; }

int MessageTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant MessageTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      return Text(index.row(), index.column());
    case Qt::CheckStateRole:
      if (index.column() == ColEntry) return Entry(index.row()) ? Qt::Checked : Qt::Unchecked;
      return {};
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(kCellAlignment);
    default:
      return {};
  }
}

// The trailing row takes a tick but no text.
bool MessageTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid()) return false;
  if (role == Qt::CheckStateRole && index.column() == ColEntry) {
    SetEntry(index.row(), value.value<Qt::CheckState>() == Qt::Checked);
    return true;
  }
  if (role == Qt::EditRole && index.column() == ColMessage && index.row() < DataRows()) {
    SetText(index.row(), ColMessage, value.toString());
    return true;
  }
  return false;
}

QVariant MessageTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return QString();
  if (section == ColMessage) return QStringLiteral("出力メッセージ");
  if (section == ColEntry) return QStringLiteral("来場時");
  return {};
}

Qt::ItemFlags MessageTableModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // Every row's tick can change, the trailing row's included.
  if (index.column() == ColEntry) f |= Qt::ItemIsUserCheckable;
  return f;
}

// ---- per-row controls ------------------------------------------------------------------------

RowControlDelegate::RowControlDelegate(Kind kind, QObject* parent) : QStyledItemDelegate(parent), kind_(kind) {}

// A check box is centred at the style's indicator size: a 100x20 cell at the origin with a 13x13
// indicator has its centre at (49, 9), giving a box at (43, 3). A button fills the cell less 3
// pixels on each side and 1 at the top and bottom.
QRect RowControlDelegate::ControlRect(const QStyleOptionViewItem& option) const {
  const QRect cell = option.rect;
  if (kind_ == Kind::Check) {
    const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    const int w = style->pixelMetric(QStyle::PM_IndicatorWidth, &option, option.widget);
    const int h = style->pixelMetric(QStyle::PM_IndicatorHeight, &option, option.widget);
    return QRect(cell.center().x() - w / 2, cell.center().y() - h / 2, w, h);
  }
  return cell.adjusted(3, 1, -3, -1);
}

void RowControlDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem cell = option;
  initStyleOption(&cell, index);
  const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
  // The cell's background and selection, without its text or check mark.
  cell.text.clear();
  cell.features &= ~QStyleOptionViewItem::HasCheckIndicator;
  style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, option.widget);
  if (kind_ == Kind::Button) {
    const QString caption = index.data(Qt::DisplayRole).toString();
    if (caption.isEmpty()) return;
    QStyleOptionButton button;
    button.rect = ControlRect(option);
    button.text = caption;
    button.state = QStyle::State_Enabled | QStyle::State_Raised;
    // The cell pressed in editorEvent is drawn pushed in until the release.
    if (pressed_ == index) button.state |= QStyle::State_Sunken;
    button.fontMetrics = option.fontMetrics;
    style->drawControl(QStyle::CE_PushButton, &button, painter, option.widget);
  } else {
    const QVariant state = index.data(Qt::CheckStateRole);
    // A cell without a check state draws no box.
    if (!state.isValid()) return;
    QStyleOptionButton box;
    box.rect = ControlRect(option);
    box.state = QStyle::State_Enabled |
                (state.value<Qt::CheckState>() == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, option.widget);
  }
}

// Only left-button presses, releases and double-clicks are looked at; whatever returns true is
// handled here and not passed on to the view.
bool RowControlDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) {
  if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease &&
      event->type() != QEvent::MouseButtonDblClick)
    return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  if (mouse->button() != Qt::LeftButton) return false;
  const bool hit = ControlRect(option).contains(mouse->position().toPoint());
  if (kind_ == Kind::Button) {
    if (index.data(Qt::DisplayRole).toString().isEmpty()) return false;
    // A press inside the button remembers the cell. The release ends the press wherever it falls,
    // and Clicked is emitted only when the release lands inside the same cell's button.
    if (event->type() == QEvent::MouseButtonPress && hit) {
      pressed_ = index;
      return true;
    }
    if (event->type() == QEvent::MouseButtonRelease && pressed_.isValid()) {
      const bool same = pressed_ == index && hit;
      pressed_ = QModelIndex();
      if (same) emit Clicked(index.row());
      return true;
    }
    return hit;  // a double-click on the button is no edit
  }
  // A check box flips on the release alone; a press or double-click inside it is consumed so that
  // the view does not act on it as well.
  if (!index.data(Qt::CheckStateRole).isValid() || !hit) return false;
  if (event->type() == QEvent::MouseButtonRelease) {
    const bool on = index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
    model->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
  }
  return true;
}
