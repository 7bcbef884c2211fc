#pragma once

// `vetrahub scan TARGET...`: finds the miners in address ranges from the command line, for an
// operator on a farm and for tests. A TARGET is one address, a range "first-last" or a block
// "a.b.c.d/n". One line per identified miner goes to the results stream; progress and the
// diagnostics of the subsystems go to standard error.
//
// Also the pieces the operator commands share: results kept apart from diagnostics, and
// running one operation on its own event loop.

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/command_line.h"
#include "common/async.h"
#include "scanner/ip_range.h"

namespace cmd {

// "first-last" -> range, "a.b.c.d/n" -> CIDR, anything else -> one address.
scanner::IPRangeFormat scanTarget(std::string_view text);

// Scans, identifies every responder with the probe credentials and writes, in address order,
// "address<TAB>model<TAB>MAC<TAB>firmware version" per identified miner to `results`.
// Responders that are not identified are reported on `progress` only. With --help the usage
// goes to `results`. Returns the exit status: 0, or 2 for a command line without targets, with a
// target that is not an address, range or block, or with an unknown option.
int runScan(const std::vector<std::string>& args, const Getenv& getenv, std::ostream& results,
            std::ostream& progress);

// The program's entry for "scan" (args without the word "scan").
int runScanCommand(const std::vector<std::string>& args, const Getenv& getenv);

// Keeps the process's standard output for a command's results, for as long as it lives; whatever
// else writes to standard output meanwhile (the subsystems' traces) goes nowhere.
class ResultsOnStdout {
  public:
    ResultsOnStdout();
    ~ResultsOnStdout();
    ResultsOnStdout(const ResultsOnStdout&) = delete;
    ResultsOnStdout& operator=(const ResultsOnStdout&) = delete;

    // Writes all of `text` to the real standard output.
    void write(std::string_view text);

  private:
    int savedStdout_ = -1;
};

// Runs `operation` on a fresh event loop until it ends and hands back its result.
template <class T>
T runToEnd(asio::awaitable<T> operation) {
    asio::io_context loop;
    auto result = asio::co_spawn(loop, std::move(operation), asio::use_future);
    loop.run();
    return result.get();
}

}  // namespace cmd
