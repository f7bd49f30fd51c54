// DeliverMail against real SMTP and POP3 servers on 127.0.0.1, with a fake phone book for the
// dial-up: the texts as they arrive, the login rules of the settings, the order of dial-up, POP
// login and send, and each failure's result.
#include <gtest/gtest.h>

#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>

#include "mail/mail.h"
#include "platform/dialup/fake_dialup.h"
#include "common/globals.h"
#include "common/mdlMail.h"
#include "support/support_program.h"
#include "support/support_servers.h"
#include "ui/clock.h"

namespace {

using testsupport::ParseMail;

// Failures must come within kLimit; mails that go out get room on a loaded machine.
constexpr int kLimit = 1;
// Both limits count in seconds, as the timing checks read them: with kLimit at 1 a failure must
// end before 1 * 1000 + 900 = 1900 ms, while kRoom gives each stage 10 s so mails that do go out
// are not cut off on a slow machine.
constexpr int kRoom = 10;

// One SMTP server and one POP3 server serve every test in the suite. Their stored messages and
// connection counts keep growing from test to test, so each check compares against a count taken
// before its own delivery.
class DeliverMailTest : public ::testing::Test {
 protected:
  // The servers are started once for the whole suite. If either fails to start, the ASSERT reports
  // the server's own error text and the suite's tests do not run against a dead port.
  static void SetUpTestSuite() {
    smtp_ = new testsupport::SmtpServer;
    pop_ = new testsupport::Pop3Server;
    ASSERT_TRUE(smtp_->Start()) << smtp_->Error().toStdString();
    ASSERT_TRUE(pop_->Start(QStringLiteral("popuser"), QStringLiteral("poppw"))) << pop_->Error().toStdString();
  }
  // Deletes the servers made in SetUpTestSuite.
  static void TearDownTestSuite() {
    delete smtp_;
    delete pop_;
  }

  // The globals are reset before each test because the cases below change them freely. The fixed
  // clock, 2024-05-01 08:15:30, is what fills %日付% and %時間% as "2024/05/01 08:15:30" and names the
  // trace file mail20240501.log. With gintMailReg at 0 the plain case sends with no POP or SMTP
  // login.
  void SetUp() override {
    mail::SetLimits({kRoom, kRoom, kRoom});
    mail::SetDefaultPorts(25, pop_->Port());  // every POP host below is "127.0.0.1"
    ui::SetClock([] { return QDateTime(QDate(2024, 5, 1), QTime(8, 15, 30)); });
    gblnIsServer = false;
    gstrSmtpServer = QStringLiteral("127.0.0.1");
    gstrMailServer = QStringLiteral("127.0.0.1");
    gstrPop3Server = QStringLiteral("127.0.0.1");
    gintPort = smtp_->Port();
    gintMailReg = 0;
    gintRegM = 0;
    gstrMailID = QStringLiteral("service@example.jp");
    gstrMailPsw = QStringLiteral("wrong-service-password");
    gstrAuthID = QStringLiteral("popuser");
    gstrAuthPsw = QStringLiteral("poppw");
  }
  // Puts the mail library back on no limits, ports 25/110 and the real clock, so nothing set here
  // carries into other suites.
  void TearDown() override {
    mail::SetLimits({});
    mail::SetDefaultPorts(25, 110);
    ui::SetClock({});
  }

  // Takes the account from the current global settings, then sets the sender and dial-up fields
  // the way a window would. The honorific passed on is always "さま". A non-empty dialEntry makes
  // DeliverMail go through the fake phone book, and trace selects the trace variant.
  MailResult Deliver(const QString& recipients, const QString& subject = QStringLiteral("件名"),
                     const QString& body = QStringLiteral("本文"),
                     const QString& name = QStringLiteral("山田"), const QString& attachment = QString(),
                     const QString& dialEntry = QString(), bool trace = false) {
    // The account from the settings; sender and dial-up as a window would give them.
    MailAccount account = MailAccountFromSettings();
    account.senderName = QStringLiteral("ベルモア教室");
    account.senderAddress = QStringLiteral("station@example.jp");
    account.dialEntry = dialEntry;
    account.dialUser = QStringLiteral("taro");
    account.dialPassword = QStringLiteral("dialpw");
    account.traceVariant = trace;
    return DeliverMail(account, recipients, subject, body, name, QStringLiteral("さま"), attachment);
  }

