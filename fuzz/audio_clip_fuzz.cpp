// The clip reader on any bytes: a clip within its bounds or an AudioDecodeError, nothing else.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/audio/audio_clip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    auto clip = hs::AudioClip::Decode("fuzz", std::span<const uint8_t>(data, size), "fuzz.bin");
    if (clip->channels() < 1 || clip->channels() > hs::AudioClip::kMaxChannels ||
        static_cast<int64_t>(clip->data().size()) > hs::AudioClip::kMaxTotalSamples)
      __builtin_trap();
  } catch (const hs::AudioDecodeError&) {
  }
  return 0;
}
