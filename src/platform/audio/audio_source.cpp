/*
 * Drives one OpenAL source through the current runtime's engine. Setters and playback calls first
 * let the engine render up to its clock, so sound before the change keeps the old settings; then
 * they make the mixing context current and touch the source. Queries go through State, which takes
 * the same two steps. An id of 0 means the source has been deleted, and no OpenAL call is made for
 * it after that.
 */
#include "platform/audio/audio_source.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alext.h>

#include <algorithm>
#include <cmath>

#include "platform/audio/audio_engine.h"

namespace hs {

AudioSource::AudioSource() : engine_(AudioEngine::Current()), id_(engine_->NewSource()) {}

AudioSource::~AudioSource() {
  // OnDestroyed zeroes the id, so the source is not deleted a second time here.
  if (id_) engine_->DeleteSource(id_);
}

void AudioSource::OnDestroyed() {
  // Silent at once, though the component object may live until the end of the frame.
  engine_->CatchUp();
  engine_->DeleteSource(id_);
  id_ = 0;
  // Released only after DeleteSource has detached it: OpenAL refuses to delete a buffer that a
  // source still uses.
  buffer_.reset();
}

int AudioSource::State() const {
  if (!id_) return AL_STOPPED;
  engine_->CatchUp();
  // Pause, UnPause and time rely on this: they call OpenAL right after State without making the
  // context current themselves.
  engine_->MakeCurrent();
  ALint state = AL_INITIAL;
  alGetSourcei(id_, AL_SOURCE_STATE, &state);
  return state;
}

AudioClip* AudioSource::clip() const {
  return clip_ && clip_->alive() ? clip_.get() : nullptr;
}

void AudioSource::set_clip(AudioClip* clip) {
  set_clip(clip ? std::static_pointer_cast<AudioClip>(clip->shared_from_this()) : nullptr);
}

void AudioSource::set_clip(std::shared_ptr<AudioClip> clip) {
  if (!id_) {
    clip_ = std::move(clip);
    return;
  }
  engine_->CatchUp();
  // Fetched before the source is touched, so if buffering throws, the old clip stays in place.
  auto buffer = engine_->BufferFor(clip);
  engine_->MakeCurrent();
  // OpenAL rejects a new buffer on a playing or paused source, so the stop must come first.
  alSourceStop(id_);
  alSourcei(id_, AL_BUFFER, buffer ? static_cast<ALint>(buffer->id()) : 0);
  alSourceRewind(id_);
  buffer_ = std::move(buffer);
  clip_ = std::move(clip);
}

void AudioSource::ApplyGain() {
  if (!id_) return;
  engine_->CatchUp();
  engine_->MakeCurrent();
  // Muting only zeroes the gain: the position keeps advancing, and unmuting brings back volume_.
  alSourcef(id_, AL_GAIN, mute_ ? 0.0f : volume_);
}

void AudioSource::set_volume(float volume) {
  if (std::isnan(volume)) return;
  volume_ = std::clamp(volume, 0.0f, 1.0f);
  ApplyGain();
}

void AudioSource::set_mute(bool mute) {
  mute_ = mute;
  ApplyGain();
}

void AudioSource::set_loop(bool loop) {
  loop_ = loop;
  if (!id_) return;
  engine_->CatchUp();
  engine_->MakeCurrent();
  alSourcei(id_, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
}

void AudioSource::Play() {
  if (!id_ || !buffer_ || !clip()) return;
  engine_->CatchUp();
  engine_->MakeCurrent();
  alSourcePlay(id_);
}

void AudioSource::Pause() {
  if (State() != AL_PLAYING) return;
  alSourcePause(id_);
}

void AudioSource::UnPause() {
  // Without this check alSourcePlay would start a stopped source or restart a playing one.
  if (State() != AL_PAUSED) return;
  alSourcePlay(id_);
}

void AudioSource::Stop() {
  if (!id_) return;
  engine_->CatchUp();
  engine_->MakeCurrent();
  alSourceStop(id_);
  alSourceRewind(id_);
}

bool AudioSource::isPlaying() const {
  return State() == AL_PLAYING;
}

bool AudioSource::isPaused() const {
  return State() == AL_PAUSED;
}

double AudioSource::time() const {
  int state = State();
  if (state != AL_PLAYING && state != AL_PAUSED) return 0;
  ALdouble seconds = 0;
  alGetSourcedSOFT(id_, AL_SEC_OFFSET, &seconds);
  return seconds;
}

void AudioSource::set_time(double seconds) {
  if (!id_ || !clip() || std::isnan(seconds)) return;
  engine_->CatchUp();
  engine_->MakeCurrent();
  // For a 2 s clip at 48000 Hz the limit is 2 - 1/48000 s, so a request for 5 lands there and one
  // for -1 lands at 0.
  double length = clip_->lengthSeconds();
  // An offset at or past the end is refused by the mixer: the last frame is as far as it goes.
  double last = std::max(0.0, length - 1.0 / clip_->frequency());
  alSourcedSOFT(id_, AL_SEC_OFFSET, std::clamp(seconds, 0.0, last));
}

float AudioListener::volume() {
  return AudioEngine::Current()->listenerVolume();
}

void AudioListener::set_volume(float volume) {
  AudioEngine::Current()->SetListenerVolume(volume);
}

}  // namespace hs
