// Audio clips: sounds decoded with libsndfile (WAV, FLAC, Ogg Vorbis and Opus, MPEG audio) into
// 16-bit interleaved samples that every source of the mixer can play.
//
// The resources folder and asset bundles make clips from their files (RegisterAudioClipAssets);
// a file that does not decode is an error that names it, never a half-made clip.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/object.h"

namespace hs {

class AudioClip : public Object {
 public:
  // Decoded clips are bounded: mono or stereo, a rate the mixer can resample, and at most this
  // many samples over all channels (about 23 minutes of 48 kHz stereo), so a hostile header cannot
  // make a huge allocation.
  static constexpr int kMaxChannels = 2;
  static constexpr int kMinFrequency = 1000;
  static constexpr int kMaxFrequency = 384000;
  static constexpr int64_t kMaxTotalSamples = int64_t{64} << 20;

  // Decodes an encoded file held in memory. `fileName` is only for the error, which names it.
  // Throws AudioDecodeError.
  static std::shared_ptr<AudioClip> Decode(std::string name, std::span<const uint8_t> encoded,
                                           const std::string& fileName);
  // Decodes the file at `path` in pieces and keeps nothing: whether Decode would make a clip of
  // its bytes, without holding them or the samples. Throws AudioDecodeError as Decode does.
  static void CheckDecodes(const std::filesystem::path& path, const std::string& fileName);
  // A clip of given samples (interleaved, `channels` per frame), e.g. one made at run time.
  // Throws std::invalid_argument outside the bounds above.
  static std::shared_ptr<AudioClip> Create(std::string name, std::vector<int16_t> interleaved,
                                           int channels, int frequency);

  AudioClip(std::string name, std::vector<int16_t> interleaved, int channels, int frequency);
  ~AudioClip() override;

  // Length in seconds, frames per channel, channels, frames per second.
  float length() const { return static_cast<float>(lengthSeconds()); }
  double lengthSeconds() const { return frequency_ ? double(samples()) / frequency_ : 0.0; }
  int64_t samples() const { return channels_ ? int64_t(data_.size()) / channels_ : 0; }
  int channels() const { return channels_; }
  int frequency() const { return frequency_; }
  const std::vector<int16_t>& data() const { return data_; }
  // The audio data stays decoded while the clip lives: loading it again is nothing to do.
  bool LoadAudioData() const { return true; }

 private:
  std::vector<int16_t> data_;
  int channels_ = 0;
  int frequency_ = 0;
};

class AudioDecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The file extensions that load as audio clips, with their dot.
std::span<const char* const> AudioClipExtensions();

// Registers, once per process, the clip loaders of the resources folder (by extension) and the
// clip objects of asset bundles. Every AudioClip use links this room's registration in; calling it
// again does nothing.
void RegisterAudioClipAssets();

}  // namespace hs
