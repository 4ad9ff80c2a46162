#include "forum/net/client.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "tests/support/run.h"

namespace forum2md {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::string_literals;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// `text` in gzip format.
std::string gzipped(const std::string& text) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, text.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A server on 127.0.0.1 whose paths fail a given number of times before
// they answer 200, and which counts the requests of each path.
class FlakyServer {
 public:
  FlakyServer() : server_([this](httplib::Server& s) { routes(s); }) {}
  std::string url(const std::string& path) const { return server_.url(path); }
  int requests(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_[path];
  }

 private:
  void routes(httplib::Server& s) {
    s.Get(R"(/fail/(\d+)/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      const int status = std::stoi(req.matches[1]);
      const int times = std::stoi(req.matches[2]);
      if (count(req.path) <= times) {
        res.status = status;
        if (req.has_param("after")) res.set_header("Retry-After", req.get_param_value("after"));
        return;
      }
      res.set_content("<p>ok</p>", "text/html");
    });
    // The first request of each path waits a second before its 429, so
    // that requests sent together are all under way when the first 429
    // comes back; later ones get 200 at once.
    s.Get(R"(/late429/(\w+))", [this](const httplib::Request& req, httplib::Response& res) {
      if (count(req.path) == 1) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        res.status = 429;
        return;
      }
      res.set_content("<p>ok</p>", "text/html");
    });
    s.Get("/redirect-to-ftp", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("ftp://127.0.0.1/file.txt");
    });
    s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(3 << 20, 'a'), "text/html");
    });
    s.Get("/bomb", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Encoding", "gzip");
      res.set_content(gzipped(std::string(8 << 20, '<')), "text/html");
    });
    s.Get("/slow", [this](const httplib::Request& req, httplib::Response& res) {
      count(req.path);
      std::this_thread::sleep_for(std::chrono::milliseconds(2500));
      res.set_content("late", "text/html");
    });
    s.Get("/agent", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.get_header_value("User-Agent") + "|" + req.get_header_value("Referer") + "|" +
                          req.get_header_value("Cookie"),
                      "text/plain");
    });
  }

  int count(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    return ++counts_[path];
  }
  std::mutex mutex_;
  std::map<std::string, int> counts_;
  support::LoopbackServer server_;  // last: stops before the counts go
};

class ClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { curl_global_init(CURL_GLOBAL_DEFAULT); }
  FlakyServer server_;
};

TEST_F(ClientTest, PassingFaultsAreTriedAgain) {
  const struct {
    std::string path;
    int retries;
    bool ok;
    int attempts;
  } cases[] = {
      {"/fail/500/1", 3, true, 2},
      {"/fail/503/1", 3, true, 2},
      {"/fail/502/2", 1, false, 2},  // out of retries
      {"/fail/404/1", 3, false, 1},  // not a passing fault
      {"/fail/403/1", 3, false, 1},
      {"/fail/500/1", 0, false, 1},  // single runs: no retries
  };
  for (const auto& c : cases) {
    FlakyServer fresh;
    Client::Options settings;
    settings.retries = c.retries;
    Client client(settings);
    FetchResult got = client.get(fresh.url(c.path));
    EXPECT_EQ(got.http.error.empty(), c.ok) << c.path << ": " << got.http.error;
    EXPECT_EQ(got.attempts, c.attempts) << c.path;
    EXPECT_EQ(fresh.requests(c.path), c.attempts) << c.path;
  }
}

