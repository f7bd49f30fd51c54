// The mail library against real servers on 127.0.0.1: what a mail program reads back from the
// stored mail, the argument forms, authentication, TLS, the trace file, the POP3 login, and every
// failure ending with an error text within its time limit.
#include <gtest/gtest.h>

#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "mail/mail.h"
#include "support/support_servers.h"

namespace {

using testsupport::Joined;
using testsupport::TrustedCa;

using testsupport::ParseMail;

QString At(const testsupport::ServerProcess& server) {
  return QStringLiteral("127.0.0.1\t") + QString::number(server.Port());
}

// Returns an empty array when the file cannot be opened, so a trace that was never written makes
// the later contains() and count() checks fail instead of stopping the test.
QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One SMTP server is shared by every test in the suite, so its stored messages pile up across
// tests: tests count the messages before sending or read the newest with last(), and never assume
// the list is empty.
class MailLibrary : public ::testing::Test {
 protected:
  static constexpr int kLimit = 10;  // room for a loaded machine: no test here waits for a limit

  // Runs once before the suite's first test. Tests that need accounts, TLS or a fixed port start
  // servers of their own instead.
  static void SetUpTestSuite() {
    smtp_ = new testsupport::SmtpServer;
    ASSERT_TRUE(smtp_->Start()) << smtp_->Error().toStdString();
  }
  // Nulls the static after deleting it, so nothing is left pointing at the freed server.
  static void TearDownTestSuite() {
    delete smtp_;
    smtp_ = nullptr;
  }
  // Every test starts with all three limits at kLimit. TearDown hands over an empty set, which
  // puts the library back on its own settings, so the one-second limits that the port 465 test
  // sets do not reach later tests.
  void SetUp() override { mail::SetLimits({kLimit, kLimit, kLimit}); }
  void TearDown() override { mail::SetLimits({}); }

  // A photo-sized file of random bytes.
  QString WritePhoto(const QString& name, int size) {
    // Random bytes, so a transfer that drops or changes any byte fails the byte-for-byte
    // comparison with the file on disk.
    QByteArray bytes(size, '\0');
    for (char& b : bytes) b = char(QRandomGenerator::global()->bounded(256));
    const QString path = dir_.filePath(name);
    QFile file(path);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
    // return void, and this one returns the path.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // The QFile closes when it leaves scope, which flushes the bytes before the caller sends the
    // file.
    return path;
  }

  static testsupport::SmtpServer* smtp_;
  // The fixture is built anew for each test, so each test gets an empty folder of its own, removed
  // when the test ends.
  QTemporaryDir dir_;
};
// Out-of-class definition of the static. It stays null outside the suite's setup and teardown.
testsupport::SmtpServer* MailLibrary::smtp_ = nullptr;

// ---- what arrives -----------------------------------------------------------------------------

TEST_F(MailLibrary, JapaneseMailWithPhotoReadsBackExactlyInBothCharsets) {
  // Each case holds the sender's display name, the subject, the body and the charset the parser
  // must report. The second case's characters push the library from ISO-2022-JP to UTF-8.
  struct Case {
    QString name, subject, body, charset;
  } cases[] = {
      // Every character fits ISO-2022-JP: 7-bit mail.
      {QStringLiteral("山田 太郎"),
       QStringLiteral("【入室】山田太郎さまが入室しました。2024/05/01 08:15:00 記録番号 ABC-12345 ご確認ください"),
       QStringLiteral("山田太郎さま\n本日 08:15 に入室しました。\r\n.\n..ドットで始まる行\rおわり"),
       QStringLiteral("iso-2022-jp")},
      // ① 髙 ～ and half-width kana have no place in ISO-2022-JP: UTF-8.
      {QStringLiteral("髙橋 ①"), QStringLiteral("ｶﾅ 入室のお知らせ ～ ㈱ベルモア"),
       QStringLiteral("髙橋さま\n入室 ①\n"), QStringLiteral("utf-8")},
  };
  // One photo of 110 KiB serves both cases, so the attachment check compares against the same
  // bytes each time.
  const QString photo = WritePhoto(QStringLiteral("20240501081500.jpg"), 110 * 1024);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.charset.toStdString());
    // The count before sending lets the test prove that exactly one new message arrived, whatever
    // earlier tests left on the shared server.
    const int before = int(smtp_->Messages().size());
    // SendMail returns an empty string on success and an error text otherwise. Its arguments are
    // server, recipients, sender as name<address>, subject, body and attachment path.
    EXPECT_EQ(mail::SendMail(At(*smtp_), QStringLiteral("parent@example.jp"),
                             c.name + QStringLiteral("<station@example.jp>"), c.subject, c.body,
                             photo),
              QString());
    // ASSERT, so that when the mail did not arrive, last() is not read and an older test's message
    // is not checked instead.
    ASSERT_EQ(smtp_->Messages().size(), before + 1);
    const QJsonObject mail = ParseMail(smtp_->Messages().last());
    ASSERT_FALSE(mail.contains(QStringLiteral("error"))) << mail.value("error").toString().toStdString();
    EXPECT_EQ(mail.value("subject").toString(), c.subject);
    EXPECT_EQ(mail.value("from_name").toString(), c.name);
    EXPECT_EQ(mail.value("from_addr").toString(), QStringLiteral("station@example.jp"));
    EXPECT_EQ(mail.value("charset").toString(), c.charset);
    // Builds the body the parser must return. For a body of "a", CR LF, "b", CR, "c": turning CR
    // LF into LF first gives a, LF, b, CR, c. The lone CR then becomes LF, giving a, LF, b, LF, c.
    // A final LF is added, and each LF becomes CR LF. Doing the CR pass first would turn one CR LF
    // into two line breaks.
    QString expected = c.body;  // every line break CR LF, the last line ended
    expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (!expected.endsWith(QLatin1Char('\n'))) expected += QLatin1Char('\n');
    expected.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    EXPECT_EQ(mail.value("body").toString(), expected);
    const QJsonArray attachments = mail.value("attachments").toArray();
    ASSERT_EQ(attachments.size(), 1);
    EXPECT_EQ(attachments[0].toObject().value("filename").toString(), QStringLiteral("20240501081500.jpg"));
    EXPECT_EQ(attachments[0].toObject().value("type").toString(), QStringLiteral("image/jpeg"));
    // EXPECT_TRUE on a comparison rather than EXPECT_EQ, because EXPECT_EQ prints both operands on
    // failure, which here would be the whole 110 KiB payload.
    EXPECT_TRUE(QByteArray::fromBase64(attachments[0].toObject().value("data").toString().toLatin1()) ==
                ReadFile(photo));
    // The parser's flags must all be clean: no defects, no over-long header lines, no bare CR or
    // LF, and only 7-bit bytes on the wire.
    EXPECT_TRUE(mail.value("defects").toArray().isEmpty());
    EXPECT_TRUE(mail.value("long_header_lines").toArray().isEmpty());
    EXPECT_FALSE(mail.value("bare_line_ends").toBool());
    EXPECT_TRUE(mail.value("seven_bit").toBool());  // 7bit text or base64
  }
}

