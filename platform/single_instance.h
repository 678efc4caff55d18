// One running program per user: a lock file and a Unix-domain socket in the
// user's runtime folder. The first process holds the lock and listens; a later
// one finds the lock taken, sends the show message to the socket and ends, or
// becomes the first itself when the holder releases the lock meanwhile.
// The listener accepts the message only from a peer of the allowed user id.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "common/file_descriptor.h"

namespace corvada {

// What a second start sends to the running instance.
inline constexpr std::string_view kShowMainDialogMessage = "DRAVO_SHOW_MAINDIALOG";

// The folder of the lock and the socket: $XDG_RUNTIME_DIR, else
// /tmp/corvada-hot-folder-<uid> (made with mode 0700); either only when it is
// a real folder (not a link) of this user that nobody else can enter. Empty
// when neither can be used.
[[nodiscard]] std::string GetInstanceRuntimeDirectory();

struct SingleInstanceOptions {
  // Peers of other user ids are turned away.
  uid_t allowedUid = ::getuid();
  // How long a second start keeps trying to reach the running instance (it
  // may still be starting up) or to take its lock (it may be ending, and its
  // exit waits up to 15 s for jobs and workers); how long it waits for an
  // answer each time it got through.
  std::chrono::milliseconds connectLimit{30000};
  std::chrono::milliseconds replyLimit{10000};
  // How long the listener waits for one peer's message.
  std::chrono::milliseconds readLimit{2000};
};

class SingleInstance {
 public:
  enum class Result {
    First,       // this process holds the lock and listens
    Forwarded,   // another instance runs and confirmed the show message
    Failed,      // the lock file or socket could not be made
    NotReached,  // another instance held the lock and did not answer in time
  };

  explicit SingleInstance(std::string directory, SingleInstanceOptions options = {});
  // Stops the listener, removes the socket (when it is still ours) and
  // releases the lock.
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Takes the lock and starts listening, or sends the show message to the
  // instance that holds it. Call once.
  [[nodiscard]] Result Acquire();
  // From any thread: an Acquire still trying to reach the running instance
  // gives up soon (NotReached).
  void Cancel() { m_cancelled = true; }
  [[nodiscard]] bool Cancelled() const { return m_cancelled.load(); }

  // Calls onShow on a thread of its own for every show message from an
  // allowed peer; the peer is answered first. Only after First.
  [[nodiscard]] bool StartListening(std::function<void()> onShow);
  // Ends the listener thread and closes the socket; the lock stays held.
  // Later starts are refused and wait for the lock.
  void StopListening();

  [[nodiscard]] const std::string& LockPath() const { return m_lockPath; }
  [[nodiscard]] const std::string& SocketPath() const { return m_socketPath; }

 private:
  [[nodiscard]] Result BecomeFirst();  // with the lock held: bind and listen
  [[nodiscard]] Result SendShowMessage();
  void Listen();
  void ServePeer(int fd);

  SingleInstanceOptions m_options;
  std::string m_lockPath;
  std::string m_socketPath;
  FileDescriptor m_lock;
  FileDescriptor m_listen;
  FileDescriptor m_wake;  // eventfd that ends the listener
  ino_t m_socketInode = 0;
  std::function<void()> m_onShow;
  std::thread m_thread;
  std::atomic<bool> m_cancelled{false};
};

}  // namespace corvada