TEST_F(ClientTest, BadAddressesFailAtOnce) {
  const struct {
    std::string url;
    std::string error;  // the start of it
  } cases[] = {
      {"not a url", "GET not a url: "},
      {"ftp://127.0.0.1/file.txt", "GET ftp://127.0.0.1/file.txt: "},
      {"http://[::1", "GET http://[::1: "},
      {server_.url("/redirect-to-ftp"), "GET "},  // see the route: a redirect to ftp://
  };
  for (const auto& c : cases) {
    Client::Options settings;
    settings.retries = 3;
    Client client(settings);
    const Clock::time_point start = Clock::now();
    FetchResult got = client.get(c.url);
    EXPECT_EQ(got.http.failure, FetchFailure::kRequest) << c.url;
    EXPECT_TRUE(got.http.badAddress) << c.url;
    EXPECT_FALSE(isPassingFault(got.http)) << c.url;
    EXPECT_TRUE(got.http.error.starts_with(c.error)) << c.url << ": " << got.http.error;
    EXPECT_EQ(got.attempts, 1) << c.url;
    EXPECT_LT(secondsSince(start), 0.5) << c.url;
  }
  // A refused connection is tried again.
  Client::Options settings;
  settings.retries = 1;
  settings.maxWaitSeconds = 0;
  Client client(settings);
  FetchResult refused = client.get("http://127.0.0.1:1/");
  EXPECT_FALSE(refused.http.badAddress);
  EXPECT_EQ(refused.attempts, 2);
}

TEST_F(ClientTest, TooManyRequestsSlowsTheHost) {
  Client::Options settings;
  settings.retries = 2;
  settings.rate = 0;
  Client client(settings);
  auto start = Clock::now();
  FetchResult got = client.get(server_.url("/fail/429/1?after=1"));
  EXPECT_EQ(got.http.error, "");
  EXPECT_EQ(got.attempts, 2);
  EXPECT_GE(secondsSince(start), 0.99);  // Retry-After is the least wait
  // An unlimited host gets one request a second; a limited one half its rate.
  EXPECT_EQ(client.pacer().rateOf("127.0.0.1"), 1.0);
  HostPacer pacer(4);
  pacer.slowDown("h", 0, Clock::now());
  EXPECT_EQ(pacer.rateOf("h"), 2.0);
  EXPECT_EQ(pacer.rateOf("other"), 4.0);
}

// Four jobs whose requests were all under way when the host began to
// answer 429 halve its rate once, not four times; a few answers at the
// lowered rate bring it back.
TEST_F(ClientTest, TooManyRequestsTogetherSlowTheHostOnce) {
  Client::Options settings;
  settings.rate = 20;
  settings.floorShare = 1.0 / 64;
  Client client(settings);
  std::vector<std::thread> jobs;
  for (const char* path : {"a", "b", "c", "d"})
    jobs.emplace_back([&, path] { (void)client.get(server_.url("/late429/"s + path)); });
  for (auto& t : jobs) t.join();
  EXPECT_EQ(client.pacer().rateOf("127.0.0.1"), 10.0);
  for (int i = 0; i < settings.climbAfter; ++i) {
    FetchResult again = client.get(server_.url("/late429/a"));
    EXPECT_EQ(again.http.error, "");
  }
  EXPECT_EQ(client.pacer().rateOf("127.0.0.1"), 20.0);
}

// A time limit the HTTP library refuses fails the request before anything
// is sent, instead of leaving it without a limit.
TEST_F(ClientTest, RefusedOptionFailsTheRequest) {
  RequestOptions options;
  options.timeoutSeconds = 3000000;
  HttpResult got = httpGet(server_.url("/agent"), options);
  EXPECT_EQ(got.failure, FetchFailure::kRequest);
  EXPECT_TRUE(got.error.starts_with("GET " + server_.url("/agent") + ": option TIMEOUT refused: ")) << got.error;
}

// The deadline of a request: no try starts past it and no wait for a
// try again goes past it.
TEST_F(ClientTest, DeadlineEndsTheTries) {
  Client::Options settings;
  settings.retries = 5;
  Client client(settings);
  RequestOptions options;
  options.deadline = Clock::now() + std::chrono::milliseconds(300);
  FetchResult got = client.get(server_.url("/fail/503/9"), options);
  EXPECT_TRUE(got.outOfTime);
  EXPECT_EQ(got.attempts, 1);  // the first wait (at least 0.75 s) would pass it
  EXPECT_EQ(got.http.error, "status code error:503");

  options.deadline = Clock::now();
  FetchResult none = client.get(server_.url("/fail/503/9"), options);
  EXPECT_TRUE(none.outOfTime);
  EXPECT_EQ(none.attempts, 0);
  EXPECT_EQ(none.http.error, "GET " + server_.url("/fail/503/9") + ": out of time");
  EXPECT_EQ(server_.requests("/fail/503/9"), 1);

  // A slow answer is cut at the deadline.
  options.deadline = Clock::now() + std::chrono::milliseconds(500);
  FetchResult slow = client.get(server_.url("/slow"), options);
  EXPECT_TRUE(slow.outOfTime);
  EXPECT_TRUE(slow.http.timedOut) << slow.http.error;
}

