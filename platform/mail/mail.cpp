/*
 * Sends mail over SMTP and asks a POP3 mailbox for its STAT counts, each through one
 * curlcall::Call that carries the time limits and records the dialogue. SendMail and SendMailEx
 * both lead into Send, which reads the shared settings under their lock, parses and checks its
 * input, builds the message, runs the call and hands the result to AppendTrace. RcvMail follows
 * the same path for STAT. Each call copies the limits and default ports when it starts, so
 * SetLimits and SetDefaultPorts affect only later calls.
 */
#include "mail.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QSysInfo>

#include <cstring>
#include <memory>
#include <mutex>

#include "curl_call.h"
#include "files/files.h"
#include "message.h"

namespace mail {
namespace {

// Shared by every thread that sends or receives: `lock` guards the limits and both default ports.
struct Settings {
  std::mutex lock;
  net::Limits limits;
  int smtpPort = 25;
  int pop3Port = 110;
};
// A function-local static, built on first use; C++ makes that first construction thread-safe.
Settings& Config() {
  static Settings settings;
  return settings;
}

// The message text handed to libcurl. When the mail must be authenticated and no AUTH went out
// (libcurl skips it silently when the server offers none), the first read refuses, so the
// server never sees the end of the data and keeps nothing.
struct Source {
  QByteArray data;
  qsizetype position = 0;
  const curlcall::Call* call = nullptr;
  bool needsAuth = false;
  bool refused = false;
};

// Copies the next stretch of `data` from `position`; a return of 0 at the end tells libcurl the
// data is over. With 10 bytes and a 4-byte buffer the reads return 4, 4, 2, then 0. The AUTH check
// runs on any read at position 0, including one after a seek back to the start.
size_t ReadSource(char* buffer, size_t size, size_t count, void* arg) {
  auto* source = static_cast<Source*>(arg);
  if (source->position == 0 && source->needsAuth && !source->call->Sent("AUTH ")) {
    source->refused = true;
    return CURL_READFUNC_ABORT;
  }
  const qsizetype n = qMin(qsizetype(size * count), source->data.size() - source->position);
  std::memcpy(buffer, source->data.constData() + source->position, size_t(n));
  source->position += n;
  return size_t(n);
}

// Accepts only absolute seeks inside the data. An offset equal to the size is allowed, so the next
// read returns 0.
int SeekSource(void* arg, curl_off_t offset, int origin) {
  auto* source = static_cast<Source*>(arg);
  if (origin != SEEK_SET || offset < 0 || offset > source->data.size())
    return CURL_SEEKFUNC_CANTSEEK;
  source->position = qsizetype(offset);
  return CURL_SEEKFUNC_OK;
}

// Port 465 speaks TLS from the first byte (submission over TLS); every other port starts in
// plain and is upgraded by STARTTLS when the server offers it.
QByteArray SmtpScheme(int port) { return port == 465 ? "smtps" : "smtp"; }

// The name must start and end with a letter or digit and hold only letters, digits, dots and
// hyphens in between. A host name such as "my_pc" fails the test and gives "localhost".
QByteArray HeloName() {
  const QByteArray name = QSysInfo::machineHostName().toLatin1();
  static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?$"));
  return valid.match(QString::fromLatin1(name)).hasMatch() ? name : QByteArray("localhost");
}

// Owns the header or recipient list and frees it when it goes out of scope.
struct Slist {
  curl_slist* list = nullptr;
  ~Slist() { curl_slist_free_all(list); }
  void Append(const QByteArray& line) { list = curl_slist_append(list, line.constData()); }
};

// Owns the MIME tree. Declared after `call`, so it is freed before the call's handle is cleaned
// up.
struct Mime {
  curl_mime* mime = nullptr;
  ~Mime() { curl_mime_free(mime); }
};

// Where a call's dialogue goes: every call's to a trace file, or only a failed one's.
struct Trace {
  QString file;  // empty: nowhere
  bool failuresOnly = false;
};

// An empty folder gives an empty file name, so nothing is written. Otherwise the result names
// today's day log and records failures only.
Trace FailuresIn(const QString& folder) {
  return {folder.isEmpty() ? QString() : DayLog(folder, QDate::currentDate()), true};
}

// An empty `result` means the mail went out. With `failuresOnly` set, such an exchange leaves no
// trace.
void AppendTrace(const Trace& trace, const QByteArray& title, const QByteArray& dialogue,
                 const QString& result) {
  if (trace.file.isEmpty() || (trace.failuresOnly && result.isEmpty())) return;
  // The trace names the recipients: the owner's alone, as the log folder it lies in.
  files::MakePrivateFolder(QFileInfo(trace.file).absolutePath());
  const QByteArray stamp =
      QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")).toLatin1();
  // One exchange is appended whole or not at all; the mail's own result does not depend on it.
  files::Append(trace.file, "==== " + stamp + ' ' + title + "\r\n" + dialogue + "==== " +
                               (result.isEmpty() ? QByteArray("sent") : "failed: " + result.toUtf8()) +
                               "\r\n");
}

// Everything but the dialogue: the message is built, checked and handed to libcurl.
QString Send(const Trace& trace, const QString& serverText, const QString& recipientsText,
             const QString& senderText, const QString& subject, const QString& bodyText,
             const QString& attachmentsText) {
  // The settings are copied under the lock, so the transfer itself holds no lock.
  net::Limits limits;
  int defaultPort = 25;
  {
    std::lock_guard<std::mutex> guard(Config().lock);
    limits = Config().limits;
    defaultPort = Config().smtpPort;
  }
  Server server;
  QList<QByteArray> recipients;
  Sender sender;
  QString error;
  // Parse errors are traced under the bare title "SMTP", because the server's host and port may
  // not be known yet.
  if (!ParseServer(serverText, defaultPort, &server, &error) ||
      !ParseRecipients(recipientsText, &recipients, &error) ||
      !ParseSender(senderText, &sender, &error)) {
    AppendTrace(trace, "SMTP", {}, error);
    return error;
  }
  const QByteArray title = "SMTP " + server.host + ':' + QByteArray::number(server.port);
  // An attachment that cannot be read would only fail after DATA: look at it first.
  QStringList files;
  // Attachments are separated by tabs; blank pieces are skipped.
  for (const QString& piece : attachmentsText.split(QLatin1Char('\t'), Qt::SkipEmptyParts)) {
    const QString path = piece.trimmed();
    if (path.isEmpty()) continue;
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) {
      error = QStringLiteral("attachment not readable: %1").arg(path);
      AppendTrace(trace, title, {}, error);
      return error;
    }
    files.append(path);
  }

