#include "platform/audio/audio_engine.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <SDL2/SDL.h>
#include <alsa/asoundlib.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "platform/audio/audio_clip.h"
#include "platform/core/frame_loop.h"
#include "platform/core/log.h"
#include "platform/core/runtime.h"

namespace hs {

namespace {

struct Loopback {
  ALCdevice* device = nullptr;
  ALCcontext* context = nullptr;
  ~Loopback() {
    if (alcGetCurrentContext() == context) alcMakeContextCurrent(nullptr);
    if (context) alcDestroyContext(context);
    if (device) alcCloseDevice(device);
  }
};

void Use(const std::shared_ptr<void>& holder) {
  auto* lb = static_cast<Loopback*>(holder.get());
  if (alcGetCurrentContext() != lb->context) alcMakeContextCurrent(lb->context);
}

std::shared_ptr<void> OpenLoopback() {
  auto lb = std::make_shared<Loopback>();
  lb->device = alcLoopbackOpenDeviceSOFT(nullptr);
  if (!lb->device) throw std::runtime_error("audio: OpenAL Soft's loopback device did not open");
  // Float output, so the mix is measured and written without clipping or dither; no HRTF and no
  // limiter, so volumes scale the signal linearly.
  const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT,
                          ALC_STEREO_SOFT,
                          ALC_FORMAT_TYPE_SOFT,
                          ALC_FLOAT_SOFT,
                          ALC_FREQUENCY,
                          AudioEngine::kRate,
                          ALC_HRTF_SOFT,
                          ALC_FALSE,
                          ALC_OUTPUT_LIMITER_SOFT,
                          ALC_FALSE,
                          0};
  if (!alcIsRenderFormatSupportedSOFT(lb->device, AudioEngine::kRate, ALC_STEREO_SOFT,
                                      ALC_FLOAT_SOFT))
    throw std::runtime_error("audio: the loopback device cannot render 48 kHz stereo floats");
  lb->context = alcCreateContext(lb->device, attrs);
  if (!lb->context) throw std::runtime_error("audio: the mixing context could not be made");
  return lb;
}

// A real-time run's device is drained from its own thread this far ahead at most.
constexpr uint32_t kQueueLimitBytes =
    AudioEngine::kRate * AudioEngine::kChannels * sizeof(float) / 4;

struct AudioSlot {
  AudioOutputOptions options;
  std::shared_ptr<AudioEngine> engine;
};

}  // namespace

// ---- The system's audio device (SDL2) --------------------------------------------------------

