// The queues of the print server as a list of local printers, and the one
// piece of a queue's PPD that the program reads: the keyword that names the
// plug-in files of its printer model.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvada {

struct SpoolerQueue {
  std::string name;         // the queue name, the key CUPS knows it by
  std::string description;  // printer-info, what desktops show as its name; may be empty
  std::string deviceUri;    // where the queue prints; empty when the server did not say
  bool isDefault = false;   // the user's default printer (lpoptions included)

  friend bool operator==(const SpoolerQueue&, const SpoolerQueue&) = default;
};

// The queues of the current CUPS server in its order; lpoptions instances are
// not queues and are skipped, but a default instance makes its queue the
// default. False when the server cannot be reached, does not answer in time
// or refuses, with why in problem (a sentence naming the server, for the
// user) when given, and in LastSpoolerProblem; an empty list with true when
// it has no queues.
[[nodiscard]] bool ListSpoolerQueues(std::vector<SpoolerQueue>& queues, std::string* problem = nullptr);

// The values of every "*<keyword>: "<value>"" line of the queue's PPD, in file
// order. Empty for a queue without a PPD (a raw queue), for an unknown queue
// and when the server does not answer.
[[nodiscard]] std::vector<std::string> ReadQueuePpdValues(const std::string& queue, std::string_view keyword);

// The values of keyword in PPD text; what ReadQueuePpdValues does with the
// file it fetched. Main keywords only: "*Keyword option: ..." is not one.
[[nodiscard]] std::vector<std::string> ParsePpdKeywordValues(std::string_view ppd, std::string_view keyword);

}  // namespace corvada
