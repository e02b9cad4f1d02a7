/*
 * Turns encoded sound into interleaved 16-bit samples with libsndfile, reading from memory or from
 * a file through two sets of callbacks. Both ways meet in DecodeWith, which checks the header,
 * bounds the length and hands over pieces of floats. Decode converts and keeps them; CheckDecodes
 * drops them and only reports failure. The loaders that lead resources and bundles to Decode are
 * registered here too, once per process.
 */
#include "platform/audio/audio_clip.h"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/content/asset_bundle.h"
#include "platform/content/resources.h"

namespace hs {

namespace {

// libsndfile reads from memory through these callbacks.
struct MemoryFile {
  // Borrowed, so the encoded bytes must outlive the decoding.
  std::span<const uint8_t> bytes;
  sf_count_t pos = 0;
};

sf_count_t VLength(void* user) {
  return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size());
}
// Positions from 0 to the size are accepted, the end included; anything else returns -1 and leaves
// the position alone. With 100 bytes, -10 from SEEK_END gives 90.
sf_count_t VSeek(sf_count_t offset, int whence, void* user) {
  auto* f = static_cast<MemoryFile*>(user);
  sf_count_t size = static_cast<sf_count_t>(f->bytes.size());
  sf_count_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? size : 0;
  sf_count_t to = base + offset;
  if (to < 0 || to > size) return -1;
  f->pos = to;
  return f->pos;
}
sf_count_t VRead(void* ptr, sf_count_t count, void* user) {
  auto* f = static_cast<MemoryFile*>(user);
  sf_count_t left = static_cast<sf_count_t>(f->bytes.size()) - f->pos;
  // Cuts the request to what is left: 4096 bytes asked with 100 remaining copies 100, and at the
  // end 0.
  sf_count_t n = std::clamp<sf_count_t>(count, 0, std::max<sf_count_t>(left, 0));
  if (n > 0) std::memcpy(ptr, f->bytes.data() + f->pos, static_cast<size_t>(n));
  f->pos += n;
  return n;
}
// Fills the write slot of both callback tables; files are opened with SFM_READ, so there is
// nothing to store.
sf_count_t VWrite(const void*, sf_count_t, void*) {
  return 0;
}
sf_count_t VTell(void* user) {
  return static_cast<MemoryFile*>(user)->pos;
}

// ... or from a file, read in pieces.
struct FileSource {
  // Not closed by this struct; CheckDecodes owns the descriptor.
  int fd = -1;
  sf_count_t size = 0;
  sf_count_t pos = 0;
};

sf_count_t FLength(void* user) {
  return static_cast<FileSource*>(user)->size;
}
sf_count_t FSeek(sf_count_t offset, int whence, void* user) {
  auto* f = static_cast<FileSource*>(user);
  sf_count_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->size : 0;
  sf_count_t to = base + offset;
  if (to < 0 || to > f->size) return -1;
  f->pos = to;
  return f->pos;
}
sf_count_t FRead(void* ptr, sf_count_t count, void* user) {
  auto* f = static_cast<FileSource*>(user);
  sf_count_t n = std::clamp<sf_count_t>(count, 0, std::max<sf_count_t>(f->size - f->pos, 0));
  sf_count_t got = 0;
  while (got < n) {
    // pread takes its offset from pos and ignores the descriptor's own, so FSeek needs no system
    // call. It may return fewer bytes than asked, hence the loop.
    ssize_t r = ::pread(f->fd, static_cast<char*>(ptr) + got, static_cast<size_t>(n - got),
                        static_cast<off_t>(f->pos + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += r;
  }
  f->pos += got;
  return got;
}
sf_count_t FTell(void* user) {
  return static_cast<FileSource*>(user)->pos;
}

struct SndfileCloser {
  void operator()(SNDFILE* f) const { sf_close(f); }
};

constexpr std::array<const char*, 8> kExtensions{".wav", ".wave", ".flac", ".ogg",
                                                 ".oga", ".opus", ".mp3",  ".aiff"};

[[noreturn]] void Fail(const std::string& fileName, const std::string& why) {
  throw AudioDecodeError("cannot decode the audio clip '" + fileName + "': " + why);
}

// Callers rely on this before dividing by the channel count. The prefix carries its own trailing
// space, as in "it has 6 channels".
void CheckShape(int channels, int frequency, const std::string& what) {
  if (channels < 1 || channels > AudioClip::kMaxChannels)
    throw std::invalid_argument(what + "has " + std::to_string(channels) +
                                " channels; clips are mono or stereo");
  if (frequency < AudioClip::kMinFrequency || frequency > AudioClip::kMaxFrequency)
    throw std::invalid_argument(what + "has a rate of " + std::to_string(frequency) +
                                " Hz, outside 1000 to 384000");
}

// Decodes through `io` in pieces with every clip's bounds: `begin` sees the header, `take` each
// piece of samples (interleaved floats). Throws AudioDecodeError.
template <class Begin, class Take>
SF_INFO DecodeWith(SF_VIRTUAL_IO& io, void* user, const std::string& fileName, Begin&& begin,
                   Take&& take) {
  SF_INFO info{};
  // Owns the handle, so each throw below still closes it. The info is zeroed first because
  // libsndfile wants the format field 0 when reading.
  std::unique_ptr<SNDFILE, SndfileCloser> sf(sf_open_virtual(&io, SFM_READ, &info, user));
  // There is no handle to ask after a failed open; a null one yields the library's last open
  // error.
  if (!sf) Fail(fileName, sf_strerror(nullptr));
  try {
    CheckShape(info.channels, info.samplerate, "it ");
  } catch (const std::invalid_argument& e) {
    // Rethrown as AudioDecodeError, so a bad shape reaches the caller like other decoding
    // failures.
    Fail(fileName, e.what());
  }
  // The limit counts samples over all channels, so stereo gets half the frames of mono.
  const int64_t maxFrames = AudioClip::kMaxTotalSamples / info.channels;
  if (info.frames > maxFrames) Fail(fileName, "it is longer than a clip may be");
  begin(info);
  // Read as floats (-1..1 for every format) and converted by the caller: libsndfile's own
  // float-to-short reading truncates float files to 0 or scales them to their peak.
  constexpr sf_count_t kChunk = 16384;
  std::vector<float> chunk(static_cast<size_t>(kChunk * info.channels));
  int64_t frames = 0;
  for (;;) {
    sf_count_t got = std::max<sf_count_t>(sf_readf_float(sf.get(), chunk.data(), kChunk), 0);
    frames += got;
    // Counted again because the header may understate the length. Checking before take keeps the
    // excess piece from the caller.
    if (frames > maxFrames) Fail(fileName, "it is longer than a clip may be");
    take(std::span<const float>(chunk.data(), static_cast<size_t>(got * info.channels)));
    // A short piece ends the data: 40000 frames arrive as 16384, 16384 and 7232. An exact multiple
    // needs one more read, which passes on an empty piece.
    if (got < kChunk) break;
  }
  // A damaged stream also ends in a short read; only the error state tells it from a normal end.
  if (int err = sf_error(sf.get()); err != SF_ERR_NO_ERROR) Fail(fileName, sf_error_number(err));
  return info;
}

int16_t ToSample(float f) {
  // NaN is handled first because clamp would let it through and lrint has no defined result for
  // it. 1 becomes 32767 and -1 becomes -32767, so -32768 is not produced.
  float v = std::isnan(f) ? 0.0f : std::clamp(f, -1.0f, 1.0f);
  return static_cast<int16_t>(std::lrint(v * 32767));
}

}  // namespace

AudioClip::AudioClip(std::string name, std::vector<int16_t> interleaved, int channels,
                     int frequency)
    : Object(std::move(name)),
      data_(std::move(interleaved)),
      channels_(channels),
      frequency_(frequency) {}

AudioClip::~AudioClip() = default;

std::shared_ptr<AudioClip> AudioClip::Create(std::string name, std::vector<int16_t> interleaved,
                                             int channels, int frequency) {
  // Must come before the remainder below, which would divide by zero for 0 channels. Five stereo
  // samples are refused; an empty list passes as zero frames.
  CheckShape(channels, frequency, "the clip ");
  if (interleaved.size() % static_cast<size_t>(channels) != 0)
    throw std::invalid_argument("the clip's samples are not whole frames");
  if (static_cast<int64_t>(interleaved.size()) > kMaxTotalSamples)
    throw std::invalid_argument("the clip has more samples than a clip may hold");
  return std::make_shared<AudioClip>(std::move(name), std::move(interleaved), channels, frequency);
}

std::shared_ptr<AudioClip> AudioClip::Decode(std::string name, std::span<const uint8_t> encoded,
                                             const std::string& fileName) {
  MemoryFile file{encoded};
  SF_VIRTUAL_IO io{&VLength, &VSeek, &VRead, &VWrite, &VTell};
  std::vector<int16_t> data;
  SF_INFO info = DecodeWith(
      io, &file, fileName,
      [&](const SF_INFO& in) {
        // The header's frame count is a hint only (the decoding loop is what bounds the size),
        // believed as far as a generous expansion of the file's own size.
        if (in.frames > 0)
          data.reserve(static_cast<size_t>(
              std::min<int64_t>(in.frames * in.channels, int64_t(encoded.size()) * 32)));
      },
      [&](std::span<const float> chunk) {
        for (float f : chunk) data.push_back(ToSample(f));
      });
  // The reserve may have been larger than the decoded data, and the clip holds this buffer from
  // here on.
  data.shrink_to_fit();
  return std::make_shared<AudioClip>(std::move(name), std::move(data), info.channels,
                                     info.samplerate);
}

// Runs the same decoding as Decode but holds just one piece at a time, so memory use does not grow
// with the file's length. Returning normally means it decodes.
void AudioClip::CheckDecodes(const std::filesystem::path& path, const std::string& fileName) {
  FileSource file;
  file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file.fd < 0) Fail(fileName, std::strerror(errno));
  // Closes the descriptor on the throwing paths as well.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{file.fd};
  off_t end = ::lseek(file.fd, 0, SEEK_END);
  if (end < 0) Fail(fileName, std::strerror(errno));
  file.size = end;
  SF_VIRTUAL_IO io{&FLength, &FSeek, &FRead, &VWrite, &FTell};
  DecodeWith(
      io, &file, fileName, [](const SF_INFO&) {}, [](std::span<const float>) {});
}

std::span<const char* const> AudioClipExtensions() {
  return kExtensions;
}

void RegisterAudioClipAssets() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const char* ext : kExtensions) {
      // Captured by value for the loader, which puts the extension back on the name for error
      // messages.
      std::string suffix = ext;
      Resources::RegisterDefaultLoader(
          ext, [suffix](const std::string& name, std::vector<uint8_t> bytes) {
            return AudioClip::Decode(name, bytes, name + suffix);
          });
    }
    // The clip takes the stem as its name, while errors show the full asset name.
    AssetBundle::RegisterObjectMaker(
        BundleObjectType::AudioClip,
        [](const std::string& name, std::span<const uint8_t> data) -> std::shared_ptr<Object> {
          return AudioClip::Decode(AssetBundle::AssetStem(name), data, name);
        });
  });
}

namespace {
// Any use of AudioClip links this file (it holds the class's key function), and so this.
const bool kRegistered = (RegisterAudioClipAssets(), true);
}  // namespace

}  // namespace hs
