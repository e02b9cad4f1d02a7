// The development content server (`hotshell serve`): byte ranges as a production server answers
// them, nothing outside its folder, and slow clients that cannot hold it up.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <regex>
#include <string_view>
#include <thread>

#include "downloader_support.h"
#include "update/dev_server.h"

namespace hs::testing {
namespace {

using namespace std::chrono_literals;

// A plain TCP client on 127.0.0.1 that sends what it is given.
class RawConnection {
 public:
  // A failed connect raises nothing here: connected_ stays false and each later Send returns
  // false.
  explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~RawConnection() { ::close(fd_); }
  // A copy would close the same descriptor twice, the second time perhaps after the number had
  // been given to another connection.
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // MSG_NOSIGNAL matters because callers go on sending after the server has closed: without it
  // such a send raises SIGPIPE, which by default ends the whole test process. A short send counts
  // as a failure.
  bool Send(std::string_view s) {
    return connected_ &&
           ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size());
  }
  // What the server answers until it ends the connection; none when it does not within `wait`.
  std::optional<std::string> ReadUntilClosed(std::chrono::milliseconds wait) {
    // The deadline is set once, so bytes that keep arriving do not extend the wait.
    auto deadline = std::chrono::steady_clock::now() + wait;
    std::string got;
    char buf[512];
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // This also keeps a negative timeout away from poll, which would then wait without limit.
      if (left <= 0ms) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      // An orderly close (0) and a reset (negative) both count as the end. The result can
      // therefore be an empty string, which is not the same as none.
      if (n <= 0) return got;
      got.append(buf, static_cast<size_t>(n));
    }
  }

 private:
  int fd_;
  bool connected_ = false;
};

class DevServerTest : public DownloaderTest {};