// Sixty repeats of a seven-character phrase give a 420-character subject, and 700 repeats of two
// characters give a 1400-character body line. Both are far beyond what one raw line may hold once
// encoded.
TEST_F(MailLibrary, LongSubjectsAndBodyLinesStayWithinTheLineLimits) {
  QString subject, line;
  for (int i = 0; i < 60; ++i) subject += QStringLiteral("入室のお知らせ");  // 420 characters
  for (int i = 0; i < 700; ++i) line += QStringLiteral("長い");             // 1400 characters
  // An empty tail keeps every character inside ISO-2022-JP. Appending "①" forces UTF-8, as in the
  // previous test, so both encodings are checked.
  for (const QString& tail : {QString(), QStringLiteral("①")}) {            // both charsets
    ASSERT_EQ(mail::SendMail(At(*smtp_), QStringLiteral("a@example.jp"), QStringLiteral("<s@example.jp>"),
                             subject + tail, line + tail + QStringLiteral("\n短い行\n"), QString()),
              QString());
    const QJsonObject mail = ParseMail(smtp_->Messages().last());
    EXPECT_EQ(mail.value("subject").toString(), subject + tail);
    // The long line must read back as one unbroken line, so however the library splits the raw
    // text to keep lines short, the split has to vanish on decoding.
    EXPECT_EQ(mail.value("body").toString(), line + tail + QStringLiteral("\r\n短い行\r\n"));
    EXPECT_TRUE(mail.value("long_header_lines").toArray().isEmpty());
    // The raw bytes of the newest message are split at LF, which leaves each CR on its piece, so a
    // limit of 999 means at most 998 characters before the CR LF.
    for (const QByteArray& raw : smtp_->MessageBytes(int(smtp_->Messages().size()) - 1).split('\n'))
      ASSERT_LE(raw.size(), 999);
  }
}

TEST_F(MailLibrary, PlainTextMailWithoutAttachmentIsOnePart) {
  // An empty body and an empty attachment path. The display name holds a double quote and a
  // backslash, which must be escaped in the From header for the parser to recover the name
  // exactly.
  ASSERT_EQ(mail::SendMail(At(*smtp_), QStringLiteral("a@example.jp"),
                           QStringLiteral("Station \"A\" \\ B<station@example.jp>"),
                           QStringLiteral("Plain subject"), QString(), QString()),
            QString());
  const QJsonObject mail = ParseMail(smtp_->Messages().last());
  EXPECT_EQ(mail.value("from_name").toString(), QStringLiteral("Station \"A\" \\ B"));
  EXPECT_EQ(mail.value("subject").toString(), QStringLiteral("Plain subject"));
  EXPECT_EQ(mail.value("body").toString(), QString());
  EXPECT_TRUE(mail.value("attachments").toArray().isEmpty());
  // The caller supplies neither header, so Date and Message-ID must be added by the library.
  EXPECT_TRUE(mail.value("header_names").toArray().contains(QStringLiteral("Date")));
  EXPECT_TRUE(mail.value("header_names").toArray().contains(QStringLiteral("Message-ID")));
}

