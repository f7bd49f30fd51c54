/*
 * Turns the TAB-separated argument texts of the mail functions into checked parts, and builds the
 * pieces of one mail from them. ParseServer, ParseRecipients and ParseSender reject anything that
 * could not reach the server as it stands; error texts that quote input pass it through OneLine
 * first. ChooseCharset runs every text through ToIso2022Jp, the one converter here. The charset it
 * picks then drives EncodedWords for Subject and From, and MakeBody for the body. The header
 * builders return one logical line each, with folds as CR LF plus a blank; the caller adds the
 * final CR LF.
 */
#include "message.h"

#include <iconv.h>

#include <QDateTime>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>

#include "curl_call.h"

namespace mail {
namespace {

// Only 0x20 to 0x7E pass, so a TAB or any non-ASCII character sends a header value out as encoded
// words.
bool IsPrintableAscii(const QString& text) {
  for (const QChar c : text)
    if (c.unicode() < 0x20 || c.unicode() > 0x7E) return false;
  return true;
}

// The text split into whole characters (a surrogate pair stays together).
QStringList Characters(const QString& text) {
  QStringList out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    // A high surrogate at the very end, or a lone low surrogate, is taken as a character of its
    // own.
    const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    out.append(text.mid(i, n));
    // Skips the low surrogate already taken: for "a😀", i=0 gives "a", i=1 gives the pair, then i
    // becomes 3 and the loop ends.
    i += n - 1;
  }
  return out;
}

// For ISO-2022-JP, a text the converter refuses gives the empty array, because ToIso2022Jp clears
// its output first and fills it only on success.
QByteArray RawBytes(const QString& text, Charset charset) {
  if (charset == Charset::Utf8) return text.toUtf8();
  QByteArray out;
  ToIso2022Jp(text, &out);
  return out;
}

// Padded Base64 length: every started group of 3 bytes takes 4 characters, so 7 bytes give (9/3)*4
// = 12.
qsizetype Base64Length(qsizetype raw) { return (raw + 2) / 3 * 4; }

}  // namespace

bool ParseServer(const QString& text, int defaultPort, Server* out, QString* error) {
  const QStringList parts = text.split(QLatin1Char('\t'));
  // Pieces after the second are ignored; UrlHost writes the host into out->host itself.
  if (!curlcall::UrlHost(parts.at(0), &out->host)) {
    *error = QStringLiteral("invalid server host \"%1\"").arg(OneLine(parts.at(0)));
    return false;
  }
  out->port = defaultPort;
  const QString portText = parts.value(1).trimmed();
  if (!portText.isEmpty()) {
    bool ok = false;
    out->port = portText.toInt(&ok);
    // A port that does not parse becomes 0 so that the range check below rejects it: "mail\tabc"
    // fails on "abc", and "mail\t70000" fails on the range.
    if (!ok) out->port = 0;
  }
  // The default port is checked too, so a default outside 1..65535 fails with an empty port text.
  if (out->port < 1 || out->port > 65535) {
    *error = QStringLiteral("invalid server port \"%1\"").arg(OneLine(portText));
    return false;
  }
  return true;
}

bool IsPlainAddress(const QByteArray& address) {
  const qsizetype at = address.indexOf('@');
  // "a@b" passes, while "@b", "a@" and "a@b@c" fail.
  if (at <= 0 || at == address.size() - 1 || address.indexOf('@', at + 1) >= 0) return false;
  for (const char c : address) {
    const auto u = static_cast<unsigned char>(c);
    // Control bytes, the space, DEL and every UTF-8 byte at 0x80 or above are refused, together
    // with the brackets and separators, so an address can never hold a line break or a '>'.
    if (u <= 0x20 || u >= 0x7F || QByteArrayView("<>()[],;:\\\"").contains(c)) return false;
  }
  return true;
}

bool SenderCarriesUser(const QString& user) {
  return !user.contains(QLatin1Char('\t')) && !user.contains(QLatin1Char(':'));
}

