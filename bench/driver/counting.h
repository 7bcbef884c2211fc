#pragma once

// What a stretch of work costs beside its CPU time: the heap allocations it makes (every call
// of the malloc family in the process, C++ and C libraries alike, counted by wrappers this
// program puts in front of glibc's), and the system calls it makes, counted by a tracer (ptrace)
// around a copy of the work run in a child process: tracing slows the work far too much for its
// time to mean anything, so the two are measured apart.

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace bench {

// Calls of malloc, calloc, realloc and the aligned forms since the program started.
std::uint64_t allocationsSoFar();

// Marks where the counted stretch of `work` begins and ends; call each once, from the work.
void beginCountedSystemCalls();
void endCountedSystemCalls();

struct SystemCalls {
    std::uint64_t total = 0;
    std::map<std::string, std::uint64_t> byName;  // the common ones by name, others as "#nr"
    std::string failure;                          // why nothing was counted
};

// Runs `work` in a child process under a tracer and counts the system calls it makes, in all
// its threads, between its begin and end marks.
SystemCalls countSystemCalls(const std::function<void()>& work);

}  // namespace bench