// The tail is tried in three forms: CR LF, LF alone and CR alone. Each goes on both an ASCII text
// and a Japanese one, so both the plain header path and the encoded header path are covered.
TEST_F(MailLibrary, LineBreaksInNameOrSubjectNeverStartAHeader) {
  const QString injected[] = {QStringLiteral("\r\nBcc: thief@evil.example"),
                              QStringLiteral("\nX-Injected: yes"),
                              QStringLiteral("\rX-Injected: yes")};
  for (const QString& tail : injected) {
    for (bool japanese : {false, true}) {
      const QString subject = (japanese ? QStringLiteral("件名") : QStringLiteral("Subject")) + tail;
      const QString name = (japanese ? QStringLiteral("名前") : QStringLiteral("Name")) + tail;
      ASSERT_EQ(mail::SendMail(At(*smtp_), QStringLiteral("a@example.jp"),
                               name + QStringLiteral("<station@example.jp>"), subject,
                               QStringLiteral("body"), QString()),
                QString());
      const QJsonObject mail = ParseMail(smtp_->Messages().last());
      const QJsonArray headers = mail.value("header_names").toArray();
      EXPECT_FALSE(headers.contains(QStringLiteral("Bcc")));
      EXPECT_FALSE(headers.contains(QStringLiteral("X-Injected")));
      // The break itself must be gone from the subject, while the text that followed it stays part
      // of the subject and does not become a header of its own.
      EXPECT_FALSE(mail.value("subject").toString().contains(QLatin1Char('\n')));
      EXPECT_TRUE(mail.value("subject").toString().contains(QStringLiteral("X-Injected: yes")) ||
                  mail.value("subject").toString().contains(QStringLiteral("Bcc: thief")));
      // The envelope must still list only the one recipient given, so the Bcc text added no
      // recipient.
      EXPECT_EQ(smtp_->Envelope(int(smtp_->Messages().size()) - 1).value("rcpt_tos").toArray(),
                QJsonArray{QStringLiteral("a@example.jp")});
    }
  }
}

// ---- argument forms -----------------------------------------------------------------------

TEST_F(MailLibrary, MalformedArgumentsSendNothing) {
  // Every case below must be refused before any connection is made. The connection count taken
  // here is compared at the end.
  const int connections = smtp_->Connections();
  // In order, the cases are: no recipient, recipients that are only TABs, a line break inside the
  // recipient, a line break inside the sender, a sender with no angle-bracket address, an unknown
  // login method, a missing attachment, a port that is not a number, and a host holding "/" and
  // "@".
  struct Case {
    QString server, recipients, sender, attachments;
  } cases[] = {
      {At(*smtp_), QString(), QStringLiteral("<s@example.jp>"), QString()},
      {At(*smtp_), QStringLiteral("\t\t"), QStringLiteral("<s@example.jp>"), QString()},
      {At(*smtp_), QStringLiteral("a@example.jp>\r\nRCPT TO:<b@example.jp"), QStringLiteral("<s@example.jp>"), QString()},
      {At(*smtp_), QStringLiteral("a@example.jp"), QStringLiteral("name<s@example.jp>\r\nDATA"), QString()},
      {At(*smtp_), QStringLiteral("a@example.jp"), QStringLiteral("name"), QString()},
      {At(*smtp_), QStringLiteral("a@example.jp"), QStringLiteral("<s@example.jp>\tu:p\tDIGEST-MD5"), QString()},
      {At(*smtp_), QStringLiteral("a@example.jp"), QStringLiteral("<s@example.jp>"), dir_.filePath(QStringLiteral("missing.jpg"))},
      {QStringLiteral("127.0.0.1\tport"), QStringLiteral("a@example.jp"), QStringLiteral("<s@example.jp>"), QString()},
      {QStringLiteral("host/x@evil\t25"), QStringLiteral("a@example.jp"), QStringLiteral("<s@example.jp>"), QString()},
  };
  for (const Case& c : cases) {
    // Only a non-empty error text is required here. What the text says is checked just for the
    // account cases below.
    EXPECT_FALSE(mail::SendMail(c.server, c.recipients, c.sender, QStringLiteral("s"),
                                QStringLiteral("b"), c.attachments)
                     .isEmpty())
        << c.recipients.toStdString() << " / " << c.sender.toStdString();
  }
  EXPECT_EQ(smtp_->Connections(), connections);

  // A TAB inside the user or the password shifts the fields: the error says what is wrong
  // without quoting any piece of the account.
  for (const QString& sender : {QStringLiteral("<s@example.jp>\tmai\tler:s3cretPW\tLOGIN"),
                                QStringLiteral("<s@example.jp>\tmailer:s3c\tretPW\tPLAIN"),
                                QStringLiteral("<s@example.jp>\tmailer:s3c\tretPW"),
                                QStringLiteral("<s@example.jp>\tmailer:s3cretPW\tNTLM")}) {
    const QString error = mail::SendMail(At(*smtp_), QStringLiteral("a@example.jp"), sender,
                                         QStringLiteral("s"), QStringLiteral("b"), QString());
    EXPECT_FALSE(error.isEmpty()) << sender.toStdString();
    for (const char* piece : {"ler", "s3c", "retPW"})
      EXPECT_FALSE(error.contains(QLatin1String(piece))) << error.toStdString();
  }
  EXPECT_EQ(smtp_->Connections(), connections);
}

// ---- authentication and the trace file ----------------------------------------------------------