  // One charset is chosen for the sender's name, the subject and the body together.
  const Charset charset = ChooseCharset({sender.name, subject, bodyText});
  const Body body = MakeBody(bodyText, charset);
  Slist headers;
  headers.Append(DateHeader());
  headers.Append(FromHeader(sender.name, sender.address, charset));
  headers.Append(ToHeader(recipients));
  headers.Append(SubjectHeader(subject, charset));
  headers.Append(MessageIdHeader(sender.address));

  curlcall::Call call(limits, curlcall::Protocol::Smtp);
  CURL* curl = call.Handle();
  const QByteArray url = SmtpScheme(server.port) + "://" + server.host + ':' +
                         QByteArray::number(server.port) + '/' + HeloName();
  curl_easy_setopt(curl, CURLOPT_URL, url.constData());
  const QByteArray from = '<' + sender.address + '>';
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
  Slist rcpt;
  for (const QByteArray& address : recipients) rcpt.Append('<' + address + '>');
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt.list);

  const QByteArray user = sender.user.toUtf8();
  const QByteArray password = sender.password.toUtf8();
  // With no method given, "AUTH=*" lets libcurl choose any mechanism the server offers. These byte
  // arrays live at function scope, past Perform.
  const QByteArray loginOptions = "AUTH=" + (sender.method.isEmpty() ? "*" : sender.method);
  if (sender.authenticate) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(curl, CURLOPT_LOGIN_OPTIONS, loginOptions.constData());
  }

  // The refusal in ReadSource turns a mail that needs a login into no mail at all when libcurl
  // skipped AUTH.
  Source source;
  source.call = &call;
  source.needsAuth = sender.authenticate;
  Mime mime;
  // Without attachments, the headers and the encoded body are put together by hand and uploaded as
  // one block of known size.
  if (files.isEmpty()) {
    QByteArray message;
    for (curl_slist* h = headers.list; h; h = h->next) message += QByteArray(h->data) + "\r\n";
    message += "MIME-Version: 1.0\r\nContent-Type: " + body.contentType +
               "\r\nContent-Transfer-Encoding: " + body.transferEncoding + "\r\n\r\n";
    message += body.transferEncoding == "base64" ? Base64Lines(body.bytes) : body.bytes;
    source.data = message;
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &ReadSource);
    curl_easy_setopt(curl, CURLOPT_READDATA, &source);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(message.size()));
  } else {
    // With attachments, the text part is also read through ReadSource, so the AUTH check holds on
    // this path too. The mail headers go in through CURLOPT_HTTPHEADER, which libcurl uses as the
    // headers of a MIME mail.
    mime.mime = curl_mime_init(curl);
    curl_mimepart* text = curl_mime_addpart(mime.mime);
    source.data = body.bytes;
    curl_mime_data_cb(text, curl_off_t(body.bytes.size()), &ReadSource, &SeekSource, nullptr,
                      &source);
    curl_mime_type(text, body.contentType.constData());
    curl_mime_encoder(text, body.transferEncoding.constData());
    for (const QString& path : files) {
      curl_mimepart* part = curl_mime_addpart(mime.mime);
      curl_mime_filedata(part, QFile::encodeName(path).constData());
      const QString name = QFileInfo(path).fileName();
      // toUtf8 equals toLatin1 only when every character is ASCII. Any other name, such as
      // "報告.pdf", is sent as a base64 UTF-8 encoded word.
      const QByteArray shownName =
          name.toUtf8() == name.toLatin1()
              ? name.toLatin1()
              : "=?UTF-8?B?" + name.toUtf8().toBase64() + "?=";
      curl_mime_filename(part, shownName.constData());
      curl_mime_type(part, MimeTypeOf(name).constData());
      curl_mime_encoder(part, "base64");
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime.mime);
  }

  const CURLcode rc = call.Perform();
  QString result = call.ErrorText(rc, QStringLiteral("SMTP"));
  // The refusal replaces libcurl's abort text, which would not say why the transfer stopped.
  if (source.refused)
    result = QStringLiteral("SMTP: the server offers no authentication; the mail was not sent");
  AppendTrace(trace, title, call.Dialogue(), result);
  return result;
}

}  // namespace

