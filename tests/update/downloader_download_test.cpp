/*
 * Drives Downloader batches against a local test server and checks the files, counters and
 * requests that result. Tests publish files with a manifest, fetch it, ask GetDownloadStatus what
 * is missing on disk, and run that list through DownloadAssets. Bytes go to a ".temp" file beside
 * the target, which takes the final name once the content is accepted, so a later batch can resume
 * a broken one. Between these steps the tests damage the server's copy, the local files or the
 * answers. A status describes the disk at the moment it was asked for, so a failed batch is
 * followed by a new one.
 */
#include <signal.h>
#include <sys/resource.h>

#include "downloader_support.h"
#include "platform/web/web_request.h"

namespace hs::testing {
namespace {

// The tests rely on a batch taking A first, then B, then C. Faults are set on A or B, and what
// happens to C shows whether the batch went on.
class DownloaderBatchTest : public DownloaderTest {
 protected:
  // Three files a, b, c under a subfolder, each large enough to span several reads.
  void PublishThree(bool withMd5 = false) {
    // The sizes differ and add up to 600000, so a wrong byte total hints at the file that was
    // missed or counted twice.
    files = {{"x/a_12345678901234567.bin", Pattern(300000, 1)},
             {"x/b_12345678901234567.bin", Pattern(200000, 2)},
             {"x/c_12345678901234567.bin", Pattern(100000, 3)}};
    Publish(
        files, {}, withMd5,
        {"x/a_12345678901234567.bin", "x/b_12345678901234567.bin", "x/c_12345678901234567.bin"});
    // The server must be up before the catalogs are awaited, and the manifest they bring is what
    // GetDownloadStatus compares with the disk.
    StartServer();
    Await(Catalogs());
  }
  std::string A() { return "x/a_12345678901234567.bin"; }
  std::string B() { return "x/b_12345678901234567.bin"; }
  std::string C() { return "x/c_12345678901234567.bin"; }
  // Gives one element for each recorded request, in order, so comparing the whole vector also
  // checks how many requests were made. Records pile up until server.ClearRecords() is called.
  std::vector<std::string> RangesSentFor(const std::string& path) {
    std::vector<std::string> out;
    for (const auto& r : server.Requests("/Android/" + path)) out.push_back(r.Header("Range"));
    return out;
  }
  // Expected content by path, used both for publishing and for comparing with what arrives on
  // disk.
  std::map<std::string, std::string> files;
};

TEST_F(DownloaderBatchTest, FullBatchFetchesEveryFileAndCountsBytes) {
  PublishThree();
  auto status = Downloader::GetDownloadStatus();
  ASSERT_TRUE(status);
  // 300000 + 200000 + 100000, as nothing is on disk yet.
  EXPECT_EQ(status->TotalBytes, 600000);
  std::vector<int64_t> downloaded;
  RunBatch(status);
  EXPECT_TRUE(status->IsDone);
  EXPECT_FALSE(status->IsNetworkError) << status->Error;
  EXPECT_EQ(status->DownloadedFiles, 3);
  EXPECT_EQ(status->RecordDownloadedBytes, 600000);
  // Bytes of a finished file move from the temporary counter to the recorded one, so nothing may
  // be left here or the progress would count them twice.
  EXPECT_EQ(status->TempDownloadedBytes, 0);
  EXPECT_DOUBLE_EQ(status->Progress(), 1.0);
  for (const auto& [p, content] : files) {
    EXPECT_TRUE(ReadFile(Root() + p) == content) << p;
    EXPECT_FALSE(fs::exists(Root() + p + ".temp"));
  }
  // The range ends in the entry's size. HTTP range ends are inclusive, so the last byte is really
  // number 299999 and the server cuts the range to the file. The later range checks expect the
  // same form.
  EXPECT_EQ(RangesSentFor(A()), (std::vector<std::string>{"bytes=0-300000"}));
  // A null status means that nothing is left to download.
  EXPECT_FALSE(Downloader::GetDownloadStatus());
}

// A failed entry ends the batch: A stays finished, B leaves an empty temporary file, and C is
// never requested. The next status is built from the disk, so it lists only B and C.
TEST_F(DownloaderBatchTest, SecondOfThreeFailsThenTheNextBatchResumes) {
  PublishThree();
  SetFault(B(), Fault::NotFound);
  auto status = Downloader::GetDownloadStatus();
  RunBatch(status);
  EXPECT_TRUE(status->IsDone);
  EXPECT_TRUE(status->IsNetworkError);
  // The error text is the response's status line, a colon and the full URL.
  EXPECT_EQ(status->Error, "HTTP/1.1 404 Not Found: " + server.url("/Android/" + B()));
  EXPECT_EQ(status->DownloadedFiles, 1);
  EXPECT_TRUE(fs::exists(Root() + A()));
  EXPECT_FALSE(fs::exists(Root() + B()));
  // The server's error page is not taken for the start of the file.
  EXPECT_EQ(fs::file_size(Root() + B() + ".temp"), 0u);
  EXPECT_EQ(server.Hits("/Android/" + C()), 0);

  // The fault must be lifted before the second batch runs, or B would fail again.
  SetFault(B(), Fault::None);
  auto again = Downloader::GetDownloadStatus();
  ASSERT_TRUE(again);
  ASSERT_EQ(again->DownloadList.size(), 2u);
  EXPECT_EQ(again->DownloadList[0].path, B());
  RunBatch(again);
  EXPECT_FALSE(again->IsNetworkError) << again->Error;
  EXPECT_TRUE(ReadFile(Root() + B()) == files[B()]);
  EXPECT_TRUE(ReadFile(Root() + C()) == files[C()]);
}

TEST_F(DownloaderBatchTest, PartialTemporaryFileIsResumedWithARange) {
  PublishThree();
  // The 1000 bytes are a true prefix of A, because the resumed transfer appends to them and the
  // result is compared with the whole file.
  WriteFile(Root() + A() + ".temp", files[A()].substr(0, 1000));
  auto status = Downloader::GetDownloadStatus();
  // Bytes already in the temporary file are not part of the batch's total: 600000 - 1000 = 599000.
  // The recorded bytes checked at the end follow the same rule.
  EXPECT_EQ(status->TotalBytes, 600000 - 1000);
  RunBatch(status);
  EXPECT_EQ(RangesSentFor(A()), (std::vector<std::string>{"bytes=1000-300000"}));
  EXPECT_TRUE(ReadFile(Root() + A()) == files[A()]);
  EXPECT_EQ(status->RecordDownloadedBytes, 600000 - 1000);
}

// Each case breaks the transfer of A, checks that the batch reports a network error and keeps the
// received prefix, then lifts the fault and checks that the next batch asks only for the rest.
TEST_F(DownloaderBatchTest, TransferFaultsEndAsFailedTransfersAndResume) {
  struct Case {
    const char* name;
    Fault fault;
    bool keepsPrefix;  // the temporary file keeps the bytes that arrived
  };
  const Case cases[] = {
      {"connection reset in the middle of the body", Fault::ResetHalfway, true},
      {"server stops sending (stall watchdog)", Fault::StallHalfway, true},
  };
  PublishThree();
  // Without reconnects a lost connection is the entry's outcome at once.
  rt->settings().downloadRetrySeconds = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    // Both files of A are removed so that each case starts from nothing; otherwise the second case
    // would find A finished and have nothing to break. The error_code overload keeps a missing
    // file from throwing.
    fs::remove(Root() + A(), ec);
    fs::remove(Root() + A() + ".temp", ec);
    SetFault(A(), c.fault);
    auto status = Downloader::GetDownloadStatus();
    ASSERT_TRUE(status);
    // Only the stall case waits for the watchdog, so only it gets the two-second limit. The usual
    // value is put back right after the batch, before the resumed transfer runs.
    rt->settings().webStallSeconds = c.fault == Fault::StallHalfway ? 2 : kStallSeconds;
    RunBatch(status);
    rt->settings().webStallSeconds = kStallSeconds;
    EXPECT_TRUE(status->IsDone);
    EXPECT_TRUE(status->IsNetworkError);
    EXPECT_FALSE(fs::exists(Root() + A()));
    std::string temp = ReadFile(Root() + A() + ".temp");
    // How much arrives before the break depends on timing, so the test asks for some bytes and for
    // a correct prefix, not for an exact size.
    if (c.keepsPrefix) {
      EXPECT_GT(temp.size(), 0u);
      EXPECT_TRUE(temp == files[A()].substr(0, temp.size()));
    }
    SetFault(A(), Fault::None);
    // Drops the broken attempt's request, so that the range check below sees only the resumed one.
    server.ClearRecords();
    auto resumed = Downloader::GetDownloadStatus();
    RunBatch(resumed);
    EXPECT_FALSE(resumed->IsNetworkError) << resumed->Error;
    // With 150000 bytes kept, for example, the request must say "bytes=150000-300000".
    EXPECT_EQ(RangesSentFor(A()),
              (std::vector<std::string>{"bytes=" + std::to_string(temp.size()) + "-300000"}));
    EXPECT_TRUE(ReadFile(Root() + A()) == files[A()]);
  }
}

// In these cases the temporary file cannot simply be appended to, and the batch must still end
// with the right content and no error.
TEST_F(DownloaderBatchTest, AnswersThatDoNotFitTheRangeRestartFromZero) {
  struct Case {
    const char* name;
    Fault fault;
    std::string temp;  // what the temporary file holds before the batch
  };
  PublishThree();
  // Each start would leave a wrong file if it were kept. Appending a whole answer to 5000 bytes
  // gives 305000, the 'z' bytes are no part of A, and the last file is 300008 bytes long against
  // an entry of 300000.
  const Case cases[] = {
      {"200 with the whole file instead of 206", Fault::IgnoreRange, files[A()].substr(0, 5000)},
      {"416 for the range", Fault::Refuse416, std::string(5000, 'z')},
      {"temporary file longer than the entry", Fault::None, files[A()] + "trailing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove(Root() + A(), ec);
    WriteFile(Root() + A() + ".temp", c.temp);
    SetFault(A(), c.fault);
    auto status = Downloader::GetDownloadStatus();
    RunBatch(status);
    EXPECT_FALSE(status->IsNetworkError) << status->Error;
    EXPECT_TRUE(ReadFile(Root() + A()) == files[A()]);
  }
}

// Breaks only B, in two ways that an HTTP status does not show: a short body, caught by the
// length, and a flipped bit, caught by the MD5. The last batch shows that B recovers once the
// server's copy is right.
TEST_F(DownloaderBatchTest, WrongLengthOrHashFailsTheEntry) {
  PublishThree(/*withMd5=*/true);
  // The server's copy is shorter than the manifest says: the transfer succeeds, the file does not.
  std::string full = files[B()];
  // The server's copy changes after the manifest was fetched, so the manifest still holds the old
  // length and hash.
  WriteFile(serverDir / "Android" / B(), full.substr(0, 150000));
  auto status = Downloader::GetDownloadStatus();
  RunBatch(status);
  EXPECT_TRUE(status->IsNetworkError);
  EXPECT_NE(status->Error.find("150000 of 200000"), std::string::npos) << status->Error;
  EXPECT_FALSE(fs::exists(Root() + B()));

  // Right length, wrong bytes: the hash check deletes the temporary file.
  std::string damaged = full;
  // One flipped bit keeps the length at 200000, so only the hash can tell the difference.
  damaged[100] = static_cast<char>(damaged[100] ^ 1);
  WriteFile(serverDir / "Android" / B(), damaged);
  // The temporary file of the short transfer would be resumed from its end, far past offset 100,
  // and the flipped byte would never be fetched.
  fs::remove(Root() + B() + ".temp");
  auto second = Downloader::GetDownloadStatus();
  RunBatch(second);
  EXPECT_TRUE(second->IsNetworkError);
  EXPECT_NE(second->Error.find("MD5"), std::string::npos) << second->Error;
  EXPECT_FALSE(fs::exists(Root() + B()));
  // A full-length temporary file with wrong bytes must not stay, since the next batch would find
  // nothing missing in it and fail on the same hash again.
  EXPECT_FALSE(fs::exists(Root() + B() + ".temp"));

  WriteFile(serverDir / "Android" / B(), full);
  auto third = Downloader::GetDownloadStatus();
  RunBatch(third);
  EXPECT_FALSE(third->IsNetworkError) << third->Error;
  EXPECT_TRUE(ReadFile(Root() + B()) == full);
}

TEST_F(DownloaderBatchTest, FrameByFrameSteps) {
  PublishThree();
  // A complete temporary file needs no request and is moved one frame later.
  WriteFile(Root() + A() + ".temp", files[A()]);
  // With B and C already in place, A is the only entry, and its bytes are all on disk, hence one
  // file and a total of 0.
  for (const auto& p : {B(), C()}) WriteFile(Root() + p, files[p]);
  auto status = Downloader::GetDownloadStatus();
  ASSERT_EQ(status->TotalFiles, 1);
  EXPECT_EQ(status->TotalBytes, 0);
  auto c = host->StartCoroutine(Downloader::DownloadAssets(status, nullptr));
  // StartCoroutine runs the routine up to its first yield. The file still has its temporary name
  // at that point; the move comes with the next Step.
  EXPECT_FALSE(fs::exists(Root() + A()));
  player().Step();
  EXPECT_TRUE(fs::exists(Root() + A()));
  EXPECT_EQ(status->DownloadedFiles, 1);
  EXPECT_TRUE(status->IsDone);
  EXPECT_EQ(server.Hits("/Android/" + A()), 0);

  // An empty list ends at once and leaves IsDone false.
  auto empty = std::make_shared<DownloadStatus>();
  // With no entries the routine finishes inside StartCoroutine, without a frame. Callers cannot
  // rely on IsDone in that case and must look at the coroutine.
  auto e = host->StartCoroutine(Downloader::DownloadAssets(empty, nullptr));
  EXPECT_TRUE(e->done());
  EXPECT_FALSE(empty->IsDone);
}

// Two frames per file: the request, then the outcome with the next request. The digest of a file
// the manifest gives an MD5 for is made while the frame between passes, not in a frame of its own.
TEST_F(DownloaderBatchTest, EachFileTakesTwoFrames) {
  for (bool withMd5 : {false, true}) {
    SCOPED_TRACE(withMd5 ? "with MD5" : "without MD5");
    files.clear();
    for (int i = 0; i < 5; ++i) files["x/f" + std::to_string(i) + ".bin"] = Pattern(40000, 90 + i);
    Publish(files, {}, withMd5);
    UseLocalContentInLockstep();
    auto status = Downloader::GetDownloadStatus();
    ASSERT_TRUE(status);
    auto c = host->StartCoroutine(Downloader::DownloadAssets(status, nullptr));
    std::vector<int> finished;  // after each frame
    // The bound of 100 frames turns a batch that never ends into a failed comparison instead of a
    // hang.
    for (int frame = 0; frame < 100 && !c->done(); ++frame) {
      player().Step();
      finished.push_back(status->DownloadedFiles);
    }
    EXPECT_FALSE(status->IsNetworkError) << status->Error;
    // Starting the coroutine takes no Step, so the first frame still shows 0 and the second shows
    // 1. Five files need ten frames; an extra frame for hashing would lengthen the list in the MD5
    // pass.
    EXPECT_EQ(finished, (std::vector<int>{0, 1, 1, 2, 2, 3, 3, 4, 4, 5}));
  }
}

TEST_F(DownloaderBatchTest, TargetThatAppearsDuringTheBatchIsSkippedUncounted) {
  PublishThree();
  auto status = Downloader::GetDownloadStatus();
  // C is written after the status was made, so it is still in the list although its target exists.
  // Written earlier, it would not be listed at all.
  WriteFile(Root() + C(), files[C()]);
  std::vector<std::string> urls;
  RunBatch(status, [&](const std::shared_ptr<WebRequest>& r) { urls.push_back(r->url()); });
  // The skipped entry is not added to DownloadedFiles, so the count stays at 2 of 3 and the
  // progress does not reach 1.
  EXPECT_EQ(status->DownloadedFiles, 2);
  EXPECT_LT(status->Precent(), 1.0);
  EXPECT_EQ(urls, (std::vector<std::string>{server.url("/Android/" + A()),
                                            server.url("/Android/" + B())}));
}

TEST_F(DownloaderBatchTest, WriteFailureFailsTheBatchAndTheNextBatchResumes) {
  PublishThree();
  auto status = Downloader::GetDownloadStatus();
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // Writing past the file size limit raises SIGXFSZ, which ends the process by default. While it
  // is ignored, the write fails with an error that the downloader can report.
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // Only the soft limit is lowered, because an unprivileged process cannot raise a hard limit
  // again. At 64 KiB, A with its 300000 bytes cannot be written whole.
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // The batch is started and pumped by hand so that the limit can be restored before an assertion
  // may leave the test.
  auto c = host->StartCoroutine(Downloader::DownloadAssets(status, nullptr));
  bool ended = test::PumpUntil([&] { return c->done(); }, std::chrono::seconds(30));
  // The limit and the signal handler belong to the whole process, so they are restored before
  // anything is checked; later tests would otherwise inherit them.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  ASSERT_TRUE(ended);
  EXPECT_TRUE(status->IsDone);
  EXPECT_TRUE(status->IsNetworkError);
  EXPECT_NE(status->Error.find("cannot write the temporary file"), std::string::npos)
      << status->Error;
  EXPECT_FALSE(fs::exists(Root() + A()));
  EXPECT_TRUE(fs::exists(Root() + A() + ".temp"));
  EXPECT_EQ(rt->log().Captured(LogLevel::Error), std::vector<std::string>{});

  server.ClearRecords();
  auto resumed = Downloader::GetDownloadStatus();
  RunBatch(resumed);
  EXPECT_FALSE(resumed->IsNetworkError) << resumed->Error;
  auto ranges = RangesSentFor(A());
  ASSERT_EQ(ranges.size(), 1u);
  // Some bytes up to the limit were kept, so the resumed request must not start at 0. The exact
  // offset is left open.
  EXPECT_NE(ranges[0], "bytes=0-300000");
  EXPECT_TRUE(ReadFile(Root() + A()) == files[A()]);
}

// A server that sends more than an entry holds is stopped on the transfer thread: the entry fails,
// its temporary file keeps what it held before, and few of the bytes sent were taken.
TEST_F(DownloaderBatchTest, TransferPastTheEntrySizeFailsTheEntry) {
  // 64 MiB against an entry of 10 bytes, so a client that reads on to the end is easy to tell from
  // one that stops early.
  constexpr size_t kServed = size_t{64} << 20;
  enum class Answer { Normal, Announced, Unannounced, PartialTooLong, WholeTooLong };
  // Shared between the test body, which picks the answer, and the server's threads, which count,
  // hence the atomics. "sent" counts body bytes handed to the socket, and "open" counts streamed
  // answers not yet released.
  struct Served {
    std::atomic<int> answer{0};
    std::atomic<uint64_t> sent{0};
    std::atomic<int> open{0};
  };
  auto served = std::make_shared<Served>();  // the server's threads may outlive the test body
  const std::string path = "x/s_12345678901234567.bin";
  const std::string content = "0123456789";
  server.Get("/Android/" + path, [this, served, content](const httplib::Request& req,
                                                         httplib::Response& res) {
    auto answer = static_cast<Answer>(served->answer.load());
    if (answer == Answer::Normal)
      return test::TestServer::ServeBytes(
          req, res, content.size(),
          [content](uint64_t o, char* out, size_t n) { std::copy_n(content.data() + o, n, out); });
    if (answer == Answer::WholeTooLong) return res.set_content(content + "!", "text/plain");
    // The header promises the six missing bytes 4 to 9, but the body comes from the chunked
    // provider below and runs on to 64 MiB.
    if (answer == Answer::PartialTooLong) {
      res.status = 206;
      res.set_header("Content-Range", "bytes 4-9/10");
    }
    // Sends at most 1 MiB per call and counts it only after the sink took it. Returning false ends
    // the answer, either because the client has gone or because the server is stopping and must
    // not wait for the rest.
    auto write = [this, served](size_t left, httplib::DataSink& sink) {
      std::string piece(std::min<size_t>(left, 1 << 20), 'z');
      if (server.stopping() || !sink.write(piece.data(), piece.size())) return false;
      served->sent.fetch_add(piece.size());
      return true;
    };
    // Counted before the answer goes out, so the test cannot see 0 before the stream has begun.
    // The release callback takes it back whether the transfer succeeded or not.
    served->open.fetch_add(1);
    auto done = [served](bool) { served->open.fetch_sub(1); };
    // A content provider with a known size sends a Content-Length, so the excess shows in the
    // headers. The chunked one has no length, and the excess shows only as bytes arrive.
    if (answer == Answer::Announced) {
      res.set_content_provider(
          kServed, "application/octet-stream",
          [write](size_t, size_t n, httplib::DataSink& sink) { return write(n, sink); }, done);
    } else {
      res.set_chunked_content_provider(
          "application/octet-stream",
          [write](size_t offset, httplib::DataSink& sink) {
            if (offset >= kServed) {
              sink.done();
              return true;
            }
            return write(kServed - offset, sink);
          },
          done);
    }
  });
  files = {{path, content}};
  Publish(files);
  StartServer();
  Await(Catalogs());

  struct Case {
    const char* name;
    Answer answer;
    std::string temp;  // before the batch, and what it must still be after
  };
  const Case cases[] = {
      {"200 announcing more than the entry", Answer::Announced, ""},
      {"200 without a length, more than the entry", Answer::Unannounced, ""},
      {"206 longer than the missing part", Answer::PartialTooLong, "0123"},
      {"200 to the range, longer than the entry", Answer::WholeTooLong, "0123"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    served->answer = static_cast<int>(c.answer);
    served->sent = 0;
    WriteFile(Root() + path + ".temp", c.temp);
    std::shared_ptr<DownloadHandler> handler;
    auto status = Downloader::GetDownloadStatus();
    ASSERT_TRUE(status);
    // Keeps the request's download handler beyond the batch, so that the number of bytes it took
    // can be read afterwards.
    RunBatch(status, [&](const std::shared_ptr<WebRequest>& r) { handler = r->downloadHandler(); });
    EXPECT_TRUE(status->IsDone);
    EXPECT_TRUE(status->IsNetworkError);
    EXPECT_NE(status->Error.find("response body larger than"), std::string::npos) << status->Error;
    EXPECT_FALSE(fs::exists(Root() + path));
    EXPECT_TRUE(ReadFile(Root() + path + ".temp") == c.temp);
    auto file = std::dynamic_pointer_cast<DownloadHandlerFile>(handler);
    ASSERT_TRUE(file);
    // The handler may take no more than was missing: 10 bytes with an empty temporary file, 6 when
    // "0123" is already there.
    EXPECT_LE(file->received(), content.size() - c.temp.size());
    // WholeTooLong sends its 11 bytes with set_content and touches neither counter, so there is
    // nothing to wait for or measure.
    if (c.answer != Answer::WholeTooLong) {
      // The client closed long before the end of what the server had to send.
      ASSERT_TRUE(test::PumpUntil([&] { return served->open == 0; }, std::chrono::seconds(10)));
      // The server may have sent more than the handler took, since socket buffers hold some of it,
      // so the test only asks for less than the whole.
      EXPECT_LT(served->sent.load(), kServed);
    }
  }

  // The kept temporary file resumes with the server's right answer.
  served->answer = static_cast<int>(Answer::Normal);
  auto status = Downloader::GetDownloadStatus();
  RunBatch(status);
  EXPECT_FALSE(status->IsNetworkError) << status->Error;
  EXPECT_EQ(ReadFile(Root() + path), content);
}

// Runs hand-made batches of one bad entry followed by a good one. The failure must appear in the
// status, not as an exception or a logged error, must stop the batch before the good entry, and
// must write nothing at the outside path.
TEST_F(DownloaderBatchTest, BadEntryFailsTheBatchWithoutEscapingTheRoutine) {
  StartServer();
  // Entries a script may put into a batch of its own; the server has each file it may ask for.
  WriteFile(Root() + "blocker", "a file where a folder is needed");
  fs::create_directories(Root() + "folder");
  // The server holds these with the entry's size of 5 bytes, so a failure comes from the local
  // path and not from a 404 or a wrong length.
  for (const char* p : {"blocker/f.bin", "folder", "later.bin"})
    WriteFile(serverDir / "Android" / p, "12345");
  const fs::path outside = base / "escaped.bin";
  struct Case {
    const char* name;
    std::string path;
    const char* error;  // a part of the batch's Error
  };
  // The NUL case gives its length of 7, because a string built from the bare literal would end
  // after "a". The error text shows the NUL as the two characters \0.
  const Case cases[] = {
      {"NUL", std::string("a\0b.bin", 7), "\"a\\0b.bin\" does not name a file"},
      {"ends with a slash", "d/", "\"d/\" does not name a file"},
      {"ends with a dot segment", "d/.", "does not name a file"},
      {"parent segments", "../escaped.bin", "does not name a file"},
      {"deep parent segments", "x/../../escaped.bin", "does not name a file"},
      {"absolute", outside.string(), "does not name a file"},
      {"backslash parent", "..\\escaped.bin", "does not name a file"},
      {"folder in the way of the temporary file", "blocker/f.bin", "blocker"},
      {"folder in the way of the target", "folder", "folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rt->log().ClearCapture();
    auto status = std::make_shared<DownloadStatus>();
    for (const auto& p : {c.path, std::string("later.bin")}) {
      DownAssetsInfo info(p);
      info.size = 5;
      status->DownloadList.push_back(info);
    }
    // GetDownloadStatus is bypassed here, so the file count has to be set to match the list.
    status->TotalFiles = 2;
    RunBatch(status);
    EXPECT_TRUE(status->IsDone);
    EXPECT_TRUE(status->IsNetworkError);
    EXPECT_NE(status->Error.find(c.error), std::string::npos) << status->Error;
    EXPECT_EQ(status->DownloadedFiles, 0);
    EXPECT_FALSE(fs::exists(Root() + "later.bin")) << "later entries are not attempted";
    EXPECT_EQ(rt->log().Captured(LogLevel::Error), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_FALSE(fs::exists(outside.string() + ".temp"));
  }
}

TEST_F(DownloaderBatchTest, DebugModeRunsTheUpdateFromTheLocalFolder) {
  files = {{"x/a_12345678901234567.bin", Pattern(50000, 4)}};
  Publish(files);
  // fs::copy does not create missing parent folders, so the target's parent must exist before the
  // copy below.
  fs::create_directories(FileHelper::DataPath("HotfixResourcesRemote"));
  rt->settings().assetMode = LoadAssetType::Debug;
  fs::copy(serverDir / "Android", FileHelper::DataPath("HotfixResourcesRemote") + "Android",
           fs::copy_options::recursive);
  // No server is started in this test, so the manifest and the file can only come from the local
  // folder.
  Downloader::SetDownloadAssetsUrl("http://unused/");
  Await(Catalogs());
  ASSERT_TRUE(fs::exists(Root() + "Update-v1.json"));
  WriteFile(Root() + A() + ".temp", files[A()].substr(0, 20000));
  auto status = Downloader::GetDownloadStatus();
  RunBatch(status);
  EXPECT_FALSE(status->IsNetworkError) << status->Error;
  EXPECT_TRUE(ReadFile(Root() + A()) == files[A()]);
  // Resuming works from the local folder too: 50000 bytes less the 20000 already in the temporary
  // file.
  EXPECT_EQ(status->RecordDownloadedBytes, 30000);
}

}  // namespace
}  // namespace hs::testing