TEST_F(MailLibrary, EachLoginMethodIsUsedAsAskedAndTracedWithoutThePassword) {
  testsupport::SmtpServer server;
  // The password holds a colon. The auth_user check below shows that the user:password field is
  // split at its first colon only.
  ASSERT_TRUE(server.Start({QStringLiteral("mailer"), QStringLiteral("s3cret:pw")}))
      << server.Error().toStdString();
  // The log folder does not exist yet, so SendMailEx must create it for the trace to be read back.
  const QString trace = dir_.filePath(QStringLiteral("log/mail20240501.log"));
  for (const QString& method : {QStringLiteral("LOGIN"), QStringLiteral("CRAM-MD5"), QStringLiteral("PLAIN")}) {
    EXPECT_EQ(mail::SendMailEx(trace, At(server), QStringLiteral("a@example.jp"),
                               QStringLiteral("局<s@example.jp>\tmailer:s3cret:pw\t") + method,
                               QStringLiteral("件名"), QStringLiteral("本文"), QString()),
              QString())
        << method.toStdString();
    const QJsonObject envelope = server.Envelope(int(server.Messages().size()) - 1);
    // The mechanism the server saw must be exactly the one named in the sender field, with no
    // silent choice of another.
    EXPECT_EQ(envelope.value("auth_mech").toString(), method);
    EXPECT_EQ(envelope.value("auth_user").toString(), QStringLiteral("mailer"));
  }
  ASSERT_EQ(server.Messages().size(), 3);

  const QByteArray text = ReadFile(trace);
  // Each of the three calls writes one opening and one closing "==== " line into the same file,
  // appending to what is already there.
  EXPECT_EQ(text.count("==== "), 6) << "three mails appended, each opened and closed";
  EXPECT_TRUE(text.contains("> EHLO ")) << text.constData();
  EXPECT_TRUE(text.contains("< 250 2.0.0 Message accepted"));
  EXPECT_TRUE(text.contains("> AUTH LOGIN"));
  EXPECT_TRUE(text.contains("> AUTH CRAM-MD5"));
  EXPECT_TRUE(text.contains("> AUTH PLAIN"));
  EXPECT_FALSE(text.contains("s3cret"));
  // The password in the encodings LOGIN and PLAIN would send it in: alone, and after the user and
  // a NUL with and without a leading NUL. The byte counts are explicit because QByteArray built
  // from a char pointer stops at the first NUL. Six user bytes, one NUL and nine password bytes
  // make 16, and the leading NUL makes 17.
  for (const QByteArray& secret :
       {QByteArray("s3cret:pw").toBase64(), QByteArray("mailer\0s3cret:pw", 16).toBase64(),
        QByteArray("\0mailer\0s3cret:pw", 17).toBase64()})
    EXPECT_FALSE(text.contains(secret)) << secret.constData();
}

TEST_F(MailLibrary, FailedLoginsAndUnauthenticatedSendsAreRefused) {
  testsupport::SmtpServer server;
  // This server offers only PLAIN and needs a login before it accepts any mail.
  ASSERT_TRUE(server.Start({QStringLiteral("mailer"), QStringLiteral("pw"), {QStringLiteral("PLAIN")}}))
      << server.Error().toStdString();
  // A wrong password, and a method the server does not offer.
  EXPECT_FALSE(mail::SendMail(At(server), QStringLiteral("a@example.jp"),
                              QStringLiteral("<s@example.jp>\tmailer:wrong\tPLAIN"),
                              QStringLiteral("s"), QStringLiteral("b"), QString())
                   .isEmpty());
  // Asking for LOGIN, which this server does not offer, must fail rather than fall back to PLAIN.
  EXPECT_FALSE(mail::SendMail(At(server), QStringLiteral("a@example.jp"),
                              QStringLiteral("<s@example.jp>\tmailer:pw\tLOGIN"),
                              QStringLiteral("s"), QStringLiteral("b"), QString())
                   .isEmpty());
  // Without credentials the server refuses the mail itself.
  EXPECT_FALSE(mail::SendMail(At(server), QStringLiteral("a@example.jp"),
                              QStringLiteral("<s@example.jp>"), QStringLiteral("s"),
                              QStringLiteral("b"), QString())
                   .isEmpty());
  EXPECT_TRUE(server.Messages().isEmpty());

  // Credentials for a server that offers no AUTH at all: the mail must not slip out
  // unauthenticated, with or without an attachment.
  const int before = int(smtp_->Messages().size());
  const QString photo = WritePhoto(QStringLiteral("p.jpg"), 1000);
  for (const QString& attachment : {QString(), photo}) {
    const QString error = mail::SendMail(At(*smtp_), QStringLiteral("a@example.jp"),
                                         QStringLiteral("<s@example.jp>\tmailer:pw\tLOGIN"),
                                         QStringLiteral("s"), QStringLiteral("b"), attachment);
    EXPECT_TRUE(error.contains(QStringLiteral("authentication"))) << error.toStdString();
  }
  EXPECT_EQ(smtp_->Messages().size(), before);
}

