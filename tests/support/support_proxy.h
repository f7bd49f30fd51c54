#pragma once
// A TCP proxy on 127.0.0.1 between a client and a server of the test, which can hold the
// server's replies back (a server or a network that stops answering) and lose the reply to one
// message (a connection cut right after a commit was sent).
//
//   testsupport::TcpProxy proxy;
//   ASSERT_TRUE(proxy.Start(serverPort));
//   ... connect to proxy.Port() ...
//   proxy.Hold(true);   // replies are kept back until Hold(false)
#include <QByteArray>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace testsupport {

class ProgramFolder;

class TcpProxy {
 public:
  TcpProxy() = default;
  ~TcpProxy();
  TcpProxy(const TcpProxy&) = delete;
  TcpProxy& operator=(const TcpProxy&) = delete;

  // Listens on a free 127.0.0.1 port and passes each connection on to `targetPort`.
  bool Start(int targetPort);
  int Port() const { return port_; }

  // While on, what the server sends is kept back; it goes on, in order, once off, or by itself
  // after `atMostMs` (0: only when switched off).
  void Hold(bool on, int atMostMs = 0);
  // Hold(true, atMostMs) once the next client message that contains `marker` has reached the
  // server: its reply and everything after it are kept back.
  void HoldAfter(const QByteArray& marker, int atMostMs);
  // The next client message that contains `marker` reaches the server; the server's reply to it
  // is dropped, that connection is closed at both ends, and for `refuseMs` afterwards new
  // connections are closed as soon as they arrive.
  void LoseReplyAfter(const QByteArray& marker, int refuseMs);
  // Whether a reply was lost so (LoseReplyAfter's marker was seen and its reply dropped).
  bool ReplyLost() const { return replyLost_; }
  // Whether new connections are refused now.
  bool Refusing() const;

 private:
  void Run();
  void Wake();

  int port_ = 0;
  int target_ = 0;
  int listen_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> replyLost_{false};
  mutable std::mutex mutex_;
  std::chrono::steady_clock::time_point refuseUntil_ = std::chrono::steady_clock::time_point::min();
  bool hold_ = false;
  std::chrono::steady_clock::time_point holdUntil_ = std::chrono::steady_clock::time_point::max();
  QByteArray marker_;
  QByteArray holdMarker_;
  int holdMs_ = 0;
  int refuseMs_ = 0;
};

// Starts `proxy` before the test program's PostgreSQL server and makes `folder` a PostgreSQL
// folder whose data source reaches the server through it (before its database is created).
bool ServeThrough(TcpProxy& proxy, ProgramFolder& folder);

}  // namespace testsupport