// The file name is "mail" followed by the day as eight digits (year, month, day) and ".log",
// placed inside `folder`.
QString DayLog(const QString& folder, const QDate& day) {
  return QDir(folder).filePath(QStringLiteral("mail") + day.toString(QStringLiteral("yyyyMMdd")) +
                               QStringLiteral(".log"));
}

// Writes a failure found outside any call (title and reason only) to today's day log.
void LogFailure(const QString& folder, const QByteArray& title, const QString& reason) {
  AppendTrace(FailuresIn(folder), title, {}, reason);
}

// Only failed sends are written, to the day log of `logFolder`.
QString SendMail(const QString& server, const QString& recipients, const QString& sender,
                 const QString& subject, const QString& body, const QString& attachments,
                 const QString& logFolder) {
  return Send(FailuresIn(logFolder), server, recipients, sender, subject, body, attachments);
}

// Every exchange is written to `traceFile`, successful or not; an empty name writes nothing.
QString SendMailEx(const QString& traceFile, const QString& server, const QString& recipients,
                   const QString& sender, const QString& subject, const QString& body,
                   const QString& attachments) {
  return Send({traceFile}, server, recipients, sender, subject, body, attachments);
}

// Returns either an error text or a list of two numbers, the message count and the mailbox size in
// bytes. Any command other than STAT is refused before connecting.
QVariant RcvMail(const QString& serverText, const QString& user, const QString& password,
                 const QString& command, const QString& folder) {
  const Trace trace = FailuresIn(folder);
  const auto failed = [&trace](const QByteArray& title, const QString& error) {
    AppendTrace(trace, title, {}, error);
    return QVariant(error);
  };
  if (command.trimmed().compare(QLatin1String("STAT"), Qt::CaseInsensitive) != 0)
    return failed("POP3", QStringLiteral("POP3: unsupported command \"%1\"").arg(OneLine(command)));
  net::Limits limits;
  int defaultPort = 110;
  {
    std::lock_guard<std::mutex> guard(Config().lock);
    limits = Config().limits;
    defaultPort = Config().pop3Port;
  }
  Server server;
  QString error;
  if (!ParseServer(serverText, defaultPort, &server, &error)) return failed("POP3", error);
  const QByteArray title = "POP3 " + server.host + ':' + QByteArray::number(server.port);
  if (user.isEmpty()) return failed(title, QStringLiteral("POP3: no user name"));

  curlcall::Call call(limits, curlcall::Protocol::Pop3);
  CURL* curl = call.Handle();
  const QByteArray url = "pop3://" + server.host + ':' + QByteArray::number(server.port) + '/';
  const QByteArray userBytes = user.toUtf8();
  const QByteArray passwordBytes = password.toUtf8();
  curl_easy_setopt(curl, CURLOPT_URL, url.constData());
  curl_easy_setopt(curl, CURLOPT_USERNAME, userBytes.constData());
  curl_easy_setopt(curl, CURLOPT_PASSWORD, passwordBytes.constData());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "STAT");
  curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);  // STAT answers on its status line alone
  const CURLcode rc = call.Perform();
  error = call.ErrorText(rc, QStringLiteral("POP3"));
  // Read from the last reply line: "+OK 3 1200" gives 3 and 1200.
  static const QRegularExpression stat(QStringLiteral("^\\+OK\\s+(\\d+)\\s+(\\d+)"));
  const QList<QByteArray>& lines = call.ServerLines();
  const QRegularExpressionMatch match =
      lines.isEmpty() ? QRegularExpressionMatch() : stat.match(QString::fromLatin1(lines.last()));
  // The transfer may succeed while the last line is not a STAT answer; that case is reported as an
  // error too.
  if (error.isEmpty() && !match.hasMatch()) error = QStringLiteral("POP3: unexpected answer to STAT");
  AppendTrace(trace, title, call.Dialogue(), error);
  if (!error.isEmpty()) return error;
  return QVariantList{match.captured(1).toLongLong(), match.captured(2).toLongLong()};
}

void SetLimits(const net::Limits& limits) {
  std::lock_guard<std::mutex> guard(Config().lock);
  Config().limits = limits;
}

net::Limits CurrentLimits() {
  std::lock_guard<std::mutex> guard(Config().lock);
  return Config().limits;
}

// These ports apply when the server text names none.
void SetDefaultPorts(int smtp, int pop3) {
  std::lock_guard<std::mutex> guard(Config().lock);
  Config().smtpPort = smtp;
  Config().pop3Port = pop3;
}

}  // namespace mail
