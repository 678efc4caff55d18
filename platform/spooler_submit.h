// Submitting one raw job to a CUPS queue: create the job, stream its single
// document in the raw format (application/vnd.cups-raw), then finish it with
// a status check or cancel it.
//
// A submission talks to the server over a connection of its own, so a job
// that is being streamed never blocks other spooler calls of the thread and
// cancelling can simply drop the stream. One submission belongs to one thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace corvada {

class SpoolerSubmission {
 public:
  SpoolerSubmission();
  // A job that was started and neither finished nor cancelled is cancelled.
  ~SpoolerSubmission();
  SpoolerSubmission(const SpoolerSubmission&) = delete;
  SpoolerSubmission& operator=(const SpoolerSubmission&) = delete;

  // Creates a job titled title on queue (the queue's name on the server) and
  // starts its one raw document. Returns the job id, or 0 with ErrorText()
  // when the server cannot be reached, did not answer within the spooler
  // layer's time limit or refused; a job that was created but whose document
  // could not be started is cancelled again.
  [[nodiscard]] std::uint32_t Start(const std::string& queue, const std::string& title);

  // After Start returned 0: no job was created because the server could not
  // be reached (not running, no answer in time, or the connection broke
  // before it answered), rather than because it refused the job. Such a job
  // may be tried again once the server is back.
  [[nodiscard]] bool ServerUnreachable() const { return m_unreachable; }

  // How long one Write may wait for the server to take its data (default five
  // minutes).
  void SetWriteTimeLimit(std::chrono::milliseconds limit) { m_writeLimit = limit; }

  // Sends length bytes of the document. False (with ErrorText()) when the
  // server broke the stream or took nothing for the write limit; the job is
  // then left for Cancel.
  [[nodiscard]] bool Write(const void* data, std::size_t length);

  // Ends the document. True only when the server accepted the whole document.
  [[nodiscard]] bool Finish();

  // Drops the stream and asks the server to cancel the job. Harmless when no
  // job is open.
  void Cancel();

  [[nodiscard]] std::uint32_t JobId() const { return m_jobId; }
  [[nodiscard]] const std::string& ErrorText() const { return m_error; }

 private:
  struct Connection;
  [[nodiscard]] std::string RequestError(const char* fallback) const;

  std::unique_ptr<Connection> m_connection;
  std::chrono::milliseconds m_writeLimit{std::chrono::minutes(5)};
  std::string m_queue;
  std::uint32_t m_jobId = 0;
  bool m_open = false;  // a document stream is active
  bool m_unreachable = false;
  std::string m_error;
};

}  // namespace corvada
