// Black-box: which page a function_code selects, the in_page flag, and a
// request that is sent SIGTERM while it runs.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "support/cgi_run.h"
#include "support/temp_dir.h"

using namespace test_support;

namespace {

// Each run gets a fresh directory with the same settings and data dir "", so
// two runs that select the same page write the same bytes.
cgi_result run_fresh(const std::map<std::string, std::string>& env) {
  temp_dir dir;
  write_config(dir.path(), "");
  cgi_options options;
  options.cwd = dir.path();
  options.env = env;
  return run_cgi(options);
}

cgi_result get_fresh(const std::string& query) {
  return run_fresh({{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", query}});
}

// Fields that the pages read, so that each of the ten shows something of its
// own and no two codes give the same bytes.
cgi_result get_page(const std::string& query) {
  return get_fresh("id=1&msg_id=1&path=p&" + query);
}

bool is_version_page(const std::string& out) {
  return out.find("VERSION: Velmora Version 3.0.0\n") != std::string::npos;
}

// Every way of writing a code must give the bytes of the plain code's page,
// and the ten plain codes give ten different pages.
TEST(Dispatch, FunctionCodeSelectsHandler) {
  static const struct {
    const char* query;
    int code;
  } cases[] = {
      {"", 1},
      {"qs=x", 1},
      {"function_code=0", 0},
      {"function_code=1", 1},
      {"function_code=2", 2},
      {"function_code=3", 3},
      {"function_code=4", 4},
      {"function_code=5", 5},
      {"function_code=6", 6},
      {"function_code=7", 7},
      {"function_code=8", 8},
      {"function_code=9", 9},
      {"function_code=10", 1},
      {"function_code=-1", 1},
      {"function_code=99999999999999999999", 1},
      {"function_code=-99999999999999999999", 1},
      {"function_code=", 0},
      {"function_code", 0},
      {"function_code=abc", 0},
      {"function_code=3x", 3},
      {"function_code=%2B5", 5},
      {"function_code=+9", 9},
      {"function_code=%20%207", 7},
      {"function_code=4&function_code=2", 2},
  };
  std::string canonical[10];
  for (int code = 0; code < 10; ++code) {
    cgi_result r = get_page("function_code=" + std::to_string(code));
    ASSERT_EQ(r.status, 0) << code;
    ASSERT_EQ(r.out.compare(0, std::strlen(HTTP_HEADER), HTTP_HEADER), 0) << code;
    EXPECT_EQ(is_version_page(r.out), code == 0) << code;
    canonical[code] = r.out;
    for (int other = 0; other < code; ++other) {
      EXPECT_NE(canonical[other], r.out) << other << " and " << code;
    }
  }
  for (const auto& c : cases) {
    cgi_result r = get_page(c.query);
    EXPECT_EQ(r.status, 0) << c.query;
    EXPECT_EQ(r.out, canonical[c.code]) << c.query;
  }
  // No CGI environment at all: an empty form, like an empty query.
  cgi_result r = run_fresh({});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, get_fresh("").out);
}

// (The version page's five-line fragment is checked in version_page_test.)
TEST(Dispatch, InPageLeavesOutTheHeader) {
  for (int code = 0; code < 10; ++code) {
    std::string query = "function_code=" + std::to_string(code);
    cgi_result with = get_page(query + "&in_page=");
    EXPECT_EQ(with.status, 0) << code;
    EXPECT_EQ(with.out.find("Content-Type"), std::string::npos) << code;
    if (code != 0) {
      // Only the version page looks at in_page; the others are unchanged.
      EXPECT_EQ(std::string(HTTP_HEADER) + with.out, get_page(query).out) << code;
    }
  }
}

// The line `name` ("State:", "SigPnd:", ...) of /proc/<pid>/status, or "".
std::string status_line(int pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, name.size(), name) == 0) return line.substr(name.size());
  }
  return std::string();
}

// Polls `done` until it holds; false after a generous timeout.
template <class predicate>
bool wait_for(predicate done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Sends `sig` to a process that sleeps (here: blocked reading its input) and
// returns once the signal has been taken from its queue. Only then is the
// interrupted read's fate decided, so more input written later cannot hide
// a read that failed.
bool signal_sleeping_process(int pid, int sig) {
  unsigned long long bit = 1ULL << (sig - 1);
  auto pending = [pid, bit]() {
    for (const char* queue : {"SigPnd:", "ShdPnd:"}) {
      if (std::strtoull(status_line(pid, queue).c_str(), nullptr, 16) & bit) return true;
    }
    return false;
  };
  auto sleeping = [pid]() {
    return status_line(pid, "State:").find("S (sleeping)") != std::string::npos;
  };
  return wait_for(sleeping) && ::kill(pid, sig) == 0 &&
         wait_for([&pending]() { return !pending(); });
}

// The body arrives in two parts; SIGTERM comes while the program waits for
// the second, which holds the function code. The program must read it all
// and write the version page.
TEST(Dispatch, SigtermWhileWaitingForInputDoesNotStopTheRequest) {
  std::string first = "a=b&function_co";
  std::string rest = "de=0&c=d";
  temp_dir dir;
  write_config(dir.path(), "");
  cgi_options options;
  options.cwd = dir.path();
  options.env = {{"REQUEST_METHOD", "POST"},
                 {"CONTENT_LENGTH", std::to_string(first.size() + rest.size())}};
  options.stdin_bytes = first;
  options.stdin_rest = rest;
  bool signalled = false;
  options.before_rest = [&signalled](int pid) {
    signalled = signal_sleeping_process(pid, SIGTERM);
  };
  cgi_result r = run_cgi(options);
  ASSERT_TRUE(signalled);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, run_post(dir.path(), first + rest).out);
  EXPECT_TRUE(is_version_page(r.out));
}

}  // namespace