TEST_F(DevServerTest, AnswersRangesLikeAProductionServer) {
  std::string body = Pattern(1000, 9);
  WriteFile(serverDir / "Android/f.bin", body);
  // A real file outside the served folder, for the paths with parent segments below to aim at.
  WriteFile(base / "secret.txt", "secret");
  DevServer dev(serverDir.string());
  int port = dev.Start();
  ASSERT_GT(port, 0);
  httplib::Client client("127.0.0.1", port);
  struct Case {
    const char* range;  // empty: no Range header
    int status;
    std::string body;
    const char* contentRange;
  };
  // The last byte of the 1000 has offset 999, so an end of 1000 is clipped and 300-1000 yields 700
  // bytes. A suffix of -5 means offsets 995 to 999. A start of 1000 is already past the end, hence
  // 416. Two ranges in one header are answered with the whole file.
  const Case cases[] = {
      {"", 200, body, ""},
      {"bytes=300-1000", 206, body.substr(300), "bytes 300-999/1000"},
      {"bytes=0-9", 206, body.substr(0, 10), "bytes 0-9/1000"},
      {"bytes=990-", 206, body.substr(990), "bytes 990-999/1000"},
      {"bytes=-5", 206, body.substr(995), "bytes 995-999/1000"},
      {"bytes=1000-2000", 416, "", "bytes */1000"},
      {"bytes=0-1,5-6", 200, body, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    httplib::Headers headers;
    if (*c.range) headers.emplace("Range", c.range);
    auto res = client.Get("/Android/f.bin", headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    EXPECT_TRUE(res->body == c.body) << res->body.size();
    // A missing header reads as an empty string, so the rows with "" check that no Content-Range
    // is sent.
    EXPECT_EQ(res->get_header_value("Content-Range"), c.contentRange);
  }
  // The last path is an existing folder, which must answer like a missing file.
  for (const char* path :
       {"/Android/missing.bin", "/../secret.txt", "/Android/../../secret.txt", "/Android"}) {
    auto res = client.Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 404) << path;
  }
  dev.Stop();
  EXPECT_THROW(DevServer((base / "nowhere").string()), std::runtime_error);
}

TEST_F(DevServerTest, AccessLogHasOneLinePerRequest) {
  WriteFile(serverDir / "Android/f.bin", Pattern(1000, 3));
  DevServer dev(serverDir.string());
  std::mutex mutex;
  std::vector<std::string> lines;
  dev.SetAccessLog([&](const std::string& line) {
    std::lock_guard lock(mutex);
    lines.push_back(line);
  });
  httplib::Client client("127.0.0.1", dev.Start());
  ASSERT_TRUE(client.Get("/Android/f.bin"));
  ASSERT_TRUE(client.Get("/Android/f.bin", {{"Range", "bytes=10-19"}}));
  ASSERT_TRUE(client.Get("/Android/missing.bin"));
  dev.Stop();
  const std::regex line[] = {
      std::regex(R"(GET /Android/f\.bin - 200 1000 \d+\.\d ms)"),
      std::regex(R"(GET /Android/f\.bin bytes=10-19 206 10 \d+\.\d ms)"),
      std::regex(R"(GET /Android/missing\.bin - 404 9 \d+\.\d ms)"),
  };
  ASSERT_EQ(lines.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(std::regex_match(lines[i], line[i])) << lines[i];
}

TEST_F(DevServerTest, RefusesPathsWithControlCharactersOrBackslashes) {
  WriteFile(serverDir / "Android/a.txt", "text");
  WriteFile(base / "secret.txt", "secret");
  DevServer dev(serverDir.string());
  int port = dev.Start();
  httplib::Client client("127.0.0.1", port);
  struct Case {
    const char* path;
    int status;
  };
  // The check applies to the decoded path: control characters, 7F and backslashes give 400.
  // Encoded dots become ordinary parent segments and give 404, and so does a trailing space, which
  // is allowed but names no file here.
  const Case cases[] = {
      {"/Android/a.txt", 200},
      {"/Android/a.txt%00.jpg", 400},
      {"/Android/a.txt%00", 400},
      {"/Android/a.txt%0A", 400},
      {"/Android/a.txt%0d", 400},
      {"/Android/%01a.txt", 400},
      {"/Android/a.txt%1F", 400},
      {"/Android/a.txt%7F", 400},
      {"/Android%5Ca.txt", 400},
      {"/Android/..%5C..%5Csecret.txt", 400},
      {"/Android/%2e%2e/%2e%2e/secret.txt", 404},
      {"/Android/a.txt%20", 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto res = client.Get(c.path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    // The body must be the file exactly when 200 is expected, so a refusal that still carried the
    // content would fail.
    EXPECT_EQ(res->body == "text", c.status == 200);
  }
}

// Many clients that trickle a request head, one header line at a time: each is cut off after a few
// seconds, and meanwhile a normal request is served at once.
TEST_F(DevServerTest, SlowClientsHoldNobodyUp) {
  WriteFile(serverDir / "Android/a.txt", "text");
  DevServer dev(serverDir.string());
  int port = dev.Start();
  std::vector<std::unique_ptr<RawConnection>> slow;
  // No head gets its closing blank line, so none of these 40 requests is ever complete.
  for (int i = 0; i < 40; ++i) {
    slow.push_back(std::make_unique<RawConnection>(port));
    ASSERT_TRUE(slow.back()->Send("GET /Android/a.txt HTTP/1.1\r\nHost: x\r\n"));
  }
  std::atomic<bool> stop{false};
  // The thread uses slow and stop by reference and must be joined before anything can leave the
  // test. That is why the result of Get is asserted only after the join.
  std::thread trickle([&] {
    for (int i = 0; i < 120 && !stop; ++i) {  // at most 12 s
      for (auto& c : slow) c->Send("X-Slow: 1\r\n");
      std::this_thread::sleep_for(100ms);
    }
  });
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(15s);
  auto start = std::chrono::steady_clock::now();
  auto res = client.Get("/Android/a.txt");
  auto took = std::chrono::steady_clock::now() - start;
  // If the request above took under 3 s, this wait of 9 s is over before the 12 s of trickling
  // are. The server then cut off a client that was still sending, not one that had gone silent.
  bool cutOff = slow.front()->ReadUntilClosed(9s).has_value();
  stop = true;
  trickle.join();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_LT(took, 3s);
  EXPECT_TRUE(cutOff);
}

TEST_F(DevServerTest, OversizedRequestHeadIsNotServed) {
  WriteFile(serverDir / "Android/a.txt", "text");
  DevServer dev(serverDir.string());
  int port = dev.Start();
  RawConnection c(port);
  // Each added line is 109 bytes long, and the head grows until it reaches at least 204800 bytes.
  std::string head = "GET /Android/a.txt HTTP/1.1\r\nHost: x\r\n";
  while (head.size() < 200 * 1024) head += "X-Pad: " + std::string(100, 'p') + "\r\n";
  c.Send(head + "\r\n");  // the server may stop reading, and reset, before all of it is sent
  auto answer = c.ReadUntilClosed(9s);
  ASSERT_TRUE(answer);
  // An empty answer passes too: closing the connection without a reply is also a way of not
  // serving.
  EXPECT_FALSE(answer->starts_with("HTTP/1.1 200")) << *answer;
}

TEST_F(DevServerTest, ServesAWholeUpdateWithResume) {
  std::map<std::string, std::string> files = {{"x/a_12345678901234567.bin", Pattern(250000, 7)}};
  Publish(files);
  DevServer dev(serverDir.string());
  dev.Start();
  Downloader::SetDownloadAssetsUrl(dev.url());
  ASSERT_FALSE(Await(Catalogs()).isNetworkError);
  WriteFile(Root() + "x/a_12345678901234567.bin.temp", files.begin()->second.substr(0, 100000));
  auto status = Downloader::GetDownloadStatus();
  ASSERT_TRUE(status);
  RunBatch(status);
  EXPECT_FALSE(status->IsNetworkError) << status->Error;
  // Of the 250000 bytes, 100000 were already in the temporary file, so only the remaining 150000
  // are counted.
  EXPECT_EQ(status->RecordDownloadedBytes, 150000);
  EXPECT_TRUE(ReadFile(Root() + "x/a_12345678901234567.bin") == files.begin()->second);
}

TEST_F(DevServerTest, ServesNamesThatTheAddressEncodes) {
  DevServer dev(serverDir.string());
  dev.Start();
  Downloader::SetDownloadAssetsUrl(dev.url());
  FetchPackedNamesThatNeedEncoding();
}

}  // namespace
}  // namespace hs::testing