bool SenderCarriesPassword(const QString& password) { return !password.contains(QLatin1Char('\t')); }

bool ParseRecipients(const QString& text, QList<QByteArray>* out, QString* error) {
  // The list is cleared first, so after a failure it holds the addresses accepted before the bad
  // one.
  out->clear();
  for (const QString& piece : text.split(QLatin1Char('\t'))) {
    const QString address = piece.trimmed();
    if (address.isEmpty()) continue;
    // The check runs on the UTF-8 bytes, so any non-ASCII address fails.
    const QByteArray bytes = address.toUtf8();
    if (!IsPlainAddress(bytes)) {
      *error = QStringLiteral("invalid recipient address \"%1\"").arg(OneLine(address));
      return false;
    }
    out->append(bytes);
  }
  // A text made only of TABs and blanks ends here.
  if (out->isEmpty()) {
    *error = QStringLiteral("no recipient");
    return false;
  }
  return true;
}

bool ParseSender(const QString& text, Sender* out, QString* error) {
  const QStringList parts = text.split(QLatin1Char('\t'));
  const QString& first = parts.at(0);
  const qsizetype lt = first.indexOf(QLatin1Char('<'));
  QString address;
  if (lt < 0) {
    // Without '<' the whole first piece is the address, and out->name is left as the caller had
    // it.
    address = first.trimmed();
  } else {
    // Only blanks may follow the '>': "Ann <a@b> x" is malformed, while "Ann <a@b>" gives the name
    // "Ann" and the address "a@b".
    const qsizetype gt = first.indexOf(QLatin1Char('>'), lt);
    if (gt < 0 || !first.mid(gt + 1).trimmed().isEmpty()) {
      *error = QStringLiteral("malformed sender \"%1\"").arg(OneLine(first));
      return false;
    }
    out->name = first.left(lt).trimmed();
    address = first.mid(lt + 1, gt - lt - 1).trimmed();
  }
  out->address = address.toUtf8();
  if (!IsPlainAddress(out->address)) {
    *error = QStringLiteral("invalid sender address \"%1\"").arg(OneLine(address));
    return false;
  }
  // The account and the method are never quoted: a TAB inside the user or the password would put
  // a piece of the credentials there.
  if (parts.size() > 3) {
    *error = QStringLiteral("malformed sender: more than an account and a method after the address");
    return false;
  }
  const QString credentials = parts.value(1);
  // An empty piece after the first TAB means no login, and then the method piece is never checked:
  // "a@b\t\tPLAIN" authenticates nothing.
  out->authenticate = !credentials.isEmpty();
  if (out->authenticate) {
    const qsizetype colon = credentials.indexOf(QLatin1Char(':'));
    // The user ends at the first ':', so the password may hold ':'; "id" alone gives an empty
    // password.
    out->user = colon < 0 ? credentials : credentials.left(colon);
    out->password = colon < 0 ? QString() : credentials.mid(colon + 1);
    // Case is folded, so "plain" is accepted as PLAIN.
    out->method = parts.value(2).trimmed().toUpper().toLatin1();
    if (!out->method.isEmpty() && out->method != "LOGIN" && out->method != "PLAIN" &&
        out->method != "CRAM-MD5") {
      *error = QStringLiteral("unknown authentication method (LOGIN, CRAM-MD5 or PLAIN expected)");
      return false;
    }
  }
  return true;
}

