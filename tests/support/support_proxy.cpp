/*
 * Relays loopback TCP connections between test clients and a target port on one background thread,
 * which can hold back server replies and drop the reply to one marked client message. Start binds
 * the listening socket and launches Run; Hold, HoldAfter and LoseReplyAfter set fields under
 * mutex_ and write to the wake pipe, and Run reads those fields at the top of each poll round.
 * Each accepted client gets a Pair whose server bytes collect in held and are forwarded only while
 * no hold is in force. The destructor sets stop_, wakes the loop and joins it before closing the
 * sockets.
 */
#include "support/support_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "support/support_postgres.h"
#include "support/support_program.h"

namespace testsupport {
namespace {

// One relayed connection; ClosePair sets both descriptors to -1, which makes Run skip the pair and
// erase it at the end of the round.
struct Pair {
  int client = -1;
  int server = -1;
  QByteArray held;     // from the server, kept back
  bool dropping = false;  // the reply to the marked message is to be lost
};

// Loops because send may accept fewer bytes than asked; MSG_NOSIGNAL turns a write to a closed
// peer into a failed call instead of a SIGPIPE, and a zero or negative result ends the copy with
// false.
bool WriteAll(int fd, const QByteArray& bytes) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done), MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

int ConnectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

void ClosePair(Pair& pair) {
  if (pair.client >= 0) ::close(pair.client);
  if (pair.server >= 0) ::close(pair.server);
  pair.client = pair.server = -1;
}

}  // namespace

// Wake breaks the thread out of poll at once instead of waiting out the 200 ms timeout, so join
// returns promptly; the sockets are closed only after the thread has stopped using them.
TcpProxy::~TcpProxy() {
  stop_ = true;
  Wake();
  if (thread_.joinable()) thread_.join();
  for (int fd : {listen_, wake_[0], wake_[1]})
    if (fd >= 0) ::close(fd);
}

// Binding port 0 lets the kernel choose, and getsockname reads the chosen one back into port_. On
// any failure no thread is started and false is returned; listen_ is still closed by the
// destructor.
bool TcpProxy::Start(int targetPort) {
  target_ = targetPort;
  listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_, 16) != 0 || ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
    return false;
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Run(); });
  return true;
}

void TcpProxy::Hold(bool on, int atMostMs) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    hold_ = on;
    // Example: Hold(true, 500) sets holdUntil_ to now plus 500 ms, and the first Run round after
    // that clears hold_; with atMostMs 0, or when switching off, the deadline is the far future.
    holdUntil_ = on && atMostMs > 0 ? std::chrono::steady_clock::now() + std::chrono::milliseconds(atMostMs)
                                     : std::chrono::steady_clock::time_point::max();
  }
  Wake();
}

void TcpProxy::HoldAfter(const QByteArray& marker, int atMostMs) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    holdMarker_ = marker;
    holdMs_ = atMostMs;
  }
  Wake();
}

void TcpProxy::LoseReplyAfter(const QByteArray& marker, int refuseMs) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    marker_ = marker;
    refuseMs_ = refuseMs;
  }
  Wake();
}

bool TcpProxy::Refusing() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return std::chrono::steady_clock::now() < refuseUntil_;
}