namespace {

// ALSA prints its own complaints to stderr while SDL probes for a device; the one warning the
// caller logs (with SDL's reason) is what a user should see.
void SilentAlsa(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

class AudioEngine::Device {
 public:
  // Pull: the device's callback renders the mix. Otherwise the mix is queued to it.
  Device(AudioEngine& engine, bool pull) : engine_(engine), pull_(pull) {
    snd_lib_error_set_handler(&SilentAlsa);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) throw std::runtime_error(SDL_GetError());
    SDL_AudioSpec want{};
    want.freq = kRate;
    want.format = AUDIO_F32SYS;
    want.channels = kChannels;
    want.samples = 1024;
    if (pull) {
      want.callback = &Device::Callback;
      want.userdata = this;
    }
    SDL_AudioSpec have{};
    // SDL converts to whatever the device takes.
    id_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (id_ == 0) {
      std::string why = SDL_GetError();
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      throw std::runtime_error(why);
    }
    SDL_PauseAudioDevice(id_, 0);
  }
  ~Device() {
    SDL_CloseAudioDevice(id_);  // waits for a running callback
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  void Queue(std::span<const float> block) {
    if (pull_ || SDL_GetQueuedAudioSize(id_) > kQueueLimitBytes) return;
    SDL_QueueAudio(id_, block.data(), static_cast<Uint32>(block.size_bytes()));
  }

 private:
  static void Callback(void* user, Uint8* stream, int len) {
    auto* self = static_cast<Device*>(user);
    self->engine_.Render(reinterpret_cast<float*>(stream),
                         len / static_cast<int>(kChannels * sizeof(float)));
  }
  AudioEngine& engine_;
  bool pull_;
  SDL_AudioDeviceID id_ = 0;
};

// ---- WAV file output -------------------------------------------------------------------------

struct AudioEngine::WavFile {
  explicit WavFile(const std::filesystem::path& path) {
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = kChannels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
      throw std::runtime_error("cannot write the audio output '" + path.string() +
                               "': " + sf_strerror(nullptr));
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // The header stays true after every write, so a run that is killed leaves a readable file.
    sf_command(file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
  }
  ~WavFile() { sf_close(file); }
  void Write(std::span<const float> block) {
    sf_writef_float(file, block.data(), static_cast<sf_count_t>(block.size() / kChannels));
  }
  SNDFILE* file = nullptr;
};

// ---- AudioBuffer -----------------------------------------------------------------------------

AudioBuffer::~AudioBuffer() {
  Use(context_);
  alDeleteBuffers(1, &id_);
}

// ---- AudioEngine -----------------------------------------------------------------------------

std::shared_ptr<AudioEngine> AudioEngine::Current() {
  auto& slot = Runtime::Current().State<AudioSlot>();
  if (!slot.engine) slot.engine = std::make_shared<AudioEngine>(Runtime::Current(), slot.options);
  return slot.engine;
}

void AudioEngine::Configure(const AudioOutputOptions& options) {
  auto& slot = Runtime::Current().State<AudioSlot>();
  slot.options = options;
  slot.engine.reset();
  if (options.kind == AudioOutputKind::WavFile)
    slot.engine = std::make_shared<AudioEngine>(Runtime::Current(), options);
}

AudioEngine::AudioEngine(Runtime& runtime, const AudioOutputOptions& options)
    : runtime_(runtime), context_(OpenLoopback()) {
  RegisterAudioClipAssets();
  MakeCurrent();
  alListenerf(AL_GAIN, listenerVolume_);
  if (options.kind == AudioOutputKind::WavFile) wav_ = std::make_unique<WavFile>(options.wavPath);
  if (options.kind == AudioOutputKind::Device) {
    ClockMode mode = runtime.player().mode();
    bool pull = mode == ClockMode::Real || mode == ClockMode::Unthrottled;
    try {
      device_ = std::make_unique<Device>(*this, pull);
      pulling_ = pull;
    } catch (const std::exception& e) {
      runtime.log().Warning(std::string("audio: no audio device opened (") + e.what() +
                            "); the run has no sound output");
    }
  }
  rendered_ = ClockFrames();
  // Once per frame, after the frame's hooks, the mix catches up with the clock.
  std::weak_ptr<bool> alive = alive_;
  runtime.player().AddRenderPass([this, alive] {
    if (!alive.expired()) CatchUp();
  });
}

AudioEngine::~AudioEngine() {
  device_.reset();  // stop the device's thread before anything it renders from goes
  wav_.reset();
}

void AudioEngine::MakeCurrent() {
  Use(context_);
}

void AudioEngine::Render(float* out, int frames) {
  alcRenderSamplesSOFT(static_cast<Loopback*>(context_.get())->device, out, frames);
}

void AudioEngine::Output(std::span<const float> block) {
  if (monitor_) monitor_(block);
  if (wav_) wav_->Write(block);
  if (device_) device_->Queue(block);
}

int64_t AudioEngine::ClockFrames() const {
  const auto& player = runtime_.player();
  // A fixed frame time is exact by request; the clock's float sum of it drifts below it.
  double seconds = player.mode() == ClockMode::FixedFrameTime
                       ? double(player.time().frameCount) * runtime_.options().frameTime
                       : player.time().unscaledTime;
  // A sum of frame times may land a hair below a whole frame; such a hair is a frame.
  return static_cast<int64_t>(std::floor(seconds * kRate + 1e-3));
}

void AudioEngine::CatchUp() {
  if (pulling_) return;
  int64_t to = ClockFrames();
  // A frame of up to a fifth of a second is one render into the kept buffer: no allocation and
  // no clearing per frame.
  constexpr int64_t kBlock = kRate / 5;
  while (rendered_ < to) {
    int n = static_cast<int>(std::min(kBlock, to - rendered_));
    const size_t samples = static_cast<size_t>(n) * kChannels;
    if (block_.size() < samples) block_.resize(samples);
    Render(block_.data(), n);
    Output(std::span<const float>(block_.data(), samples));
    rendered_ += n;
  }
}

void AudioEngine::SetListenerVolume(float volume) {
  if (std::isnan(volume)) return;
  CatchUp();
  listenerVolume_ = std::clamp(volume, 0.0f, 1.0f);
  MakeCurrent();
  alListenerf(AL_GAIN, listenerVolume_);
}

std::shared_ptr<AudioBuffer> AudioEngine::BufferFor(const std::shared_ptr<AudioClip>& clip) {
  if (!clip || clip->data().empty()) return nullptr;
  if (auto it = buffers_.find(clip->GetInstanceID()); it != buffers_.end())
    if (auto b = it->second.lock()) return b;
  std::erase_if(buffers_, [](const auto& e) { return e.second.expired(); });
  MakeCurrent();
  ALuint id = 0;
  alGenBuffers(1, &id);
  auto buffer = std::make_shared<AudioBuffer>(id, context_);
  alBufferData(id, clip->channels() == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16,
               clip->data().data(), static_cast<ALsizei>(clip->data().size() * sizeof(int16_t)),
               clip->frequency());
  if (alGetError() != AL_NO_ERROR)
    throw std::runtime_error("audio: the clip '" + clip->name() + "' could not be buffered");
  buffers_[clip->GetInstanceID()] = buffer;
  return buffer;
}

unsigned AudioEngine::NewSource() {
  MakeCurrent();
  ALuint id = 0;
  alGenSources(1, &id);
  if (alGetError() != AL_NO_ERROR) throw std::runtime_error("audio: no more audio sources");
  // Sources are not placed in space: no distance attenuation, no panning.
  alSourcei(id, AL_SOURCE_RELATIVE, AL_TRUE);
  alSource3f(id, AL_POSITION, 0, 0, 0);
  alSourcef(id, AL_ROLLOFF_FACTOR, 0);
  return id;
}

void AudioEngine::DeleteSource(unsigned id) {
  MakeCurrent();
  alSourceStop(id);
  alSourcei(id, AL_BUFFER, 0);
  alDeleteSources(1, &id);
}

}  // namespace hs