TEST_F(ClientTest, RetryAfterBeyondTheLimitFailsAtOnce) {
  Client::Options settings;
  settings.retries = 3;
  settings.maxWaitSeconds = 5;
  Client client(settings);
  auto start = Clock::now();
  FetchResult got = client.get(server_.url("/fail/503/9?after=3600"));
  EXPECT_EQ(got.attempts, 1);
  EXPECT_NE(got.http.error.find("Retry-After"), std::string::npos) << got.http.error;
  EXPECT_LT(secondsSince(start), 5.0);
}

TEST_F(ClientTest, LargeBodiesStopTheReading) {
  RequestOptions options;
  options.maxBodyBytes = 1 << 20;
  HttpResult big = httpGet(server_.url("/big"), options);
  EXPECT_EQ(big.failure, FetchFailure::kTooLarge);
  EXPECT_EQ(big.error, "page too large");
  EXPECT_EQ(big.response.body, "");
  EXPECT_FALSE(isPassingFault(big));
  options.maxBodyBytes = 4 << 20;
  EXPECT_EQ(httpGet(server_.url("/big"), options).response.body.size(), 3u << 20);
  // The limit holds for the body after decompression: 8 MB sent as a few KB.
  HttpResult bomb = httpGet(server_.url("/bomb"), options);
  EXPECT_EQ(bomb.failure, FetchFailure::kTooLarge) << bomb.error;
  options.maxBodyBytes = 0;
  EXPECT_EQ(httpGet(server_.url("/bomb"), options).response.body.size(), 8u << 20);
}

TEST_F(ClientTest, TimeOutsArePassingFaults) {
  Client::Options settings;
  settings.retries = 1;
  settings.request.timeoutSeconds = 1;
  Client client(settings);
  FetchResult got = client.get(server_.url("/slow"));
  EXPECT_TRUE(got.http.timedOut) << got.http.error;
  EXPECT_EQ(got.http.failure, FetchFailure::kRequest);
  EXPECT_EQ(got.attempts, 2);
}

TEST_F(ClientTest, AgentRefererAndCookies) {
  char path[] = "/tmp/forum2md-cookies-XXXXXX";
  int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  const std::string jar =
      "# Netscape HTTP Cookie File\n"
      "127.0.0.1\tFALSE\t/\tFALSE\t0\tsid\tabc\n"
      "#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t0\tauth\txyz\n"
      "other.example\tFALSE\t/\tFALSE\t0\tleak\tno\n";
  ASSERT_EQ(::write(fd, jar.data(), jar.size()), static_cast<ssize_t>(jar.size()));
  ::close(fd);
  RequestOptions options;
  options.userAgent = "probe/1";
  options.referer = "http://127.0.0.1/thread.html";
  options.cookieFile = path;
  HttpResult got = httpGet(server_.url("/agent"), options);
  ::unlink(path);
  ASSERT_EQ(got.error, "");
  const std::string& body = got.response.body;
  EXPECT_TRUE(body.starts_with("probe/1|http://127.0.0.1/thread.html|")) << body;
  EXPECT_NE(body.find("sid=abc"), std::string::npos) << body;
  EXPECT_NE(body.find("auth=xyz"), std::string::npos) << body;
  EXPECT_EQ(body.find("leak"), std::string::npos) << body;

  EXPECT_EQ(httpGet(server_.url("/agent")).response.body, defaultUserAgent() + "||");
}