// A trace sent into a pipe or a device (as to /dev/null) goes through and leaves its mode alone;
// a file becomes its owner's alone.
TEST_F(MailLibrary, ATraceIntoAPipeKeepsThePipesModeAndAFileBecomesPrivate) {
  const QString pipe = dir_.filePath(QStringLiteral("trace.fifo"));
  const QString file = dir_.filePath(QStringLiteral("trace.log"));
  // The mode set here is narrowed by the umask, so the chmod that follows sets 0644 on both paths
  // explicitly before the modes are compared.
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
  ASSERT_TRUE(QFile(file).open(QIODevice::WriteOnly));
  for (const QString& path : {pipe, file}) ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
  // Opening the FIFO to read with O_NONBLOCK returns at once. With a reader present, the library's
  // open to write goes through instead of waiting or failing.
  const int reader = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  for (const QString& trace : {pipe, file})
    EXPECT_EQ(mail::SendMailEx(trace, At(*smtp_), QStringLiteral("a@example.jp"), QStringLiteral("<s@example.jp>"),
                               QStringLiteral("s"), QStringLiteral("b"), QString()),
              QString());
  char buffer[65536];
  // One read of up to 64 KiB is enough to show that trace text reached the pipe.
  EXPECT_GT(::read(reader, buffer, sizeof buffer), 0) << "the trace went through the pipe";
  ::close(reader);
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(pipe).constData(), &st), 0);
  // The FIFO keeps the mode it had, while the plain file is narrowed to its owner: read and write
  // only.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A refused login leaves its dialogue in the mail log: every answer the client gave inside it
// masked, whatever the server says between its prompts (lines libcurl reads past, "+" alone).
TEST_F(MailLibrary, ARefusedLoginLeavesNoFormOfThePasswordInTheMailLog) {
  const QString user = QStringLiteral("mailer");
  const QString password = QStringLiteral("s3cretPW");
  // DayLog gives the path of the day's mail log inside the given folder. The lambda reads the file
  // afresh at each call.
  const auto logged = [this] { return ReadFile(mail::DayLog(dir_.path(), QDate::currentDate())); };
  const auto expectNoPassword = [&](const QByteArray& text) {
    EXPECT_TRUE(text.contains("> AUTH ")) << text.constData();
    EXPECT_FALSE(text.contains(password.toUtf8())) << text.constData();
    // The password in base64 as LOGIN sends it, and NUL, user, NUL, password as PLAIN sends it.
    // The char-plus-QByteArray concatenation keeps the NUL bytes.
    for (const QByteArray& secret :
         {password.toUtf8().toBase64(), ('\0' + user.toUtf8() + '\0' + password.toUtf8()).toBase64()})
      EXPECT_FALSE(text.contains(secret)) << secret.constData() << "\n" << text.constData();
  };

  // Each case pairs a mechanism with the text the POP3 server sends before it asks for the
  // credentials. The last two add lines that are no plain prompt.
  const struct {
    const char* mechanism;
    const char* prompt;
  } popCases[] = {{"PLAIN", "+"}, {"LOGIN", "+"}, {"PLAIN", "+ "}, {"LOGIN", "+ "},
                  {"PLAIN", "ready?\n334 x\n+"}, {"LOGIN", "ready?\n+ go"}};
  for (const auto& c : popCases) {
    SCOPED_TRACE(std::string(c.mechanism) + " asked with " + c.prompt);
    // Removing the day log first makes each case read only its own dialogue.
    QFile::remove(mail::DayLog(dir_.path(), QDate::currentDate()));
    testsupport::Pop3Server pop;
    // The server holds a different password from the one the client sends, so every login here is
    // refused after the client has answered the prompts.
    ASSERT_TRUE(pop.Start(user, QStringLiteral("other"), 1, {}, {}, {},
                          {QString::fromLatin1(c.mechanism), QString::fromLatin1(c.prompt)}))
        << pop.Error().toStdString();
    // A result that is not a list means the call failed. A refusal is all that is expected here.
    EXPECT_NE(mail::RcvMail(At(pop), user, password, QStringLiteral("STAT"), dir_.path()).typeId(),
              QMetaType::QVariantList);
    // The AUTH command with this case's mechanism must have reached the server, so the masking is
    // checked on a real exchange.
    EXPECT_TRUE(pop.Commands().contains(QStringLiteral("AUTH ") + QLatin1String(c.mechanism)))
        << Joined(pop.Commands());
    expectNoPassword(logged());
  }

  for (const QString& method : {QStringLiteral("LOGIN"), QStringLiteral("PLAIN")}) {
    for (const QString& between : {QStringLiteral("ready?"), QStringLiteral("+ go\n334-more")}) {
      SCOPED_TRACE((method + QStringLiteral(" with ") + between).toStdString());
      QFile::remove(mail::DayLog(dir_.path(), QDate::currentDate()));
      testsupport::SmtpServer server;
      // authInterjection is sent between the server's prompts, and the client's answers on either
      // side of it must still be masked in the log.
      ASSERT_TRUE(server.Start({.user = user, .password = QStringLiteral("other"),
                                .authInterjection = between}))
          << server.Error().toStdString();
      // The seventh argument names the folder for the day log, which expectNoPassword then reads.
      EXPECT_FALSE(mail::SendMail(At(server), QStringLiteral("a@example.jp"),
                                  QStringLiteral("<s@example.jp>\t") + user + QLatin1Char(':') +
                                      password + QLatin1Char('\t') + method,
                                  QStringLiteral("s"), QStringLiteral("b"), QString(), dir_.path())
                       .isEmpty());
      expectNoPassword(logged());
    }
  }
}