  // The server's messages grow across tests, so the newest one, at size - 1, is always the mail
  // this test just sent.
  static QJsonObject LastMail() { return ParseMail(smtp_->Messages().last()); }
  static QJsonObject LastEnvelope() { return smtp_->Envelope(int(smtp_->Messages().size()) - 1); }
  // The day in the name comes from the fixed clock, not the system date.
  QString TraceFile() const { return folder_.Path() + QStringLiteral("log/mail20240501.log"); }

  testsupport::ProgramFolder folder_;
  static testsupport::SmtpServer* smtp_;
  static testsupport::Pop3Server* pop_;
};
// Stay null until SetUpTestSuite creates the servers.
testsupport::SmtpServer* DeliverMailTest::smtp_ = nullptr;
testsupport::Pop3Server* DeliverMailTest::pop_ = nullptr;

// ---- texts ------------------------------------------------------------------------------------

TEST_F(DeliverMailTest, RecipientListsBecomeOneEnvelopeRecipientEach) {
  // An empty segment, spaces around an address and a trailing ";" must all come out as the same
  // two envelope recipients.
  for (const QString& recipients : {QStringLiteral("a@example.jp;b@example.jp"),
                                    QStringLiteral("a@example.jp;;b@example.jp"),
                                    QStringLiteral(" a@example.jp ;b@example.jp;")}) {
    ASSERT_EQ(Deliver(recipients), MailResult::Sent) << recipients.toStdString();
    EXPECT_EQ(LastEnvelope().value("rcpt_tos").toArray(),
              (QJsonArray{QStringLiteral("a@example.jp"), QStringLiteral("b@example.jp")}));
    EXPECT_EQ(LastEnvelope().value("mail_from").toString(), QStringLiteral("station@example.jp"));
  }
  ASSERT_EQ(Deliver(QStringLiteral("only@example.jp")), MailResult::Sent);
  EXPECT_EQ(LastEnvelope().value("rcpt_tos").toArray(), QJsonArray{QStringLiteral("only@example.jp")});
}

// The (i * 131) >> 3 pattern gives 100 KiB of varied bytes. A truncated or reordered attachment
// would therefore fail the byte-for-byte comparison below.
TEST_F(DeliverMailTest, EntryNoticeWithPhotoArrivesWithPlaceholdersFilledInOrder) {
  QByteArray photo(100 * 1024, '\0');
  for (int i = 0; i < photo.size(); ++i) photo[i] = char((i * 131) >> 3);
  folder_.WriteBytes(QStringLiteral("ScanData/20240501081530.jpg"), photo);
  const QString photoPath = folder_.Path() + QStringLiteral("ScanData/20240501081530.jpg");
  const QString subject = QStringLiteral("%名前%%敬称% 入室 %日付% %時間%");
  const QString body = QStringLiteral("%名前%%敬称%が入室しました。\n日時 %日付% %時間%\n%名前%");
  // The charset the library chooses depends on the name. "髙" and "①" in the second name are
  // expected to move the mail to utf-8, while the first name stays iso-2022-jp.
  struct Case {
    QString name, charset;
  } cases[] = {
      // The name itself holds "%敬称%": the honorific replacement comes after the name's.
      {QStringLiteral("山田 太郎%敬称%"), QStringLiteral("iso-2022-jp")},
      {QStringLiteral("髙橋 ①"), QStringLiteral("utf-8")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.charset.toStdString());
    ASSERT_EQ(Deliver(QStringLiteral("parent@example.jp"), subject, body, c.name, photoPath), MailResult::Sent);
    // Only the name's own "%敬称%" is replaced. For example, "山田 太郎%敬称%" becomes "山田 太郎さま", and the
    // subject then reads "山田 太郎さまさま 入室 2024/05/01 08:15:30".
    const QString shown = QString(c.name).replace(QStringLiteral("%敬称%"), QStringLiteral("さま"));
    const QJsonObject mail = LastMail();
    EXPECT_EQ(mail.value("charset").toString(), c.charset);
    EXPECT_EQ(mail.value("subject").toString(), shown + QStringLiteral("さま 入室 2024/05/01 08:15:30"));
    // Each "\n" in the body arrives as "\r\n", and the body gains a final "\r\n".
    EXPECT_EQ(mail.value("body").toString(),
              shown + QStringLiteral("さまが入室しました。\r\n日時 2024/05/01 08:15:30\r\n") + shown + QStringLiteral("\r\n"));
    EXPECT_EQ(mail.value("from_name").toString(), QStringLiteral("ベルモア教室"));
    EXPECT_EQ(mail.value("from_addr").toString(), QStringLiteral("station@example.jp"));
    const QJsonArray attachments = mail.value("attachments").toArray();
    ASSERT_EQ(attachments.size(), 1);
    EXPECT_EQ(attachments[0].toObject().value("filename").toString(), QStringLiteral("20240501081530.jpg"));
    // The attachment is compared after base64 decoding, so any change to its content fails the
    // test.
    EXPECT_TRUE(QByteArray::fromBase64(attachments[0].toObject().value("data").toString().toLatin1()) == photo);
  }

  // Without placeholders the texts go unchanged.
  ASSERT_EQ(Deliver(QStringLiteral("a@example.jp"), QStringLiteral("お知らせ 100%"),
                    QStringLiteral("%名前 %時間"), QStringLiteral("山田")),
            MailResult::Sent);
  // A lone "%" and a name marker with no closing "%" are left as written.
  EXPECT_EQ(LastMail().value("subject").toString(), QStringLiteral("お知らせ 100%"));
  EXPECT_EQ(LastMail().value("body").toString(), QStringLiteral("%名前 %時間\r\n"));
}

// ---- login rules ------------------------------------------------------------------------------

TEST_F(DeliverMailTest, LoginFollowsTheMailServerSettings) {
  // A server that accepts only smtpuser/smtppw. The SMTP login cases send to it, so a missing or
  // wrong AUTH would stop their mail.
  testsupport::SmtpServer guarded;
  ASSERT_TRUE(guarded.Start({QStringLiteral("smtpuser"), QStringLiteral("smtppw")}));
  struct Case {
    const char* what;
    bool isServer;
    int mailReg, regM;
    testsupport::SmtpServer* smtp;
    const char* popUser;    // nullptr: no POP login
    const char* authMech;   // nullptr: no SMTP login
  } cases[] = {
      {"own server, no login", false, 0, 1, smtp_, nullptr, nullptr},
      {"own server, login flag 2", false, 2, 3, smtp_, nullptr, nullptr},
      {"POP before SMTP", false, 1, 0, smtp_, "popuser", nullptr},
      {"AUTH LOGIN", false, 1, 1, &guarded, nullptr, "LOGIN"},
      {"AUTH CRAM-MD5", false, 1, 2, &guarded, nullptr, "CRAM-MD5"},
      {"AUTH PLAIN", false, 1, 3, &guarded, nullptr, "PLAIN"},
      {"built-in service", true, 1, 1, smtp_, "service@example.jp", nullptr},
  };
  // Each case sets only the globals it tests on top of SetUp's defaults. The expectations are
  // deltas, since earlier cases and tests have already used the same servers.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gblnIsServer = c.isServer;
    gintMailReg = c.mailReg;
    gintRegM = c.regM;
    gintPort = c.smtp->Port();
    // The SMTP login cases use the guarded server's account, and all other cases use the POP
    // account.
    gstrAuthID = c.authMech ? QStringLiteral("smtpuser") : QStringLiteral("popuser");
    gstrAuthPsw = c.authMech ? QStringLiteral("smtppw") : QStringLiteral("poppw");
    gstrMailPsw = QStringLiteral("poppw");
    gstrMailID = QStringLiteral("service@example.jp");
    // In the built-in service case the POP login is expected to use gstrMailID. The shared POP
    // server is therefore restarted with that mailbox, and the default POP port is updated to the
    // port of the new start.
    if (c.isServer) {
      gstrMailServer = QStringLiteral("unused.invalid");  // the built-in service's host is used
      // The service account must be the mailbox of the POP server for this case.
      pop_->Stop();
      ASSERT_TRUE(pop_->Start(QStringLiteral("service@example.jp"), QStringLiteral("poppw")));
      mail::SetDefaultPorts(25, pop_->Port());
    }
    const int popConnections = pop_->Connections();
    const int stored = int(c.smtp->Messages().size());
    ASSERT_EQ(Deliver(QStringLiteral("a@example.jp")), MailResult::Sent);
    ASSERT_EQ(c.smtp->Messages().size(), stored + 1);
    const QJsonObject envelope = c.smtp->Envelope(stored);
    if (c.authMech) {
      EXPECT_EQ(envelope.value("auth_mech").toString(), QString::fromLatin1(c.authMech));
      EXPECT_EQ(envelope.value("auth_user").toString(), QStringLiteral("smtpuser"));
    } else {
      EXPECT_TRUE(envelope.value("auth_mech").isNull());
    }
    if (c.popUser) {
      EXPECT_EQ(pop_->Connections(), popConnections + 1);
      // The most recent USER command shows which account logged in. The trailing QUIT shows that
      // the POP session was closed before the send.
      EXPECT_EQ(pop_->Commands().filter(QStringLiteral("USER ")).last(),
                QStringLiteral("USER ") + QString::fromUtf8(c.popUser));
      EXPECT_EQ(pop_->Commands().last(), QStringLiteral("QUIT"));
    } else {
      EXPECT_EQ(pop_->Connections(), popConnections);
    }
  }
}

