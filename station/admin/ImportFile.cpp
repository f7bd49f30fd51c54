#include "admin/ImportFile.h"

#include <QStringDecoder>

#include "codepage/codepage.h"

namespace {

constexpr qint64 kBlock = 1 << 20;

bool AllAscii(const QByteArray& bytes) {
  for (const char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

bool ImportFileReader::Open(const QString& path) {
  file_.close();
  file_.setFileName(path);
  digest_.reset();
  if (!file_.open(QIODevice::ReadOnly)) return false;
  utf8_ = false;
  if (file_.peek(3) == "\xEF\xBB\xBF") {
    utf8_ = true;
    digest_.addData(QByteArrayView("\xEF\xBB\xBF", 3));
    return file_.seek(3);
  }
  // Valid UTF-8 is read as UTF-8: Japanese text in UTF-8 often decodes as CP932 too (as other
  // characters), while CP932 text with two-byte characters is almost never valid UTF-8. A file
  // of one-byte characters alone reads the same either way. The file is judged in pieces cut
  // after a line feed, which is never part of a multibyte character in either encoding.
  bool valid = true;
  QByteArray pending;
  auto validUtf8 = [](const QByteArray& bytes) {
    if (AllAscii(bytes)) return true;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    (void)QString(utf8.decode(bytes));
    return !utf8.hasError();
  };
  while (valid && !file_.atEnd()) {
    const QByteArray block = file_.read(kBlock);
    if (block.isEmpty()) break;
    pending += block;
    const qsizetype cut = pending.lastIndexOf('\n') + 1;
    if (cut == 0) continue;
    valid = validUtf8(pending.left(cut));
    pending.remove(0, cut);
  }
  utf8_ = valid && validUtf8(pending);
  return file_.seek(0);
}

bool ImportFileReader::OpenAs(const QString& path, bool utf8) {
  file_.close();
  file_.setFileName(path);
  digest_.reset();
  utf8_ = utf8;
  return file_.open(QIODevice::ReadOnly);
}

QByteArray ImportFileReader::DigestOf(const QString& path) {
  QFile file(path);
  QCryptographicHash digest(QCryptographicHash::Sha256);
  if (!file.open(QIODevice::ReadOnly) || !digest.addData(&file)) return QByteArray();
  return digest.result();
}

QString ImportFileReader::Decode(QByteArray bytes) const {
  if (bytes.endsWith('\n')) bytes.chop(1);
  if (bytes.endsWith('\r')) bytes.chop(1);
  return utf8_ ? QString::fromUtf8(bytes) : cp::FromAnsi(bytes);
}

bool ImportFileReader::Next(QString& line, qint64* offset) {
  if (!file_.isOpen() || file_.atEnd()) return false;
  if (offset) *offset = file_.pos();
  const QByteArray bytes = file_.readLine();
  if (bytes.isEmpty()) return false;
  digest_.addData(bytes);
  line = Decode(bytes);
  return true;
}

bool ImportFileReader::LineAt(qint64 offset, QString& line) {
  return file_.isOpen() && file_.seek(offset) && Next(line);
}

QStringList SplitImportLine(const QString& line, bool csv, QString* refused) {
  if (!csv) {
    QString text = line;
    text.remove(QLatin1Char('"'));
    return text.split(QLatin1Char('\t'));
  }
  if (!line.contains(QLatin1Char('"'))) return line.split(QLatin1Char(','));
  QStringList fields;
  QString field;
  const qsizetype n = line.size();
  qsizetype i = 0;
  auto plain = [&] {
    // Up to the next comma, quotes removed.
    while (i < n && line[i] != QLatin1Char(',')) {
      if (line[i] != QLatin1Char('"')) field += line[i];
      ++i;
    }
  };
  for (;;) {
    if (i < n && line[i] == QLatin1Char('"')) {
      ++i;
      bool closed = false;
      while (i < n) {
        if (line[i] == QLatin1Char('"')) {
          if (i + 1 < n && line[i + 1] == QLatin1Char('"')) {
            field += QLatin1Char('"');
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        field += line[i++];
      }
      if (!closed) {
        if (refused) *refused = QStringLiteral("引用符が閉じていません");
        return {};
      }
    }
    // What follows a closing quote belongs to the field too, without quotes.
    plain();
    fields << field;
    field.clear();
    if (i >= n) break;
    ++i;  // the comma
  }
  return fields;
}