TEST(RetryAfterTest, SecondsAndDates) {
  const long long now = 1767323045;  // Fri, 02 Jan 2026 03:04:05 GMT
  const struct {
    const char* value;
    long want;
  } cases[] = {
      {"", -1},
      {"0", 0},
      {"120", 120},
      {"99999999999999", 999999999},
      {"Fri, 02 Jan 2026 03:05:05 GMT", 60},
      {"Fri, 02 Jan 2026 03:00:00 GMT", 0},
      {"soon", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(retryAfterSeconds(c.value, now), c.want) << c.value;
}

TEST(ContentLengthTest, DigitsAloneThatFit) {
  const struct {
    const char* value;
    size_t want;
  } cases[] = {
      {"1234", 1234}, {" 52428800\r\n", 52428800}, {"0", 0},           {"", 0},
      {"-5", 0},      {"+5", 0},                   {"1 2", 0},         {"12abc", 0},
      {"0x10", 0},    {"99999999999999999999999", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(contentLengthOf(c.value), c.want) << c.value;
}

// Requests to one host start 1/R s apart, whichever thread sends them.
TEST(HostPacerTest, SpacesRequestsPerHost) {
  HostPacer pacer(20);
  auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&pacer] {
      for (int i = 0; i < 3; ++i) pacer.acquire("a");
    });
  for (auto& t : threads) t.join();
  EXPECT_GE(secondsSince(start), 11 / 20.0 - 0.01);  // 12 starts: 11 gaps

  // Another host is not held up, nor is anything without a limit.
  HostPacer unlimited(0);
  auto quick = Clock::now();
  for (int i = 0; i < 100; ++i) unlimited.acquire("a");
  EXPECT_LT(secondsSince(quick), 0.5);

  std::atomic<bool> cancel{true};
  pacer.slowDown("a", 60, Clock::now());
  EXPECT_FALSE(pacer.acquire("a", &cancel));
  // A start past the deadline is refused at once.
  EXPECT_FALSE(pacer.acquire("a", nullptr, Clock::now() + std::chrono::seconds(1)));
}

// A host's rate after 429s and answers: halved once for the requests under
// way at one rate, never below the floor, doubled back after climbAfter
// answers in a row to requests sent at the lowered rate.
TEST(HostPacerTest, SlowsDownToAFloorAndClimbsBack) {
  const struct {
    double rate;
    std::vector<double> falls;  // after each 429 of a request sent at the current rate
    std::vector<double> climbs;  // after each climbAfter answers
  } cases[] = {
      {8, {4, 2, 2}, {4, 8, 8}},
      {0, {1, 0.5, 0.25, 0.25}, {0.5, 1, 0}},  // no limit: one a second first, none again at the end
  };
  for (const auto& c : cases) {
    HostPacer pacer(HostPacer::Options{c.rate, 0.25, 3});
    // 429s to requests sent before any change: one halving for all.
    const auto before = Clock::now();
    for (int i = 0; i < 4; ++i) pacer.slowDown("h", 0, before);
    EXPECT_EQ(pacer.rateOf("h"), c.falls[0]) << c.rate;
    for (size_t i = 1; i < c.falls.size(); ++i) {
      pacer.slowDown("h", 0, Clock::now());
      EXPECT_EQ(pacer.rateOf("h"), c.falls[i]) << c.rate << " fall " << i;
    }
    // Answers to requests sent before the last change say nothing of the
    // current rate; a 429 breaks a row of answers.
    for (int i = 0; i < 5; ++i) pacer.answered("h", before);
    pacer.answered("h", Clock::now());
    pacer.answered("h", Clock::now());
    pacer.slowDown("h", 0, before);
    EXPECT_EQ(pacer.rateOf("h"), c.falls.back()) << c.rate;
    for (size_t i = 0; i < c.climbs.size(); ++i) {
      for (int k = 0; k < 3; ++k) pacer.answered("h", Clock::now());
      EXPECT_EQ(pacer.rateOf("h"), c.climbs[i]) << c.rate << " climb " << i;
    }
    EXPECT_EQ(pacer.rateOf("other"), c.rate);
  }
}

}  // namespace
}  // namespace forum2md