// Every failure here must end within the one-second limit. The SMTP server must see no connection
// at all, and the failure line must appear in the day's mail log.
TEST_F(DeliverMailTest, FailedPopLoginSendsNothingAndLeavesItsReasonInTheMailLog) {
  mail::SetLimits({kLimit, kLimit, kLimit});
  testsupport::SilentServer silent;
  ASSERT_TRUE(silent.Start());
  testsupport::TestCertificates certs;
  ASSERT_TRUE(certs.Make()) << certs.Error().toStdString();
  // SSL_CERT_FILE is pointed at the test CA, so that the only fault the POP client can find with
  // selfSigned's certificate is that no CA signed it.
  const testsupport::TrustedCa ca("SSL_CERT_FILE", certs.Ca());
  testsupport::Pop3Server selfSigned;
  ASSERT_TRUE(selfSigned.Start(QStringLiteral("popuser"), QStringLiteral("poppw"), 1, certs.Unsigned()));
  struct Case {
    const char* what;
    bool isServer;
    int popPort;
    const char* reason;
  } cases[] = {
      {"own POP3 server, wrong password", false, pop_->Port(), "Login denied"},
      {"built-in service, wrong password", true, pop_->Port(), "Login denied"},
      {"POP3 server down", false, testsupport::UnusedPort(), "Couldn't connect"},
      {"POP3 server silent", false, silent.Port(), "no reply within"},
      {"certificate signed by no CA", false, selfSigned.Port(), "self-signed certificate"},
  };
  // The library keeps its mail log by the system's date.
  const QString mailLog = mail::DayLog(folder_.Path() + QStringLiteral("log"), QDate::currentDate());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gblnIsServer = c.isServer;
    gintMailReg = 1;
    gintRegM = 0;
    // Only the self-signed case gets the right password. Its failure can then come only from the
    // certificate, while the other cases fail on the login or the connection.
    gstrAuthPsw = c.popPort == selfSigned.Port() ? QStringLiteral("poppw") : QStringLiteral("not-the-password");
    gstrMailPsw = QStringLiteral("not-the-password");
    mail::SetDefaultPorts(25, c.popPort);
    const int connections = smtp_->Connections();
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(Deliver(QStringLiteral("a@example.jp"), QStringLiteral("件名"), QStringLiteral("本文"),
                      QStringLiteral("山田"), QString(), QString(), true),
              MailResult::ServerFailed);
    // Within the limit plus 900 ms, i.e. under 1900 ms.
    EXPECT_LT(clock.elapsed(), kLimit * 1000 + 900);
    EXPECT_EQ(smtp_->Connections(), connections) << "nothing may reach the SMTP server";
    EXPECT_FALSE(QFile::exists(TraceFile()));
    QFile file(mailLog);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The log accumulates over the cases, so the search starts at the last failure line, which
    // belongs to this case.
    const QByteArray lastFailure = text.mid(text.lastIndexOf("==== failed: "));
    EXPECT_TRUE(lastFailure.startsWith("==== failed: POP3: ")) << lastFailure.constData();
    EXPECT_TRUE(lastFailure.contains(c.reason)) << lastFailure.constData();
  }
  QFile file(mailLog);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray log = file.readAll();
  // Exactly one POP3 failure line per case, five in all.
  EXPECT_EQ(log.count("==== failed: POP3: "), int(std::size(cases)));
  EXPECT_FALSE(log.contains(" SMTP ")) << "no dialogue of the mail itself";
  EXPECT_FALSE(log.contains("not-the-password"));
}

