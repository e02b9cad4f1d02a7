// The development content server (`hotshell serve`): byte ranges as a production server answers
// them, and nothing outside its folder.
#include "downloader_support.h"
#include "update/dev_server.h"

namespace hs::testing {
namespace {

class DevServerTest : public DownloaderTest {};

TEST_F(DevServerTest, AnswersRangesLikeAProductionServer) {
  std::string body = Pattern(1000, 9);
  WriteFile(serverDir / "Android/f.bin", body);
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
    EXPECT_EQ(res->get_header_value("Content-Range"), c.contentRange);
  }
  for (const char* path :
       {"/Android/missing.bin", "/../secret.txt", "/Android/../../secret.txt", "/Android"}) {
    auto res = client.Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 404) << path;
  }
  dev.Stop();
  EXPECT_THROW(DevServer((base / "nowhere").string()), std::runtime_error);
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