// The pipe is non-blocking, so a full pipe never blocks the caller; one pending byte is enough to
// wake poll, and the write's result is ignored.
void TcpProxy::Wake() {
  if (wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
}

void TcpProxy::Run() {
  std::vector<Pair> pairs;
  char buffer[65536];
  while (!stop_) {
    // Rebuilt every round: index 0 is the listener, 1 the wake pipe, then each pair's client and
    // server in pair order.
    std::vector<pollfd> fds{{listen_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    for (const Pair& p : pairs) {
      fds.push_back({p.client, POLLIN, 0});
      fds.push_back({p.server, POLLIN, 0});
    }
    // The 200 ms timeout lets an expired hold be noticed even with no traffic; a failed poll, such
    // as one interrupted by a signal, just starts the round over.
    if (::poll(fds.data(), fds.size(), 200) < 0) continue;
    if (fds[1].revents) {
      // Drains every wake byte so the pipe does not stay readable and spin the loop.
      while (::read(wake_[0], buffer, sizeof buffer) > 0) {
      }
    }
    bool hold = false;
    QByteArray marker;
    int refuseMs = 0;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      // A timed hold ends here, so release comes at the first round after the deadline, at most
      // about 200 ms late when nothing else wakes the loop.
      if (hold_ && std::chrono::steady_clock::now() >= holdUntil_) hold_ = false;
      hold = hold_;
      marker = marker_;
      refuseMs = refuseMs_;
    }
    if (fds[0].revents & POLLIN) {
      const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) {
        // While Refusing() is true, or when the target cannot be reached, the client is closed at
        // once and sees a dropped connection.
        const int server = Refusing() ? -1 : ConnectTo(target_);
        if (server < 0)
          ::close(client);
        else
          pairs.push_back({client, server, {}, false});
      }
    }
    for (size_t i = 0; i < pairs.size(); ++i) {
      Pair& p = pairs[i];
      const short fromClient = fds[2 + 2 * i].revents, fromServer = fds[3 + 2 * i].revents;
      if (p.client < 0) continue;
      if (fromClient) {
        const ssize_t n = ::recv(p.client, buffer, sizeof buffer, 0);
        if (n <= 0) {
          ClosePair(p);
          continue;
        }
        const QByteArray data(buffer, n);
        {
          const std::lock_guard<std::mutex> lock(mutex_);
          // Markers are searched only within the bytes of one recv. Firing clears holdMarker_, so
          // HoldAfter acts once, and sets the local hold too, so the reply is kept back from this
          // very round on.
          if (!holdMarker_.isEmpty() && data.contains(holdMarker_)) {
            hold = hold_ = true;
            holdUntil_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(holdMs_);
            holdMarker_.clear();
          }
        }
        // Only the first matching message on any pair is marked: both the shared and the local
        // copy of the marker are cleared.
        if (!marker.isEmpty() && data.contains(marker)) {
          p.dropping = true;
          const std::lock_guard<std::mutex> lock(mutex_);
          marker_.clear();
          marker.clear();
        }
        if (!WriteAll(p.server, data)) {
          ClosePair(p);
          continue;
        }
      }
      if (fromServer) {
        const ssize_t n = ::recv(p.server, buffer, sizeof buffer, 0);
        // A closed or failed server socket still lets bytes already held reach the client below;
        // the pair is closed on a later round once held is empty.
        if (n <= 0 && p.held.isEmpty()) {
          ClosePair(p);
          continue;
        }
        if (p.dropping) {
          // The reply goes nowhere; the client finds its connection closed.
          {
            const std::lock_guard<std::mutex> lock(mutex_);
            // The refusal window starts when the server answers or closes, not when the marker was
            // sent; refuseMs was read at the top of this round.
            refuseUntil_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(refuseMs);
          }
          replyLost_ = true;
          ClosePair(p);
          continue;
        }
        // Server bytes always pass through held, so replies keep their order whether or not a hold
        // is in force.
        if (n > 0) p.held.append(buffer, n);
      }
      if (!hold && !p.held.isEmpty()) {
        if (!WriteAll(p.client, p.held)) {
          ClosePair(p);
          continue;
        }
        p.held.clear();
      }
    }
    // Erasing after the loop keeps pair indexes aligned with fds for the whole round.
    std::erase_if(pairs, [](const Pair& p) { return p.client < 0; });
  }
  for (Pair& p : pairs) ClosePair(p);
}

// Returns false when the shared PostgreSQL server has no port or the proxy cannot start; otherwise
// the folder is pointed at the proxy's port, not the server's.
bool ServeThrough(TcpProxy& proxy, ProgramFolder& folder) {
  const int port = PostgresServer::Shared().Port();
  if (port == 0 || !proxy.Start(port)) return false;
  folder.SetDriver(Driver::PostgreSQL);
  folder.SetServerPort(proxy.Port());
  return true;
}

}  // namespace testsupport
