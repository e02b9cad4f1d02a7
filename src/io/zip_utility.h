// ZipUtility: packs files and folder trees into zip archives and unpacks archives from a file, a
// byte array or a stream into a folder, with optional password and callback objects that can veto
// entries and hear about each entry and about the end of a run.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "io/file.h"
#include "platform/archive/zip.h"
#include "platform/core/task.h"

namespace hs {

class ZipUtility {
 public:
  ZipUtility() = delete;

  using ZipEntry = zip::ZipEntry;
  using Stream = std::shared_ptr<zip::InputStream>;

  class ZipCallback {
   public:
    virtual ~ZipCallback() = default;
    // Before an entry is written; it may still be changed. False skips it (a folder with its tree).
    virtual bool OnPreZip(ZipEntry& /*entry*/) { return true; }
    virtual void OnPostZip(ZipEntry& /*entry*/) {}
    virtual void OnFinished(bool /*result*/) {}

   protected:
    ZipCallback() = default;
  };

  class UnzipCallback {
   public:
    virtual ~UnzipCallback() = default;
    // Before an entry is extracted; false skips it.
    virtual bool OnPreUnzip(ZipEntry& /*entry*/) { return true; }
    // After a file entry has been written under its final name.
    virtual void OnPostUnzip(ZipEntry& /*entry*/) {}
    virtual void OnFinished(bool /*result*/) {}
    // Whether a member makes the folders that the archive lists no entry for (inside the output
    // folder, checked like every target). Archives meant for this client list each folder's entry
    // before the files in it, so by default such a member fails; packages made by other tools
    // (zip -D, Python's zipfile) list none.
    virtual bool MakesMissingFolders() const { return false; }

   protected:
    UnzipCallback() = default;
  };

  // Writes the archive beside `outputPathName` and renames it into place once complete, so a
  // failed run leaves an earlier archive of that name as it was.
  static bool Zip(const std::optional<std::vector<std::string>>& fileOrDirectoryArray,
                  const std::optional<std::string>& outputPathName,
                  const std::optional<std::string>& password = std::nullopt,
                  std::shared_ptr<ZipCallback> zipCallback = nullptr);

  static bool UnzipFile(const std::optional<std::string>& filePathName,
                        const std::optional<std::string>& outputPath,
                        const std::optional<std::string>& password = std::nullopt,
                        std::shared_ptr<UnzipCallback> unzipCallback = nullptr);
  static bool UnzipFile(const std::optional<Bytes>& fileBytes,
                        const std::optional<std::string>& outputPath,
                        const std::optional<std::string>& password = std::nullopt,
                        std::shared_ptr<UnzipCallback> unzipCallback = nullptr);
  static bool UnzipFile(Stream inputStream, const std::optional<std::string>& outputPath,
                        const std::optional<std::string>& password = std::nullopt,
                        std::shared_ptr<UnzipCallback> unzipCallback = nullptr);

  // Reading, inflating and writing run on the worker pool; callbacks run on the main thread, and
  // each extracted file is followed by a 1 ms wait.
  static Task<bool> UnzipFileAsync(std::optional<Bytes> fileBytes,
                                   std::optional<std::string> outputPath,
                                   std::optional<std::string> password = std::nullopt,
                                   std::shared_ptr<UnzipCallback> unzipCallback = nullptr);
  static Task<bool> UnzipFileAsync(Stream inputStream, std::optional<std::string> outputPath,
                                   std::optional<std::string> password = std::nullopt,
                                   std::shared_ptr<UnzipCallback> unzipCallback = nullptr);

  // Names of the file entries (not folders, not empty) in archive order.
  static std::optional<std::vector<std::string>> GetZipFiles(
      const std::optional<Bytes>& fileBytes,
      const std::optional<std::string>& password = std::nullopt);
  static std::optional<std::vector<std::string>> GetZipFiles(
      Stream inputStream, const std::optional<std::string>& password = std::nullopt);

 private:
  struct Writing;
  static bool ZipFile(const std::string& filePathName, const std::string& parentRelPath,
                      Writing& zipOutputStream, ZipCallback* zipCallback);
  static bool ZipDirectory(const std::string& path, const std::string& parentRelPath,
                           Writing& zipOutputStream, ZipCallback* zipCallback);
};

}  // namespace hs