// ---- POP3 login -----------------------------------------------------------------------------

TEST_F(MailLibrary, Pop3StatGivesAListOnlyAfterASuccessfulLogin) {
  testsupport::Pop3Server pop;
  // A mailbox with three messages, and a password with a space in it, which must reach the server
  // whole.
  ASSERT_TRUE(pop.Start(QStringLiteral("box"), QStringLiteral("pa ss"), 3)) << pop.Error().toStdString();

  const QVariant good = mail::RcvMail(At(pop), QStringLiteral("box"), QStringLiteral("pa ss"),
                                      QStringLiteral("STAT"), dir_.path());
  ASSERT_EQ(good.typeId(), QMetaType::QVariantList) << good.toString().toStdString();
  // STAT gives the message count and the total size, as this server reports them for three
  // messages.
  EXPECT_EQ(good.toList(), (QVariantList{3, 900}));
  EXPECT_TRUE(pop.Commands().contains(QStringLiteral("USER box")));
  // The server's command log shows the PASS line with its argument masked, which proves the
  // password step took place.
  EXPECT_TRUE(pop.Commands().contains(QStringLiteral("PASS ****")));
  EXPECT_TRUE(pop.Commands().contains(QStringLiteral("STAT")));

  // The default port comes into play when the server text names none.
  mail::SetDefaultPorts(25, pop.Port());
  EXPECT_EQ(mail::RcvMail(QStringLiteral("127.0.0.1"), QStringLiteral("box"), QStringLiteral("pa ss"),
                          QStringLiteral("STAT"), dir_.path())
                .typeId(),
            QMetaType::QVariantList);
  // The defaults are global to the library, so the usual ports are put back before any other call.
  mail::SetDefaultPorts(25, 110);

  const QVariant refused = mail::RcvMail(At(pop), QStringLiteral("box"), QStringLiteral("wrong"),
                                         QStringLiteral("STAT"), dir_.path());
  // A refused login gives a non-list result that holds an error text.
  EXPECT_NE(refused.typeId(), QMetaType::QVariantList);
  EXPECT_FALSE(refused.toString().isEmpty());
}

// ---- TLS ------------------------------------------------------------------------------------

const QString kAuthSender = QStringLiteral("局<s@example.jp>\tmailer:pw\tLOGIN");

TEST_F(MailLibrary, TlsIsTakenWheneverOfferedAndTheLoginGoesOnlyOverIt) {
  testsupport::TestCertificates certs;
  ASSERT_TRUE(certs.Make()) << certs.Error().toStdString();
  const QString trace = dir_.filePath(QStringLiteral("log/mail20240501.log"));
  // A server that wants STARTTLS before AUTH (as providers on 587 do), and one that offers it
  // but would take the password in plain.
  for (const testsupport::SmtpTls tls : {testsupport::SmtpTls::Require, testsupport::SmtpTls::Offer}) {
    // The CA is trusted through each of the two variables in turn, so either one is enough for the
    // client.
    for (const char* variable : {"SSL_CERT_FILE", "CURL_CA_BUNDLE"}) {
      const TrustedCa ca(variable, certs.Ca());
      testsupport::SmtpServer server;
      ASSERT_TRUE(server.Start({.user = QStringLiteral("mailer"), .password = QStringLiteral("pw"),
                                .tls = tls, .tlsCert = certs.Signed()}))
          << server.Error().toStdString();
      EXPECT_EQ(mail::SendMailEx(trace, At(server), QStringLiteral("a@example.jp"), kAuthSender,
                                 QStringLiteral("件名"), QStringLiteral("本文"), QString()),
                QString())
          << variable;
      EXPECT_EQ(server.Messages().size(), 1);
      // "AUTH tls|MAIL tls" means that both the login and the mail command reached the server over
      // TLS, and that nothing else was recorded.
      EXPECT_EQ(Joined(server.Commands()), "AUTH tls|MAIL tls");
    }
  }
  EXPECT_TRUE(ReadFile(trace).contains("> STARTTLS"));

  // The POP3 login before SMTP: STLS first, the password after.
  const TrustedCa ca("SSL_CERT_FILE", certs.Ca());
  testsupport::Pop3Server pop;
  ASSERT_TRUE(pop.Start(QStringLiteral("box"), QStringLiteral("pw"), 1, certs.Signed()))
      << pop.Error().toStdString();
  const QVariant stat = mail::RcvMail(At(pop), QStringLiteral("box"), QStringLiteral("pw"),
                                      QStringLiteral("STAT"), dir_.path());
  EXPECT_EQ(stat.typeId(), QMetaType::QVariantList) << stat.toString().toStdString();
  const QStringList commands = pop.Commands();
  EXPECT_GE(commands.indexOf(QStringLiteral("tls")), 0) << commands.join(QLatin1Char('|')).toStdString();
  // TLS must be recorded before the masked PASS, so the password never travels in plain.
  EXPECT_LT(commands.indexOf(QStringLiteral("tls")), commands.indexOf(QStringLiteral("PASS ****")));

  // Lines before the acceptance that libcurl reads past are no answer to STARTTLS or STLS.
  testsupport::SmtpServer chatty;
  // The preamble lines come before the real acceptance of STARTTLS. The client must keep waiting
  // for the true answer, and still reach TLS before AUTH.
  ASSERT_TRUE(chatty.Start({.user = QStringLiteral("mailer"), .password = QStringLiteral("pw"),
                            .tls = testsupport::SmtpTls::Offer, .tlsCert = certs.Signed(),
                            .tlsPreamble = QStringLiteral("+OK\n220x\n2200 x\n220-wait")}))
      << chatty.Error().toStdString();
  EXPECT_EQ(mail::SendMail(At(chatty), QStringLiteral("a@example.jp"), kAuthSender, QStringLiteral("s"),
                           QStringLiteral("b"), QString()),
            QString());
  EXPECT_EQ(Joined(chatty.Commands()), "AUTH tls|MAIL tls");
  testsupport::Pop3Server chattyPop;
  // The empty argument means STLS is taken. The last one is the text the server sends before
  // accepting it.
  ASSERT_TRUE(chattyPop.Start(QStringLiteral("box"), QStringLiteral("pw"), 1, certs.Signed(), {},
                              QStringLiteral("220 fine\n334 x")))
      << chattyPop.Error().toStdString();
  EXPECT_EQ(mail::RcvMail(At(chattyPop), QStringLiteral("box"), QStringLiteral("pw"), QStringLiteral("STAT"),
                          dir_.path())
                .typeId(),
            QMetaType::QVariantList);
  EXPECT_TRUE(chattyPop.Commands().contains(QStringLiteral("tls"))) << Joined(chattyPop.Commands());
}

