// The FTP object against a real FTP server on 127.0.0.1, in plain and with TLS.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <thread>

#include "ftp/ftp.h"
#include "support/support_servers.h"

namespace {

using testsupport::Joined;

// Failures must come within kLimit; transfers that succeed get room on a loaded machine.
constexpr int kLimit = 1;
// Seconds given to each of the three limits in tests that expect success.
constexpr int kRoom = 10;

// Each test gets its own FTP server on its own port and a temporary folder for local files.
class FtpObject : public ::testing::Test {
 protected:
  void SetUp() override {
    // Limits are set before the server starts so every connection in the test sees them.
    ftp::SetLimits({kRoom, kRoom, kRoom});
    ASSERT_TRUE(server_.Start(QStringLiteral("up"), QStringLiteral("pw"))) << server_.Error().toStdString();
  }
  // Default-constructed limits are restored so lowered limits do not reach the next test.
  void TearDown() override { ftp::SetLimits({}); }

  // Host and port in the "address:port" form that Connect takes.
  QString Host() const { return QStringLiteral("127.0.0.1:") + QString::number(server_.Port()); }
  // Overwrites any earlier file of that name, so a path returned before now holds the new bytes.
  QString Local(const QString& name, const QByteArray& bytes) {
    const QString path = dir_.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }
  QByteArray Remote(const QString& path) const {
    QFile file(server_.Home() + path);
    // A marker that can never equal expected content, so a missing file fails comparisons even
    // against an empty expectation.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }

  testsupport::FtpServer server_;
  QTemporaryDir dir_;
};

TEST_F(FtpObject, FilesArriveByteForByteInFoldersCreatedOnTheWay) {
  QByteArray binary(70000, '\0');
  // Because 7 and 256 share no factor, each 256-byte run holds every byte value once, including
  // zero, CR and LF, so any text-mode conversion or truncation shows.
  for (int i = 0; i < binary.size(); ++i) binary[i] = char(i * 7 % 256);
  const QString record = Local(QStringLiteral("123in.txt"), "2024/05/01,08:15:00,20240501081500.jpg\r\n");
  const QString photo = Local(QStringLiteral("写真 1.jpg"), binary);

  ftp::Ftp ftp;
  ASSERT_EQ(ftp.Connect(Host(), QStringLiteral("up"), QStringLiteral("pw")), 1) << ftp.LastError().toStdString();
  EXPECT_EQ(ftp.PutFile(record, QStringLiteral("/data/abc/log")), 1) << ftp.LastError().toStdString();
  EXPECT_EQ(ftp.PutFile(photo, QStringLiteral("/data/abc/log")), 1) << ftp.LastError().toStdString();
  // A relative target with a doubled and a trailing slash; the check below expects it under
  // /rel/sub.
  EXPECT_EQ(ftp.PutFile(record, QStringLiteral("rel//sub/")), 1) << ftp.LastError().toStdString();
  EXPECT_EQ(ftp.PutFile(record, QStringLiteral("/")), 1) << ftp.LastError().toStdString();
  ftp.Close();
  EXPECT_EQ(Remote(QStringLiteral("/data/abc/log/123in.txt")), "2024/05/01,08:15:00,20240501081500.jpg\r\n");
  EXPECT_TRUE(Remote(QStringLiteral("/data/abc/log/写真 1.jpg")) == binary);
  EXPECT_EQ(Remote(QStringLiteral("/rel/sub/123in.txt")), Remote(QStringLiteral("/123in.txt")));

  // A second upload replaces the file.
  Local(QStringLiteral("123in.txt"), "second\r\n");
  ftp::Ftp again;
  // The result is not checked; the upload that follows is expected to succeed either way.
  again.Connect(Host(), QStringLiteral("up"), QStringLiteral("pw"));
  EXPECT_EQ(again.PutFile(record, QStringLiteral("/data/abc/log")), 1);
  EXPECT_EQ(Remote(QStringLiteral("/data/abc/log/123in.txt")), "second\r\n");
}

TEST_F(FtpObject, FailuresGiveNoPositiveResultWithinTheTimeLimit) {
  // Lowered to one second so each failure must come fast; TearDown restores the defaults.
  ftp::SetLimits({kLimit, kLimit, kLimit});
  const QString record = Local(QStringLiteral("1out.txt"), "x\r\n");
  // Accepts connections but never answers, so only the time limit ends the wait.
  testsupport::SilentServer silent;
  ASSERT_TRUE(silent.Start());
  struct Case {
    const char* what;
    QString host, user, password, local;
  } cases[] = {
      {"wrong password", Host(), QStringLiteral("up"), QStringLiteral("bad"), record},
      {"server down", QStringLiteral("127.0.0.1:") + QString::number(testsupport::UnusedPort()),
       QStringLiteral("up"), QStringLiteral("pw"), record},
      {"silent server", QStringLiteral("127.0.0.1:") + QString::number(silent.Port()),
       QStringLiteral("up"), QStringLiteral("pw"), record},
      {"missing local file", Host(), QStringLiteral("up"), QStringLiteral("pw"), dir_.filePath(QStringLiteral("none.txt"))},
      {"malformed host", QStringLiteral("127.0.0.1/x:21"), QStringLiteral("up"), QStringLiteral("pw"), record},
  };
  for (const Case& c : cases) {
    QElapsedTimer clock;
    clock.start();
    ftp::Ftp ftp;
    ftp.Connect(c.host, c.user, c.password);
    EXPECT_LE(ftp.PutFile(c.local, QStringLiteral("/log")), 0) << c.what;
    EXPECT_FALSE(ftp.LastError().isEmpty()) << c.what;
    ftp.Close();
    // Connect and PutFile each wait one time limit at most.
    EXPECT_LT(clock.elapsed(), 2 * kLimit * 1000 + 900) << c.what;
  }
  // None of the cases, including the wrong password on the real server, may leave the file behind.
  EXPECT_EQ(Remote(QStringLiteral("/log/1out.txt")), "<missing>");

  ftp::Ftp unconnected;
  // PutFile without any Connect must not report success either.
  EXPECT_LE(unconnected.PutFile(record, QStringLiteral("/log")), 0);
}

TEST_F(FtpObject, UploadIsTriedEvenWhenConnectFailed) {
  // Nobody listens while connecting; the server is there by the time of the upload.
  const QString record = Local(QStringLiteral("7in.txt"), "late\r\n");
  const int port = testsupport::UnusedPort();
  ftp::Ftp ftp;
  // The port is unused at this point, so Connect reports 0.
  EXPECT_EQ(ftp.Connect(QStringLiteral("127.0.0.1:") + QString::number(port), QStringLiteral("up"),
                        QStringLiteral("pw")),
            0);
  testsupport::FtpServer late;
  ASSERT_TRUE(late.Start(QStringLiteral("up"), QStringLiteral("pw"), port)) << late.Error().toStdString();
  // The upload succeeds on its own once the server listens on the same port.
  EXPECT_EQ(ftp.PutFile(record, QStringLiteral("/log")), 1) << ftp.LastError().toStdString();
  QFile arrived(late.Home() + QStringLiteral("/log/7in.txt"));
  ASSERT_TRUE(arrived.open(QIODevice::ReadOnly));
  EXPECT_EQ(arrived.readAll(), "late\r\n");
}

TEST_F(FtpObject, TlsIsTakenWhenOfferedForLoginAndFileAndAnUnverifiedServerGetsNothing) {
  testsupport::TestCertificates certs;
  ASSERT_TRUE(certs.Make()) << certs.Error().toStdString();
  // The test CA is given through SSL_CERT_FILE, so the signed certificate verifies and the
  // unsigned one does not.
  const testsupport::TrustedCa ca("SSL_CERT_FILE", certs.Ca());
  const QString record = Local(QStringLiteral("5in.txt"), "tls\r\n");
  enum Outcome { Sent, NothingAtAll, LoginOnly };
  const struct {
    const char* what;
    QString cert;
    testsupport::FtpDataTls data;
    Outcome outcome;
  } cases[] = {
      {"verified", certs.Signed(), testsupport::FtpDataTls::Protect, Sent},
      {"unverified", certs.Unsigned(), testsupport::FtpDataTls::Protect, NothingAtAll},
      // Took AUTH TLS, refuses a protected data channel: the file does not go in plain.
      {"PROT P refused", certs.Signed(), testsupport::FtpDataTls::RefuseProt, LoginOnly},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::FtpServer server;
    ASSERT_TRUE(server.Start(QStringLiteral("up"), QStringLiteral("pw"), 0, c.cert, c.data))
        << server.Error().toStdString();
    const QString host = QStringLiteral("127.0.0.1:") + QString::number(server.Port());
    ftp::Ftp ftp;
    const int connected = ftp.Connect(host, QStringLiteral("up"), QStringLiteral("pw"));
    const int put = ftp.PutFile(record, QStringLiteral("/log"));
    ftp.Close();
    QFile arrived(server.Home() + QStringLiteral("/log/5in.txt"));
    if (c.outcome == Sent) {
      EXPECT_EQ(connected, 1) << ftp.LastError().toStdString();
      EXPECT_EQ(put, 1) << ftp.LastError().toStdString();
      ASSERT_TRUE(arrived.open(QIODevice::ReadOnly));
      EXPECT_EQ(arrived.readAll(), "tls\r\n");
      // The server's log shows both the password and the store command arriving under TLS.
      EXPECT_EQ(Joined(server.Commands()), "PASS tls|STOR tls");
    } else {
      EXPECT_EQ(connected, c.outcome == LoginOnly ? 1 : 0);
      EXPECT_EQ(put, -1);
      EXPECT_FALSE(arrived.exists());
      // An empty log in the unverified case means the password was never sent at all.
      EXPECT_EQ(Joined(server.Commands()), c.outcome == LoginOnly ? "PASS tls" : "") << "nothing in plain";
      if (c.outcome == LoginOnly)
        EXPECT_TRUE(ftp.LastError().contains(QStringLiteral("536"))) << ftp.LastError().toStdString();
      else
        EXPECT_FALSE(ftp.LastError().isEmpty());
    }
  }

  // A server that never answers the data connection's handshake (libcurl waits for it inside
  // a call of its own): the wait ends after a time limit and a little, or soon after the
  // sending thread's job is given up.
  testsupport::FtpServer stalling;
  ASSERT_TRUE(stalling.Start(QStringLiteral("up"), QStringLiteral("pw"), 0, certs.Signed(),
                             testsupport::FtpDataTls::Stall))
      << stalling.Error().toStdString();
  constexpr int kReply = 3;  // room for the server's reply to STOR on a loaded machine
  for (const bool giveUp : {false, true}) {
    // First run: every limit is kReply, so the limit alone ends the stalled handshake. Second run:
    // the other two limits are 600 s, so only the cancel flag can end it in time.
    ftp::SetLimits(giveUp ? net::Limits{kReply, 600, 600} : net::Limits{kReply, kReply, kReply});
    std::atomic<bool> cancel = false;
    // The flag is registered for this thread, which is the one that runs PutFile.
    net::SetThreadCancelFlag(&cancel);
    ftp::Ftp ftp;
    ASSERT_EQ(ftp.Connect(QStringLiteral("127.0.0.1:") + QString::number(stalling.Port()),
                          QStringLiteral("up"), QStringLiteral("pw")),
              1)
        << ftp.LastError().toStdString();
    std::thread canceller([&] {
      // In the first run the thread exits at once and nothing is cancelled.
      if (!giveUp) return;
      std::this_thread::sleep_for(std::chrono::seconds(kReply));
      cancel = true;
    });
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(ftp.PutFile(record, QStringLiteral("/log")), -1);
    // The bound is 2 * (3 + 2) * 1000 = 10000 ms for either run.
    EXPECT_LT(clock.elapsed(), 2 * (kReply + 2) * 1000) << ftp.LastError().toStdString();
    canceller.join();
    // The atomic lives only in this loop pass, so the registered pointer is cleared before it goes
    // out of scope.
    net::SetThreadCancelFlag(nullptr);
  }
  // Restores the fixture's limits, since the plain upload below must succeed.
  ftp::SetLimits({kRoom, kRoom, kRoom});

  // A server that offers no TLS is used as before.
  ftp::Ftp plain;
  // The fixture's server has no certificate, so login and upload go in plain, as its log checks.
  EXPECT_EQ(plain.Connect(Host(), QStringLiteral("up"), QStringLiteral("pw")), 1);
  EXPECT_EQ(plain.PutFile(record, QStringLiteral("/log")), 1) << plain.LastError().toStdString();
  EXPECT_EQ(Joined(server_.Commands()), "PASS plain|STOR plain");
}

}  // namespace
