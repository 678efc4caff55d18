// The private cupsd that the ctest fixture "cupsd" starts for a test run
// (tests/fixtures/cupsd.sh). Tests that use it are registered with
// corvada_add_test(... FIXTURES cupsd) and each makes the queues it needs.
#pragma once

#include <string>
#include <vector>

namespace corvada {

// "127.0.0.1:<port>" of the private cupsd, or empty when the fixture is not up.
std::string PrivateCupsdServer();

// Points every CUPS client of this process at the private cupsd by setting
// CUPS_SERVER; call it before the first spooler call of the process. False when
// the fixture is not up.
bool UsePrivateCupsd();

// A queue name no other test of the run uses: prefix, process id and a counter.
std::string UniqueQueueName(const std::string& prefix);

// Adds or replaces an enabled raw queue (no PPD, no filters) that prints to
// deviceUri, for example LoopbackPrinter::DeviceUri(). False with the
// administration tool's message in error when the server refused.
bool AddRawQueue(const std::string& name, const std::string& deviceUri, std::string* error = nullptr);
bool RemoveQueue(const std::string& name);

// A cupsd of the test's own, in a state folder of its own: unlike the shared
// one it may be stopped and started again on the same port, as a print server
// that goes away for a package upgrade and comes back.
class OwnCupsd {
 public:
  // Starts it (tests/fixtures/cupsd.sh start stateDir); ok() tells.
  explicit OwnCupsd(std::string stateDir);
  // Stops it and removes its folder; its logs stay in stateDir/log.
  ~OwnCupsd();
  OwnCupsd(const OwnCupsd&) = delete;
  OwnCupsd& operator=(const OwnCupsd&) = delete;

  bool ok() const { return !m_server.empty(); }
  // "127.0.0.1:<port>", a value for CUPS_SERVER and lpadmin -h.
  const std::string& Server() const { return m_server; }
  // cupsd ends; its queues and port are kept for Resume.
  bool Pause();
  // cupsd runs again, on the same port.
  bool Resume();

 private:
  std::string m_state;
  std::string m_server;
};

// Runs a program (no shell) and returns its exit code, or -1 when it could not
// be started; output receives what it wrote to stdout and stderr.
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr);

}  // namespace corvada
