/*
 * Turns encoded sound files held in memory into 16-bit interleaved clips through libsndfile, and
 * hooks that decoding into the resources folder and asset bundles. Decode opens the bytes through
 * a set of memory callbacks, checks channels and rate, then reads float chunks and converts them
 * while enforcing the size limit. Create applies the same limits to samples that are already
 * decoded. Loaders are registered once, and both kinds end in Decode, so each failure names its
 * file.
 */
#include "platform/audio/audio_clip.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/content/asset_bundle.h"
#include "platform/content/resources.h"

namespace hs {

namespace {

// libsndfile reads from memory through these callbacks.
struct MemoryFile {
  // A view, not a copy: the encoded bytes must stay alive until decoding ends.
  std::span<const uint8_t> bytes;
  sf_count_t pos = 0;
};

sf_count_t VLength(void* user) {
  return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size());
}
sf_count_t VSeek(sf_count_t offset, int whence, void* user) {
  auto* f = static_cast<MemoryFile*>(user);
  sf_count_t size = static_cast<sf_count_t>(f->bytes.size());
  sf_count_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? size : 0;
  sf_count_t to = base + offset;
  // A target outside the data fails without moving; the end itself is allowed, and a read there
  // returns 0.
  if (to < 0 || to > size) return -1;
  f->pos = to;
  return f->pos;
}
sf_count_t VRead(void* ptr, sf_count_t count, void* user) {
  auto* f = static_cast<MemoryFile*>(user);
  sf_count_t left = static_cast<sf_count_t>(f->bytes.size()) - f->pos;
  // Keeps the count between 0 and the bytes left, so a negative or oversized request cannot copy
  // outside the span: asking for 100 with 30 left gives 30.
  sf_count_t n = std::clamp<sf_count_t>(count, 0, std::max<sf_count_t>(left, 0));
  if (n > 0) std::memcpy(ptr, f->bytes.data() + f->pos, static_cast<size_t>(n));
  f->pos += n;
  return n;
}
// Present to fill the callback table; files are opened with SFM_READ, and a result of 0 reports
// that nothing was written.
sf_count_t VWrite(const void*, sf_count_t, void*) {
  return 0;
}
sf_count_t VTell(void* user) {
  return static_cast<MemoryFile*>(user)->pos;
}

struct SndfileCloser {
  void operator()(SNDFILE* f) const { sf_close(f); }
};

constexpr std::array<const char*, 8> kExtensions{".wav", ".wave", ".flac", ".ogg",
                                                 ".oga", ".opus", ".mp3",  ".aiff"};

[[noreturn]] void Fail(const std::string& fileName, const std::string& why) {
  throw AudioDecodeError("cannot decode the audio clip '" + fileName + "': " + why);
}

// Throws std::invalid_argument, which suits Create; Decode catches it and rethrows it as an
// AudioDecodeError. `what` is the start of the sentence and must end in a space.
void CheckShape(int channels, int frequency, const std::string& what) {
  if (channels < 1 || channels > AudioClip::kMaxChannels)
    throw std::invalid_argument(what + "has " + std::to_string(channels) +
                                " channels; clips are mono or stereo");
  if (frequency < AudioClip::kMinFrequency || frequency > AudioClip::kMaxFrequency)
    throw std::invalid_argument(what + "has a rate of " + std::to_string(frequency) +
                                " Hz, outside 1000 to 384000");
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
  // Has to come first: the remainder below would divide by zero for 0 channels. Five samples in
  // stereo are then refused, as they leave half a frame.
  CheckShape(channels, frequency, "the clip ");
  if (interleaved.size() % static_cast<size_t>(channels) != 0)
    throw std::invalid_argument("the clip's samples are not whole frames");
  if (static_cast<int64_t>(interleaved.size()) > kMaxTotalSamples)
    throw std::invalid_argument("the clip has more samples than a clip may hold");
  return std::make_shared<AudioClip>(std::move(name), std::move(interleaved), channels, frequency);
}

std::shared_ptr<AudioClip> AudioClip::Decode(std::string name, std::span<const uint8_t> encoded,
                                             const std::string& fileName) {
  // `file` and `io` are declared before the handle so that they outlive it, since libsndfile calls
  // back into them until sf_close.
  MemoryFile file{encoded};
  SF_VIRTUAL_IO io{&VLength, &VSeek, &VRead, &VWrite, &VTell};
  SF_INFO info{};
  std::unique_ptr<SNDFILE, SndfileCloser> sf(sf_open_virtual(&io, SFM_READ, &info, &file));
  // With no handle to ask, a null argument fetches the error of the failed open.
  if (!sf) Fail(fileName, sf_strerror(nullptr));
  try {
    CheckShape(info.channels, info.samplerate, "it ");
  } catch (const std::invalid_argument& e) {
    Fail(fileName, e.what());
  }

  // The channel count was checked above, so this cannot divide by zero. In stereo the limit is
  // 67108864 / 2 = 33554432 frames.
  const int64_t maxFrames = kMaxTotalSamples / info.channels;
  if (info.frames > maxFrames) Fail(fileName, "it is longer than a clip may be");
  // For example, a 1000-byte file claiming a million stereo frames reserves 32000 samples, not two
  // million.
  std::vector<int16_t> data;
  // The header's frame count is a hint only (the loop below is what bounds the size), believed as
  // far as a generous expansion of the file's own size.
  if (info.frames > 0)
    data.reserve(static_cast<size_t>(
        std::min<int64_t>(info.frames * info.channels, int64_t(encoded.size()) * 32)));
  // Read as floats (-1..1 for every format) and converted here: libsndfile's own float-to-short
  // reading truncates float files to 0 or scales them to their peak.
  constexpr sf_count_t kChunk = 16384;
  std::vector<float> chunk(static_cast<size_t>(kChunk * info.channels));
  int64_t frames = 0;
  for (;;) {
    // Counts frames, not samples; a negative result is treated as no data.
    sf_count_t got = std::max<sf_count_t>(sf_readf_float(sf.get(), chunk.data(), kChunk), 0);
    frames += got;
    // Checked before the chunk is appended, so the samples kept never exceed the limit whatever
    // the header claimed.
    if (frames > maxFrames) Fail(fileName, "it is longer than a clip may be");
    for (size_t i = 0, n = static_cast<size_t>(got * info.channels); i < n; ++i) {
      // NaN is replaced first because clamp would let it through and lrint has no meaningful
      // result for it. Scaling by 32767 maps 1 to 32767 and -1 to -32767, so the conversion cannot
      // overflow.
      float v = std::isnan(chunk[i]) ? 0.0f : std::clamp(chunk[i], -1.0f, 1.0f);
      data.push_back(static_cast<int16_t>(std::lrint(v * 32767)));
    }
    // A short chunk means the end or an error, and the check after the loop tells which. 20000
    // frames arrive as 16384 and 3616; exactly 16384 need a second read that returns 0.
    if (got < kChunk) break;
  }
  if (int err = sf_error(sf.get()); err != SF_ERR_NO_ERROR) Fail(fileName, sf_error_number(err));
  data.shrink_to_fit();
  return std::make_shared<AudioClip>(std::move(name), std::move(data), info.channels,
                                     info.samplerate);
}

std::span<const char* const> AudioClipExtensions() {
  return kExtensions;
}

void RegisterAudioClipAssets() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const char* ext : kExtensions) {
      // Copied into a string that the loader captures; the loader gets the name without its
      // extension and adds it back for the error message.
      std::string suffix = ext;
      Resources::RegisterDefaultLoader(
          ext, [suffix](const std::string& name, std::vector<uint8_t> bytes) {
            return AudioClip::Decode(name, bytes, name + suffix);
          });
    }
    AssetBundle::RegisterObjectMaker(
        BundleObjectType::AudioClip,
        [](const std::string& name, std::span<const uint8_t> data) -> std::shared_ptr<Object> {
          // Bundled clips are named by their source path; the clip takes the file's stem.
          auto slash = name.find_last_of('/');
          std::string stem = slash == std::string::npos ? name : name.substr(slash + 1);
          // "sounds/ui/click.wav" becomes "click", and "a.b.ogg" becomes "a.b". A leading dot is
          // kept, so a name such as ".wav" does not end up empty.
          if (auto dot = stem.find_last_of('.'); dot != std::string::npos && dot > 0)
            stem.resize(dot);
          return AudioClip::Decode(stem, data, name);
        });
  });
}

namespace {
// Any use of AudioClip links this file (it holds the class's key function), and so this.
const bool kRegistered = (RegisterAudioClipAssets(), true);
}  // namespace

}  // namespace hs
