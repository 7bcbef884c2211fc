#pragma once

// `vetrahub inspect ADDRESS [--user U] [--password P] [--pretty]`: builds the device for one
// miner as the agent does when a miner is added, collects its state once and prints the
// telemetry payload the agent would send (compact JSON, or indented with --pretty). The
// password defaults to the probe password, the user to "root". The password may also come from
// VETRA_MINER_PASSWORD, and "-" as the value of --password or --probe-password reads it from
// standard input: a command line is visible to every user of the computer.

#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "cmd/command_line.h"

namespace cmd {

// Returns the exit status: 0 with the payload and a line feed on `results`; 1 when the
// address is not identified or the payload cannot be written (the error on `progress`); 2 for
// a bad command line.
int runInspect(const std::vector<std::string>& args, const Getenv& getenv, std::ostream& results,
               std::ostream& progress, std::istream& input = std::cin);

// The environment variable of the miner's password.
inline constexpr char kMinerPasswordVariable[] = "VETRA_MINER_PASSWORD";

// The program's entry for "inspect" (args without the word "inspect").
int runInspectCommand(const std::vector<std::string>& args, const Getenv& getenv);

}  // namespace cmd
