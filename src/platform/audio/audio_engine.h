// The mixer of a runtime: OpenAL Soft's loopback device, so the engine renders the mix itself and
// decides where it goes.
//
// Clock: in manual, fixed-frame-time and file-output runs the mix is rendered up to the engine's
// unscaled clock (frame time x rate frames per frame, the fractional frame carried over), before
// every change of a source and once per frame, so playback positions follow the engine clock
// exactly. In real-time runs with the device as output, the device's callback pulls the mix and
// positions follow the device.
//
// Output: nowhere (the default of a runtime), a 16-bit WAV file, or the system's audio device
// through SDL2. A device that does not open is one warning and no output; what sources report
// does not depend on the output.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace hs {

class AudioClip;
class Runtime;

enum class AudioOutputKind { None, Device, WavFile };

struct AudioOutputOptions {
  AudioOutputKind kind = AudioOutputKind::None;
  std::filesystem::path wavPath;  // for WavFile
};

// One OpenAL buffer holding a clip's samples; shared by the sources that play the clip.
class AudioBuffer {
 public:
  AudioBuffer(unsigned id, std::shared_ptr<void> context) : id_(id), context_(std::move(context)) {}
  ~AudioBuffer();
  AudioBuffer(const AudioBuffer&) = delete;
  AudioBuffer& operator=(const AudioBuffer&) = delete;
  unsigned id() const { return id_; }

 private:
  unsigned id_;
  std::shared_ptr<void> context_;  // keeps the device alive while the buffer exists
};

class AudioEngine {
 public:
  static constexpr int kRate = 48000;
  static constexpr int kChannels = 2;

  // The mixer of the current runtime, made on first use with the output configured for it.
  static std::shared_ptr<AudioEngine> Current();
  // Chooses the output of the current runtime's mixer. A WAV file output makes the mixer now and
  // opens the file, so a path that cannot be written fails here (std::runtime_error); the device
  // is opened when audio is first used.
  static void Configure(const AudioOutputOptions& options);

  AudioEngine(Runtime& runtime, const AudioOutputOptions& options);
  ~AudioEngine();
  AudioEngine(const AudioEngine&) = delete;
  AudioEngine& operator=(const AudioEngine&) = delete;

  // Renders the mix up to the engine clock, unless the device pulls it.
  void CatchUp();
  // Whether the device's callback drives the mix (real-time runs with a device that opened).
  bool followsDevice() const { return pulling_; }
  // Frames rendered so far by CatchUp.
  int64_t renderedFrames() const { return rendered_; }
  // Sees every block CatchUp renders (interleaved stereo floats), as the output gets it.
  void SetMonitor(std::function<void(std::span<const float>)> monitor) {
    monitor_ = std::move(monitor);
  }

  // Master listener volume, 0..1; other values are clamped, NaN ignored.
  float listenerVolume() const { return listenerVolume_; }
  void SetListenerVolume(float volume);

  // OpenAL objects of this mixer. Calls into OpenAL go through MakeCurrent first.
  void MakeCurrent();
  std::shared_ptr<AudioBuffer> BufferFor(const std::shared_ptr<AudioClip>& clip);
  unsigned NewSource();
  void DeleteSource(unsigned id);

  // Renders `frames` frames straight from the loopback device (benchmarks, the output paths).
  void Render(float* out, int frames);

 private:
  class Device;
  int64_t ClockFrames() const;
  void Output(std::span<const float> block);

  Runtime& runtime_;
  std::shared_ptr<void> context_;  // the loopback device and its context, released last
  std::unique_ptr<Device> device_;
  struct WavFile;
  std::unique_ptr<WavFile> wav_;
  bool pulling_ = false;
  int64_t rendered_ = 0;
  float listenerVolume_ = 1;
  std::function<void(std::span<const float>)> monitor_;
  std::vector<float> block_;                                    // what CatchUp renders into
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // for the frame loop's pass
  std::map<int, std::weak_ptr<AudioBuffer>> buffers_;           // clip instance id -> its buffer
};

}  // namespace hs