// ---- sending ------------------------------------------------------------------------------------

TEST_F(DeliverMailTest, SendFailuresAreReportedWithinTheTimeLimit) {
  // Send failures must also end within the one-second limit and return SendFailed.
  mail::SetLimits({kLimit, kLimit, kLimit});
  testsupport::SmtpServer rejecting, dropping, hanging;
  testsupport::SilentServer silent;
  testsupport::SmtpOptions reject;
  reject.rejectRecipient = QStringLiteral("nobody");
  testsupport::SmtpOptions drop;
  // The attachment written below is 20000 bytes, so the DATA phase passes the 1000-byte point at
  // which this server drops the connection.
  drop.dropDataAfter = 1000;
  testsupport::SmtpOptions hang;
  hang.hangAfterData = true;
  ASSERT_TRUE(rejecting.Start(reject) && dropping.Start(drop) && hanging.Start(hang) && silent.Start());
  folder_.WriteBytes(QStringLiteral("ScanData/p.jpg"), QByteArray(20000, 'p'));
  struct Case {
    const char* what;
    int port;
    QString recipients;
  } cases[] = {
      {"server down", testsupport::UnusedPort(), QStringLiteral("a@example.jp")},
      {"recipient rejected", rejecting.Port(), QStringLiteral("a@example.jp;nobody@example.jp")},
      {"connection closed in DATA", dropping.Port(), QStringLiteral("a@example.jp")},
      {"silent server", silent.Port(), QStringLiteral("a@example.jp")},
      {"no answer to the data", hanging.Port(), QStringLiteral("a@example.jp")},
      {"no usable recipient", smtp_->Port(), QStringLiteral(";")},
  };
  // The last case reaches the working shared server but has no usable recipient, since ";" holds
  // none. It still has to end in SendFailed.
  for (const Case& c : cases) {
    gintPort = c.port;
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(Deliver(c.recipients, QStringLiteral("件名"), QStringLiteral("本文"), QStringLiteral("山田"),
                      folder_.Path() + QStringLiteral("ScanData/p.jpg"), QString(), true),
              MailResult::SendFailed)
        << c.what;
    // One time limit and a little: a clean-up that waited for the server again would take two.
    EXPECT_LT(clock.elapsed(), kLimit * 1000 + 900) << c.what;
  }
  // None of the faulty servers may have stored a message.
  EXPECT_TRUE(rejecting.Messages().isEmpty());
  EXPECT_TRUE(dropping.Messages().isEmpty());
  EXPECT_TRUE(hanging.Messages().isEmpty());
}

