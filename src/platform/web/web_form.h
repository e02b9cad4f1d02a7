// A form for the web request facility: named fields and file parts, sent as multipart/form-data.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace hs {

class WebForm {
 public:
  struct Part {
    std::string name;
    std::string content;                  // the field's value or the file's bytes
    std::optional<std::string> fileName;  // set for file parts
    std::string mimeType;                 // empty for plain fields
    std::filesystem::path path;           // a file part read from disk when the request is sent
  };

  static constexpr const char* kDefaultFileName = "file.dat";
  static constexpr const char* kDefaultMimeType = "application/octet-stream";

  // Names, file names and types with a line break or NUL are refused (std::invalid_argument): they
  // would be written into the part headers.
  WebForm& AddField(std::string name, std::string value);
  WebForm& AddBinaryData(std::string fieldName, std::vector<uint8_t> contents,
                         std::string fileName = kDefaultFileName,
                         std::string mimeType = kDefaultMimeType);
  // A file part streamed from disk at send time; the file name defaults to the path's last part.
  WebForm& AddFile(std::string fieldName, std::filesystem::path path,
                   std::optional<std::string> fileName = std::nullopt,
                   std::string mimeType = kDefaultMimeType);

  const std::vector<Part>& parts() const { return parts_; }
  bool empty() const { return parts_.empty(); }

 private:
  std::vector<Part> parts_;
};

}  // namespace hs