bool ToIso2022Jp(const QString& text, QByteArray* out) {
  out->clear();
  iconv_t cd = iconv_open("ISO-2022-JP", "UTF-8");
  // A converter that cannot be opened fails the same way as a text that does not fit.
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  QByteArray in = text.toUtf8();
  char* src = in.data();
  size_t srcLeft = size_t(in.size());
  // Starts at twice the UTF-8 size plus room for escape sequences; iconv keeps its position in src
  // across rounds.
  QByteArray buffer(in.size() * 2 + 16, '\0');
  bool ok = true;
  bool flushing = false;
  size_t used = 0;
  for (;;) {
    char* dst = buffer.data() + used;
    size_t dstLeft = size_t(buffer.size()) - used;
    // The last call, without input, writes the shift back to ASCII.
    const size_t r = flushing ? iconv(cd, nullptr, nullptr, &dst, &dstLeft)
                              : iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    // used is everything written so far; dst is rebuilt from it after each resize.
    used = size_t(buffer.size()) - dstLeft;
    if (r != size_t(-1)) {
      if (flushing) break;
      flushing = true;
      continue;
    }
    // E2BIG can also come during the flush, whose shift sequence then gets the doubled room.
    if (errno == E2BIG) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // Any other error, such as EILSEQ for a character with no ISO-2022-JP form, fails the whole
    // text.
    ok = false;
    break;
  }
  iconv_close(cd);
  // On failure out stays empty, since it was cleared at the start.
  if (ok) *out = buffer.left(qsizetype(used));
  return ok;
}

Charset ChooseCharset(const QStringList& texts) {
  QByteArray ignored;
  // One failing text makes every text UTF-8; an empty list gives ISO-2022-JP.
  for (const QString& text : texts)
    if (!ToIso2022Jp(text, &ignored)) return Charset::Utf8;
  return Charset::Iso2022Jp;
}

QString OneLine(const QString& value) {
  QString out = value;
  // Each character is replaced one for one, so the length stays: "a\r\nb" becomes "a  b".
  for (QChar& c : out)
    if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == QChar::LineSeparator ||
        c == QChar::ParagraphSeparator)
      c = QLatin1Char(' ');
  return out;
}

QByteArray EncodedWords(const QString& value, Charset charset, int used) {
  const QByteArray prefix = charset == Charset::Iso2022Jp ? "=?ISO-2022-JP?B?" : "=?UTF-8?B?";
  const qsizetype overhead = prefix.size() + 2;  // and the closing "?="
  constexpr qsizetype kMaxLine = 76;
  QByteArray result;
  QString chunk;
  auto flush = [&] {
    // Every word after the first starts a folded line with one blank, which is the 1 counted in
    // room.
    if (!result.isEmpty()) result += "\r\n ";
    result += prefix + RawBytes(chunk, charset).toBase64() + "?=";
    chunk.clear();
  };
  for (const QString& character : Characters(value)) {
    // For a UTF-8 Subject the prefix and "?=" take 12, so the first line has room 76-9-12 = 55,
    // which means at most 52 Base64 characters, or 39 raw bytes. Later lines have 76-1-12 = 63,
    // which means 60 characters, or 45 bytes.
    const qsizetype room = kMaxLine - (result.isEmpty() ? used : 1) - overhead;
    // The whole chunk is re-encoded each time, so ISO-2022-JP escapes count. A first character
    // always goes in, even one that alone passes the room.
    if (!chunk.isEmpty() &&
        Base64Length(RawBytes(chunk + character, charset).size()) > room)
      flush();
    chunk += character;
  }
  // An empty value gives an empty result.
  if (!chunk.isEmpty()) flush();
  return result;
}

QByteArray SubjectHeader(const QString& subject, Charset charset) {
  const QString line = OneLine(subject);
  // ASCII under 900 characters goes as it stands, unless it contains "=?". Such a text, a longer
  // one and any non-ASCII text become folded encoded words.
  if (IsPrintableAscii(line) && !line.contains(QStringLiteral("=?")) && line.size() < 900)
    return "Subject: " + line.toLatin1();
  return "Subject: " + EncodedWords(line, charset, 9);
}