TEST_F(DeliverMailTest, TraceVariantWritesTheDaysTraceFileWithoutThePassword) {
  testsupport::SmtpServer guarded;
  ASSERT_TRUE(guarded.Start({QStringLiteral("smtpuser"), QStringLiteral("Sm7p-pw")}));
  gintMailReg = 1;
  gintRegM = 1;
  gstrAuthID = QStringLiteral("smtpuser");
  gstrAuthPsw = QStringLiteral("Sm7p-pw");
  gintPort = guarded.Port();
  ASSERT_EQ(Deliver(QStringLiteral("a@example.jp")), MailResult::Sent);
  // The same send without the trace flag must not create the day's trace file.
  EXPECT_FALSE(QFile::exists(TraceFile())) << "the plain variant keeps no trace";
  ASSERT_EQ(Deliver(QStringLiteral("a@example.jp"), QStringLiteral("件名"), QStringLiteral("本文"),
                    QStringLiteral("山田"), QString(), QString(), true),
            MailResult::Sent);
  QFile file(TraceFile());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray trace = file.readAll();
  EXPECT_TRUE(trace.contains("> AUTH LOGIN"));
  EXPECT_TRUE(trace.contains("> RCPT TO:<a@example.jp>"));
  EXPECT_FALSE(trace.contains("Sm7p-pw"));
  // AUTH LOGIN carries the password in base64, so both the plain and the base64 form are searched
  // for.
  EXPECT_FALSE(trace.contains(QByteArray("Sm7p-pw").toBase64()));
}

