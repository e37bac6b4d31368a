/*
 * Reports a fatal error on standard error, then ends the process with code 101; fail_fatally
 * chains the two after naming the calling thread.
 */
#include "common/fatal_report.h"

#include <fmt/format.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace quellvox {
namespace {

std::string current_thread_name() {
  // The main thread's id equals the process id, so it reports as main.
  if (::gettid() == ::getpid()) return "main";
  char name[16] = {};  // the system keeps at most 15 bytes
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return "<unnamed>";
  return name;
}

}  // namespace

void report_failure(std::string_view thread, const SourcePlace& where, std::string_view message) {
  fmt::print(stderr, "thread '{}' panicked at {}:{}:{}:\n{}\n", thread, where.file_name(), where.line(),
             where.column(), message);
}

void end_after_failure() {
  // _exit does not flush stdio buffers, so pending standard output is flushed first.
  std::fflush(stdout);
  _exit(101);
}

void fail_fatally(std::string_view message, SourcePlace where) {
  report_failure(current_thread_name(), where, message);
  end_after_failure();
}

}  // namespace quellvox