TEST_F(MailLibrary, TlsThatDoesNotHoldFailsTheCallAndNothingGoesInPlain) {
  testsupport::TestCertificates certs;
  ASSERT_TRUE(certs.Make()) << certs.Error().toStdString();
  const QString trace = dir_.filePath(QStringLiteral("log/mail20240501.log"));
  const struct {
    const char* what;
    testsupport::SmtpTls tls;
    QString cert;
    const char* caVariable;
    // Per case: how STARTTLS and STLS are refused, and the text the error must contain. An empty
    // cause matches any error, since QString::contains is true for an empty string.
    QString refusal;     // how STARTTLS is refused (SmtpTls::Refuse; empty: one 454 line)
    QString stlsRefusal; // how STLS is refused (empty: STLS is taken)
    QString cause;       // what the trace and a certificate's POP3 error say
  } cases[] = {
      {"signed by no CA", testsupport::SmtpTls::Offer, certs.Unsigned(), "SSL_CERT_FILE", {}, {}, {}},
      {"signed for another host", testsupport::SmtpTls::Offer, certs.OtherName(), "SSL_CERT_FILE", {}, {}, {}},
      {"signed by a CA the system does not know", testsupport::SmtpTls::Offer, certs.Signed(), nullptr, {}, {}, {}},
      {"expired", testsupport::SmtpTls::Offer, certs.Expired(), "SSL_CERT_FILE", {}, {},
       QStringLiteral("certificate has expired")},
      {"not yet valid", testsupport::SmtpTls::Offer, certs.NotYetValid(), "SSL_CERT_FILE", {}, {},
       QStringLiteral("certificate is not yet valid")},
      {"offered, then refused", testsupport::SmtpTls::Refuse, certs.Signed(), "SSL_CERT_FILE", {},
       QStringLiteral("-ERR TLS not available"), QStringLiteral("refused")},
      {"offered, then refused on two lines", testsupport::SmtpTls::Refuse, certs.Signed(), "SSL_CERT_FILE",
       QStringLiteral("220-Hmm\n454 4.7.0 TLS not available"), QStringLiteral("+OK\n-ERR TLS not available"),
       QStringLiteral("refused")},
      // Refused after a line that libcurl reads past: the refusal is the answer.
      {"+OK, then refused", testsupport::SmtpTls::Refuse, certs.Signed(), "SSL_CERT_FILE",
       QStringLiteral("+OK\n454 4.7.0 TLS not available"), QStringLiteral("220 fine\n-ERR TLS not available"),
       QStringLiteral("refused")},
      {"220x, then refused", testsupport::SmtpTls::Refuse, certs.Signed(), "SSL_CERT_FILE",
       QStringLiteral("220x\n454 4.7.0 TLS not available"), QStringLiteral("220\n-ERR TLS not available"),
       QStringLiteral("refused")},
      {"2200 x, then refused", testsupport::SmtpTls::Refuse, certs.Signed(), "SSL_CERT_FILE",
       QStringLiteral("2200 x\n454 4.7.0 TLS not available"), QStringLiteral("+ no\n+OK"),
       QStringLiteral("refused")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A null variable name leaves the test CA untrusted, which is the case of a CA the system does
    // not know.
    const TrustedCa ca(c.caVariable, certs.Ca());
    testsupport::SmtpServer server;
    ASSERT_TRUE(server.Start({.user = QStringLiteral("mailer"), .password = QStringLiteral("pw"),
                              .tls = c.tls, .tlsCert = c.cert, .tlsRefusal = c.refusal}))
        << server.Error().toStdString();
    const QString error = mail::SendMailEx(trace, At(server), QStringLiteral("a@example.jp"),
                                           kAuthSender, QStringLiteral("s"), QStringLiteral("b"),
                                           QString());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(error.contains(c.cause)) << error.toStdString();
    // One connection and no commands: after a TLS failure the client neither tries again nor falls
    // back to plain, so no AUTH and no MAIL reach the server.
    EXPECT_EQ(server.Connections(), 1) << "no second try";
    EXPECT_EQ(Joined(server.Commands()), "") << "nothing in plain";
    EXPECT_TRUE(server.Messages().isEmpty());

    testsupport::Pop3Server pop;
    ASSERT_TRUE(pop.Start(QStringLiteral("box"), QStringLiteral("pw"), 1, c.cert, c.stlsRefusal))
        << pop.Error().toStdString();
    const QVariant stat = mail::RcvMail(At(pop), QStringLiteral("box"), QStringLiteral("pw"),
                                        QStringLiteral("STAT"), dir_.path());
    EXPECT_NE(stat.typeId(), QMetaType::QVariantList);
    EXPECT_FALSE(pop.Commands().contains(QStringLiteral("PASS ****")));
    // When STLS is taken, the certificate failure itself must appear in the POP3 error. When STLS
    // is refused, STLS must be the last command, with no PASS after it.
    if (c.stlsRefusal.isEmpty()) {
      EXPECT_TRUE(stat.toString().contains(c.cause)) << stat.toString().toStdString();
    } else {
      EXPECT_EQ(pop.Commands().last(), QStringLiteral("STLS")) << Joined(pop.Commands());
    }
  }
  const QByteArray text = ReadFile(trace);
  // Only the SMTP calls write to this trace. Each writes two "==== " lines, one of them the
  // failure line.
  EXPECT_EQ(text.count("==== "), 2 * int(std::size(cases)));
  EXPECT_EQ(text.count("==== failed: SMTP: "), int(std::size(cases))) << text.constData();
  EXPECT_TRUE(text.contains("certificate has expired")) << text.constData();
  EXPECT_TRUE(text.contains("certificate is not yet valid"));
}

// Starts a server on a fixed port that another test program on this machine may hold a moment.
bool StartWhenFree(const std::function<bool()>& start) {
  // Sixty tries half a second apart, so the start is given up after about thirty seconds.
  for (int attempt = 0; attempt < 60; ++attempt) {
    if (start()) return true;
    usleep(500 * 1000);
  }
  return false;
}

// Port 465 speaks TLS from the first byte. Only root binds it (CI runs the tests as root).
TEST_F(MailLibrary, Port465SpeaksTlsFromTheFirstByte) {
  // Binding a port below 1024 needs root, so the test is skipped otherwise.
  if (geteuid() != 0) GTEST_SKIP() << "port 465 can only be bound by root";
  testsupport::TestCertificates certs;
  ASSERT_TRUE(certs.Make()) << certs.Error().toStdString();
  const TrustedCa ca("SSL_CERT_FILE", certs.Ca());
  for (const QString& cert : {certs.Signed(), certs.Unsigned()}) {
    testsupport::SmtpServer server;
    ASSERT_TRUE(StartWhenFree([&] {
      return server.Start({.user = QStringLiteral("mailer"), .password = QStringLiteral("pw"),
                           .port = 465, .tls = testsupport::SmtpTls::Implicit, .tlsCert = cert});
    })) << server.Error().toStdString();
    const QString error = mail::SendMail(QStringLiteral("127.0.0.1\t465"), QStringLiteral("a@example.jp"),
                                         kAuthSender, QStringLiteral("s"), QStringLiteral("b"), QString());
    // The signed certificate must carry the login and the mail over TLS. The unsigned one must
    // fail before any command reaches the server.
    if (cert == certs.Signed()) {
      EXPECT_EQ(error, QString());
      EXPECT_EQ(Joined(server.Commands()), "AUTH tls|MAIL tls");
    } else {
      EXPECT_FALSE(error.isEmpty());
      EXPECT_EQ(Joined(server.Commands()), "");
    }
  }

  // A server that never begins the handshake, or sends its ServerHello and then nothing, is
  // waited for as long as for any first reply.
  mail::SetLimits({1, 1, 1});
  // An empty certificate makes a server that never begins the handshake. A signed one sends its
  // ServerHello and then stays silent.
  for (const QString& hello : {QString(), certs.Signed()}) {
    SCOPED_TRACE(hello.isEmpty() ? "silent" : "ServerHello, then silent");
    testsupport::SilentServer silent;
    ASSERT_TRUE(StartWhenFree([&] { return silent.Start(465, hello); })) << silent.Error().toStdString();
    QElapsedTimer clock;
    clock.start();
    const QString error = mail::SendMail(QStringLiteral("127.0.0.1\t465"), QStringLiteral("a@example.jp"),
                                         kAuthSender, QStringLiteral("s"), QStringLiteral("b"), QString());
    EXPECT_TRUE(error.contains(QStringLiteral("no reply within 1 s"))) << error.toStdString();
    // Under 1.9 s, so the wait for the handshake takes the same one-second limit as any first
    // reply, and not a longer or doubled one.
    EXPECT_LT(clock.elapsed(), 1900);
  }
}

}  // namespace