QByteArray FromHeader(const QString& name, const QByteArray& address, Charset charset) {
  const QString line = OneLine(name).trimmed();
  if (line.isEmpty()) return "From: " + address;
  QByteArray shown;
  if (IsPrintableAscii(line) && !line.contains(QStringLiteral("=?"))) {
    shown = "\"";
    for (const QChar c : line) {
      // An ASCII name becomes a quoted string, with '"' and '\' escaped by a backslash.
      if (c == QLatin1Char('"') || c == QLatin1Char('\\')) shown += '\\';
      shown += char(c.unicode());
    }
    shown += "\"";
  } else {
    shown = EncodedWords(line, charset, 6);
  }
  const qsizetype lastBreak = shown.lastIndexOf('\n');
  // lastLine is the length of the line the address joins: "From: " (6) plus the name, or what
  // follows the last fold. With " <" and ">" taking 3, a 40-character quoted name and a 30-byte
  // address give 6+40+3+30 = 79 > 76, so the address is folded.
  const qsizetype lastLine = lastBreak < 0 ? 6 + shown.size() : shown.size() - lastBreak - 1;
  const bool fold = lastLine + 3 + address.size() > 76;
  return "From: " + shown + (fold ? "\r\n <" : " <") + address + ">";
}

QByteArray ToHeader(const QList<QByteArray>& addresses) {
  // Every address after the first goes on its own folded line, whatever the length.
  return "To: " + addresses.join(",\r\n ");
}

QByteArray DateHeader() {
  return "Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1();
}

QByteArray MessageIdHeader(const QByteArray& senderAddress) {
  const qsizetype at = senderAddress.indexOf('@');
  // An address without '@' gets the domain "localhost".
  const QByteArray domain = at < 0 ? QByteArray("localhost") : senderAddress.mid(at + 1);
  const QByteArray stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz")).toLatin1();
  // UTC time to the millisecond plus a 64-bit random number in base 36 keep IDs apart within one
  // millisecond.
  const QByteArray random = QByteArray::number(QRandomGenerator::global()->generate64(), 36);
  return "Message-ID: <" + stamp + '.' + random + '@' + domain + '>';
}

Body MakeBody(const QString& text, Charset charset) {
  QString normalised = text;
  // CR LF is replaced first, then a lone CR, so "a\r\nb\rc" becomes "a\nb\nc" before every LF
  // turns into CR LF.
  normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  // An empty text stays empty and gets no CR LF.
  if (!normalised.isEmpty() && !normalised.endsWith(QLatin1Char('\n')))
    normalised += QLatin1Char('\n');
  normalised.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  Body body;
  // A text that ISO-2022-JP refuses falls through to UTF-8, even when ISO-2022-JP was asked for.
  if (charset == Charset::Iso2022Jp && ToIso2022Jp(normalised, &body.bytes)) {
    body.contentType = "text/plain; charset=ISO-2022-JP";
    body.transferEncoding = "7bit";
    // Lines split at LF keep their CR, so 998 octets of text plus CR already switch the whole body
    // to base64.
    for (const QByteArray& line : body.bytes.split('\n'))
      if (line.size() > 998) body.transferEncoding = "base64";
    return body;
  }
  body.bytes = normalised.toUtf8();
  body.contentType = "text/plain; charset=UTF-8";
  body.transferEncoding = "base64";
  return body;
}

QByteArray Base64Lines(const QByteArray& data) {
  const QByteArray encoded = data.toBase64();
  QByteArray out;
  // Reserves room for the CR LF of each full line and of a last partial line.
  out.reserve(encoded.size() + encoded.size() / 76 * 2 + 2);
  // Empty data gives empty output.
  for (qsizetype i = 0; i < encoded.size(); i += 76) out += encoded.mid(i, 76) + "\r\n";
  return out;
}

QByteArray MimeTypeOf(const QString& fileName) {
  // Only the last suffix counts, in any case: "a.tar.PDF" gives application/pdf, and an unknown
  // suffix or none gives octet-stream.
  const QString suffix = QFileInfo(fileName).suffix().toLower();
  if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")) return "image/jpeg";
  if (suffix == QLatin1String("png")) return "image/png";
  if (suffix == QLatin1String("gif")) return "image/gif";
  if (suffix == QLatin1String("bmp")) return "image/bmp";
  if (suffix == QLatin1String("txt")) return "text/plain";
  if (suffix == QLatin1String("csv")) return "text/csv";
  if (suffix == QLatin1String("pdf")) return "application/pdf";
  return "application/octet-stream";
}

}  // namespace mail