// The zero-delay timer can fire only when DeliverMail processes pending events. Finding the old
// message count proves it ran before the server stored the mail. A value still at -1 would show it
// never ran.
TEST_F(DeliverMailTest, WaitingEventsAreDeliveredOnceBeforeTheMailGoesOut) {
  const int stored = int(smtp_->Messages().size());
  int storedWhenDelivered = -1;
  QTimer::singleShot(0, [&] { storedWhenDelivered = int(smtp_->Messages().size()); });
  ASSERT_EQ(Deliver(QStringLiteral("a@example.jp")), MailResult::Sent);
  EXPECT_EQ(storedWhenDelivered, stored);
}

// ---- dial-up --------------------------------------------------------------------------------

TEST_F(DeliverMailTest, DialUpOnlyWhenAnEntryIsSetAndNoConnectionIsUp) {
  // Serves as the phone book and remote-access side for these tests. It counts dials and records
  // the arguments and password options they were given.
  testsupport::FakeDialup fake;
  fake.AddEntry(QStringLiteral("office"), "user taro\n");
  glngPauseTime = 0;

  // No entry: the remote-access side is never asked, even without any connection.
  ASSERT_EQ(Deliver(QStringLiteral("a@example.jp")), MailResult::Sent);
  EXPECT_EQ(fake.Dials(), 0);

  // A connection of another entry is up: nothing is dialled.
  fake.SetInterface(QStringLiteral("ppp3"), true);
  ASSERT_EQ(Deliver(QStringLiteral("a@example.jp"), QStringLiteral("s"), QStringLiteral("b"),
                    QStringLiteral("n"), QString(), QStringLiteral("office")),
            MailResult::Sent);
  EXPECT_EQ(fake.Dials(), 0);

  // No connection: the entry is dialled with its user, and the mail goes out.
  fake.SetInterface(QStringLiteral("ppp3"), false);
  ASSERT_EQ(Deliver(QStringLiteral("a@example.jp"), QStringLiteral("s"), QStringLiteral("b"),
                    QStringLiteral("n"), QString(), QStringLiteral("office")),
            MailResult::Sent);
  ASSERT_EQ(fake.Dials(), 1);
  // The user goes on the command line after the entry name and "updetach".
  EXPECT_EQ(fake.Arguments().mid(0, 5), (QStringList{"call", "office", "updetach", "user", "taro"}));
  // The dial password reaches the remote-access side only through the options text, not among the
  // arguments.
  EXPECT_EQ(fake.PasswordOptions(), QStringLiteral("password \"dialpw\"\n"));

  // The connection stays up: the next mail does not dial.
  ASSERT_EQ(Deliver(QStringLiteral("a@example.jp"), QStringLiteral("s"), QStringLiteral("b"),
                    QStringLiteral("n"), QString(), QStringLiteral("office")),
            MailResult::Sent);
  // The interface brought up by the dial is still up, so the count stays at 1.
  EXPECT_EQ(fake.Dials(), 1);
}

// A failed dial ends the delivery with DialUpFailed, before any POP or SMTP connection.
TEST_F(DeliverMailTest, FailedDialUpStopsBeforeLoginAndSend) {
  testsupport::FakeDialup fake;
  fake.AddEntry(QStringLiteral("office"), "\n");
  fake.SetDial(testsupport::FakeDialup::Dial::Fail);
  glngPauseTime = 0;
  gintMailReg = 1;
  gintRegM = 0;
  const int smtpConnections = smtp_->Connections();
  const int popConnections = pop_->Connections();
  for (const QString& entry : {QStringLiteral("office"), QStringLiteral("missing")}) {
    EXPECT_EQ(Deliver(QStringLiteral("a@example.jp"), QStringLiteral("s"), QStringLiteral("b"),
                      QStringLiteral("n"), QString(), entry, true),
              MailResult::DialUpFailed);
  }
  // Only "office" reaches a dial. The "missing" entry, which is not in the phone book, fails
  // without dialling.
  EXPECT_EQ(fake.Dials(), 1);
  EXPECT_EQ(smtp_->Connections(), smtpConnections);
  EXPECT_EQ(pop_->Connections(), popConnections);
  // No trace file is written even with trace on, because the delivery stops before the mail
  // dialogue begins.
  EXPECT_FALSE(QFile::exists(TraceFile()));
}

}  // namespace
