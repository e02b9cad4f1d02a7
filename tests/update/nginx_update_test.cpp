// The hot update against a production web server: nginx on 127.0.0.1, configured at test time,
// serving the test's content folder.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <thread>

#include "downloader_support.h"
#include "platform/web/web_request.h"
#include "update/dev_server.h"
#include "update/packer.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawn below, so nginx starts
// with the environment of the test process.
extern char** environ;

namespace hs::testing {
namespace {

// Binds a socket to loopback with port 0, which makes the kernel pick an unused port, and reads
// the choice back with getsockname. The socket is closed before the return because nginx has to
// bind the same port itself. Returns 0 if either call fails.
int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

// Tries a plain TCP connect to loopback and closes it at once, so the answer is whether something
// listens there. No request is sent, and no TLS handshake is made, so the probe works for both
// kinds of server.
bool Accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// Returns the first of two fixed paths that exists and does not search PATH. An empty result is
// what SetUp takes as "not installed".
std::string NginxBinary() {
  for (const char* p : {"/usr/sbin/nginx", "/usr/bin/nginx"})
    if (fs::exists(p)) return p;
  return {};
}

// nginx as a child process, stopped by the destructor. With a certificate and key (PEM files) it
// speaks HTTPS with HTTP/2, and its log lines end with the protocol and the connection's number.
class Nginx {
 public:
  // nginx opens both files itself when it starts, so they must be on disk before the constructor
  // runs.
  struct Tls {
    fs::path cert, key;
  };
  // Writes a complete configuration into dir, starts nginx on it and waits until it accepts
  // connections. A start that fails does not throw: callers have to check running() and can find
  // the reason in dir's error.log.
  Nginx(const fs::path& dir, const fs::path& root, std::optional<Tls> tls = std::nullopt)
      : dir_(dir), tls_(tls.has_value()) {
    // This also creates dir itself, which the configuration and the logs need. nginx makes the
    // last folder of a temp path but not the folders above it.
    fs::create_directories(dir / "tmp");
    port_ = FreePort();
    std::ostringstream conf;
    // With "daemon off" the spawned process stays the nginx master. Otherwise it would fork and
    // exit, and pid_ would no longer name the server to stop. When started as root, nginx would
    // switch its workers to an unprivileged user that may not be able to read the test's folders,
    // hence "user root".
    conf << "daemon off;\nworker_processes 1;\n"
         << (::geteuid() == 0 ? "user root;\n" : "") << "pid " << (dir / "nginx.pid").string()
         << ";\nerror_log " << (dir / "error.log").string() << ";\n"
         << "events { worker_connections 64; }\n"
         << "http {\n"
         << "  log_format ranges '$request_uri \"$http_range\" $status $body_bytes_sent"
         << (tls ? " $server_protocol $connection" : "") << "';\n"
         << "  access_log " << (dir / "access.log").string() << " ranges;\n";
    // nginx creates these folders at start even when nothing is proxied, and the built-in defaults
    // may lie where an ordinary user cannot write.
    for (const char* t : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
      conf << "  " << t << "_temp_path " << (dir / "tmp" / t).string() << ";\n";
    conf << "  server {\n    listen 127.0.0.1:" << port_ << (tls ? " ssl http2" : "") << ";\n";
    if (tls)
      conf << "    ssl_certificate " << tls->cert.string() << ";\n    ssl_certificate_key "
           << tls->key.string() << ";\n";
    // The caching rules the guide gives for production servers.
    conf << "    root " << root.string()
         << ";\n    include " HS_SOURCE_DIR "/docs/serving/content-cache.conf;\n  }\n}\n";
    WriteFile(dir / "nginx.conf", conf.str());
    std::string bin = NginxBinary();
    std::string c = (dir / "nginx.conf").string(), p = dir.string();
    // posix_spawn wants a null-terminated array of mutable pointers. These point into bin, c and
    // p, so the three strings must stay alive and unchanged until the call returns.
    std::vector<char*> argv{
        bin.data(), const_cast<char*>("-c"), c.data(), const_cast<char*>("-p"), p.data(), nullptr};
    // posix_spawn returns the error instead of setting errno, and pid_ is not reliable after a
    // failure. Zero then means "no child" for the wait loop, running() and the destructor.
    if (posix_spawn(&pid_, bin.c_str(), nullptr, nullptr, argv.data(), environ) != 0) pid_ = 0;
    // Up to 500 pauses of 10 ms, about 5 seconds. Running out of tries is not reported here;
    // running() shows it afterwards.
    for (int i = 0; i < 500 && pid_ && !Accepts(port_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~Nginx() {
    // The check matters: kill with pid 0 would signal the whole process group, the test included.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      // Waiting reaps the child and makes sure that nginx has let go of its port and files before
      // the destructor returns.
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  // pid_ stays positive even if nginx exits on its own, for example over a bad configuration, so
  // only the connect shows that it serves.
  bool running() const { return pid_ > 0 && Accepts(port_); }
  // Ends without a slash; callers add one where they need a base address.
  std::string url() const {
    return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
  }
  // Access log lines: request URI, Range header in quotes, status, body bytes.
  std::vector<std::string> Log() const {
    std::vector<std::string> lines;
    // The file is read anew on each call and holds everything since the server started. Tests
    // therefore take the size before a step and compare it afterwards.
    std::istringstream in(ReadFile(dir_ / "access.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  fs::path dir_;
  bool tls_ = false;
  int port_ = 0;
  pid_t pid_ = 0;
};

// Each test gets an nginx of its own with an empty log, serving the fixture's serverDir, and the
// Downloader is pointed at it.
class NginxUpdateTest : public DownloaderTest {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and the test body does not run. TearDown still does, with
    // nginx null, which reset() accepts.
    if (NginxBinary().empty()) GTEST_SKIP() << "nginx is not installed (scripts/setup.sh)";
    nginx = std::make_unique<Nginx>(base / "nginx", serverDir);
    ASSERT_TRUE(nginx->running()) << ReadFile(base / "nginx/error.log");
    Downloader::SetDownloadAssetsUrl(nginx->url() + "/");
  }
  // Stops the server here, while the folders it serves and logs to still belong to a live fixture.
  void TearDown() override { nginx.reset(); }
  std::unique_ptr<Nginx> nginx;
};

TEST_F(NginxUpdateTest, FullUpdateUpToDateClientAndNewVersion) {
  std::map<std::string, std::string> files = {{"a/one_12345678901234567.bin", Pattern(400000, 1)},
                                              {"a/two_12345678901234567.bin", Pattern(1000, 2)}};
  Publish(files);
  // A transfer cut off earlier: its temporary file holds the first bytes.
  WriteFile(Root() + "a/one_12345678901234567.bin.temp",
            files["a/one_12345678901234567.bin"].substr(0, 123456));

  // The catalogs have to be fetched first; the download status below is worked out against them.
  ASSERT_FALSE(Await(Catalogs()).isNetworkError);
  auto status = Downloader::GetDownloadStatus();
  ASSERT_TRUE(status);
  RunBatch(status);
  ASSERT_FALSE(status->IsNetworkError) << status->Error;
  for (const auto& [p, content] : files) EXPECT_TRUE(ReadFile(Root() + p) == content) << p;
  auto log = nginx->Log();
  // The client asks from the bytes it has up to the file's size, one past the last byte, and the
  // server cuts the range to the file. With 123456 of 400000 bytes present, 400000 - 123456 =
  // 276544 bytes are sent. The second file starts at 0 and gets all of its 1000 bytes.
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "/Android/a/one_12345678901234567.bin \"bytes=123456-400000\" 206 276544"),
            log.end());
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "/Android/a/two_12345678901234567.bin \"bytes=0-1000\" 206 1000"),
            log.end());

  // Up to date: exactly one request, for the digest file, and nothing to fetch.
  size_t before = nginx->Log().size();
  ASSERT_FALSE(Await(Catalogs()).isNetworkError);
  // A null status means that there is nothing to download.
  EXPECT_FALSE(Downloader::GetDownloadStatus());
  log = nginx->Log();
  ASSERT_EQ(log.size(), before + 1);
  // rfind with position 0 is a "starts with" test. The space at the end closes the URI, so a
  // longer name would not match.
  EXPECT_EQ(log.back().rfind("/Android/MD5-v1.txt ", 0), 0u) << log.back();

  // A new content version: only the new file is fetched.
  files.erase("a/two_12345678901234567.bin");
  files["a/two_76543210987654321.bin"] = Pattern(2000, 3);
  std::string digest = Publish(files);
  ASSERT_FALSE(Await(Catalogs()).isNetworkError);
  EXPECT_EQ(Downloader::UpdateMD5(), digest);
  auto next = Downloader::GetDownloadStatus();
  ASSERT_TRUE(next);
  // One entry only: a/one is still listed under its old name and already on disk, so it is not
  // fetched again.
  ASSERT_EQ(next->DownloadList.size(), 1u);
  EXPECT_EQ(next->DownloadList[0].path, "a/two_76543210987654321.bin");
  RunBatch(next);
  ASSERT_FALSE(next->IsNetworkError) << next->Error;
  EXPECT_TRUE(ReadFile(Root() + "a/two_76543210987654321.bin") ==
              files["a/two_76543210987654321.bin"]);
}

TEST_F(NginxUpdateTest, PackedContentDownloadsExtractsAndCleansUp) {
  fs::path content = base / "content";
  WriteFile(content / "assets/resources/greeting.txt", "downloaded greeting");
  WriteFile(content / "assets/resources/notes/one.txt", Pattern(30000, 1));
  WriteFile(content / "assets/resources/notes/two.txt", Pattern(40000, 2));
  PackOptions options;
  options.contentDir = content;
  options.outDir = serverDir;
  options.version = "v1";
  // Only the two notes go into the package; greeting.txt is left to be downloaded on its own, so
  // both ways of delivery are covered.
  options.zipGlobs = {"assets/resources/notes/*"};
  PackResult packed = Pack(options);

  ASSERT_FALSE(Await(Catalogs()).isNetworkError);
  EXPECT_EQ(Downloader::UpdateMD5(), packed.digest);
  auto config = Downloader::GetUpdateConfig();
  ASSERT_TRUE(config);
  ASSERT_EQ(config->zips.size(), 1u);
  for (const auto& f : config->files) EXPECT_TRUE(f.md5.has_value()) << f.path;

  auto status = Downloader::GetDownloadStatus();
  ASSERT_TRUE(status);
  RunBatch(status);
  ASSERT_FALSE(status->IsNetworkError) << status->Error;

  auto zips = Downloader::GetZipConfigs();
  ASSERT_EQ(zips.size(), 1u);
  auto unzip = Downloader::UnZipAllFileAsync(zips, nullptr);
  // Completion is awaited by pumping, not by blocking on the result, so that the runtime keeps
  // stepping meanwhile.
  ASSERT_TRUE(test::PumpUntil([&] { return unzip.IsCompleted(); }));
  ASSERT_TRUE(unzip.Result());
  // Every listed file is on disk now, delivered by the package or on its own.
  for (const auto& f : config->files) {
    EXPECT_TRUE(fs::exists(Root() + f.path)) << f.path;
    EXPECT_EQ(static_cast<int64_t>(fs::file_size(Root() + f.path)), f.size) << f.path;
  }
  // Files that came out of the package count as present, although they were not downloaded one by
  // one.
  EXPECT_FALSE(Downloader::GetDownloadStatus());
  // The clean-up looks at the top of the root folder only: the packer's package folder stays.
  WriteFile(Root() + "stale-top-level.bin", "xyz");
  EXPECT_EQ(Downloader::DeleteAllInvalidAssets(true), 3);
  for (const auto& f : config->files) EXPECT_TRUE(fs::exists(Root() + f.path)) << f.path;

  // The next launch: one request for the digest file, nothing to fetch.
  size_t before = nginx->Log().size();
  ASSERT_FALSE(Await(Catalogs()).isNetworkError);
  EXPECT_FALSE(Downloader::GetDownloadStatus());
  EXPECT_EQ(nginx->Log().size(), before + 1);
}

TEST_F(NginxUpdateTest, ServesNamesThatTheAddressEncodes) {
  FetchPackedNamesThatNeedEncoding();
}

// The development server sends the caching headers of the production rules nginx runs here.
TEST_F(NginxUpdateTest, TheDevelopmentServerCachesAsTheProductionRulesSay) {
  const char* immutable = "public, max-age=31536000, immutable";
  // The immutable rule wants a dash and exactly 16 lower-case hex digits at the end of the file
  // name, before any extensions. The last four cases each miss it by one thing: a letter that is
  // not hex, upper case, a 17th digit, and a suffix on the folder instead of the file. An empty
  // expectation means no Cache-Control header, for which get_header_value returns an empty string.
  const std::pair<const char*, const char*> cases[] = {
      {"MD5-1.0.0.txt", "no-cache"},
      {"Update-1.0.0.json", "no-cache"},
      {"assets/resources/greeting-b9dfde5cf49a294f.txt", immutable},
      {"android-6f0fd5549ae2b7dc", immutable},
      {"packages/package1-23b9d81b75b56ce4.zip", immutable},
      {"a.b-0123456789abcdef.tar.gz", immutable},
      {"notes.txt", ""},
      {"a-0123456789abcdeg.txt", ""},
      {"a-0123456789ABCDEF.txt", ""},
      {"a-0123456789abcdef0.txt", ""},
      {"dir-0123456789abcdef/plain.txt", ""},
  };
  for (const auto& [path, _] : cases) WriteFile(serverDir / "Android" / path, "x");
  DevServer dev(serverDir.string());
  httplib::Client devClient("127.0.0.1", dev.Start());
  httplib::Client nginxClient(nginx->url());
  for (const auto& [path, expected] : cases) {
    std::string url = std::string("/Android/") + path;
    auto fromNginx = nginxClient.Get(url);
    auto fromDev = devClient.Get(url);
    // A result is false when no response arrived at all; dereferencing it below would then be
    // invalid.
    ASSERT_TRUE(fromNginx && fromDev) << path;
    EXPECT_EQ(fromNginx->get_header_value("Cache-Control"), expected) << path;
    EXPECT_EQ(fromDev->get_header_value("Cache-Control"), expected) << path;
  }
}

// Over HTTP/2 the transfers of a concurrent batch share one connection (libcurl multiplexes them),
// the server's certificate trusted through the request.
TEST_F(NginxUpdateTest, ConcurrentBatchSharesOneHttp2Connection) {
  // The name must be the address that url() uses, since the client checks the certificate against
  // the host it connects to.
  test::SelfSignedCertificate cert("127.0.0.1");
  const fs::path certFile = base / "tls/cert.pem", keyFile = base / "tls/key.pem";
  WriteFile(certFile, cert.pem());
  {
    BIO* bio = BIO_new(BIO_s_mem());
    // The null cipher writes the key unencrypted, so nginx can load it without asking for a
    // passphrase.
    ASSERT_EQ(PEM_write_bio_PrivateKey(bio, cert.key(), nullptr, nullptr, 0, nullptr, nullptr), 1);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    // data points into memory that the BIO owns and has no terminator, so it is copied by length
    // before BIO_free.
    WriteFile(keyFile, std::string(data, static_cast<size_t>(n)));
    BIO_free(bio);
  }
  // The new server starts before the assignment destroys the one from SetUp, so both run for a
  // moment. Each has its own folder and port, and this log holds only the requests made over TLS.
  nginx = std::make_unique<Nginx>(base / "nginx-tls", serverDir, Nginx::Tls{certFile, keyFile});
  ASSERT_TRUE(nginx->running()) << ReadFile(base / "nginx-tls/error.log");
  Downloader::SetDownloadAssetsUrl(nginx->url() + "/");

  std::map<std::string, std::string> files;
  for (int i = 0; i < 12; ++i) files["h2/f" + std::to_string(i) + ".bin"] = Pattern(150000, 60 + i);
  Publish(files);
  // A batch of its own, so that only the batch's requests need the certificate.
  auto status = std::make_shared<DownloadStatus>();
  for (const auto& [p, content] : files) {
    DownAssetsInfo info(p);
    info.size = static_cast<int64_t>(content.size());
    // The list is built by hand, so the totals that normally come with a status must be kept in
    // step with it.
    status->DownloadList.push_back(info);
    status->TotalBytes += info.size;
    status->TotalFiles += 1;
  }
  int requests = 0;
  auto c = host->StartCoroutine(Downloader::DownloadAssetsConcurrently(
      status,
      [&](const std::shared_ptr<WebRequest>& r) {
        ++requests;
        // Without this the transfer would fail verification, because no public authority signed
        // the certificate.
        r->set_trustedCertificates(certFile.string());
      },
      6));
  ASSERT_TRUE(test::PumpUntil([&] { return c->done(); }, std::chrono::seconds(30)));
  ASSERT_FALSE(status->IsNetworkError) << status->Error;
  EXPECT_EQ(status->DownloadedFiles, 12);
  // One request per file, so no transfer was retried or split.
  EXPECT_EQ(requests, 12);
  for (const auto& [p, content] : files) EXPECT_TRUE(ReadFile(Root() + p) == content) << p;

  std::set<std::string> protocols, connections;
  int logged = 0;
  for (const auto& line : nginx->Log()) {
    // Only the batch's own lines are counted.
    if (line.find("/h2/") == std::string::npos) continue;
    ++logged;
    std::istringstream in(line);
    std::vector<std::string> fields;
    for (std::string f; in >> f;) fields.push_back(f);
    ASSERT_GE(fields.size(), 2u) << line;
    // The log format ends with the protocol and the connection number. Counting from the end keeps
    // this independent of the fields before them.
    protocols.insert(fields[fields.size() - 2]);
    connections.insert(fields.back());
  }
  // Also makes sure that the two sets below were filled from all 12 transfers.
  EXPECT_EQ(logged, 12);
  EXPECT_EQ(protocols, std::set<std::string>{"HTTP/2.0"});
  // nginx numbers its connections, so a single distinct value means that all the requests
  // travelled over one.
  EXPECT_EQ(connections.size(), 1u);
}

}  // namespace
}  // namespace hs::testing
