// Audio sources (a component playing one clip) and the master listener volume.
//
// A source is not placed in space: its clip plays at `volume` (0..1, 0 while muted), times the
// listener volume. `time` is the playback position in seconds: 0 when stopped (a clip that ended
// reads stopped at 0), kept while paused.
#pragma once

#include <memory>

#include "platform/audio/audio_clip.h"
#include "platform/core/scene.h"

namespace hs {

class AudioBuffer;
class AudioEngine;

class AudioSource : public Component {
 public:
  AudioSource();
  ~AudioSource() override;

  // The clip, none when it has been destroyed. Setting it stops the source.
  AudioClip* clip() const;
  void set_clip(std::shared_ptr<AudioClip> clip);
  void set_clip(AudioClip* clip);

  float volume() const { return volume_; }
  void set_volume(float volume);  // clamped to 0..1; NaN is ignored
  bool mute() const { return mute_; }
  void set_mute(bool mute);
  bool loop() const { return loop_; }
  void set_loop(bool loop);

  // Starts the clip from the beginning; a paused source resumes where it was. Without a clip
  // (or with an empty one) the source stays stopped.
  void Play();
  void Pause();
  // Resumes a paused source; does nothing otherwise.
  void UnPause();
  void Stop();
  bool isPlaying() const;
  bool isPaused() const;

  // Playback position in seconds. Setting it outside 0..length clamps; on a stopped source the
  // position applies at the next Play.
  double time() const;
  void set_time(double seconds);

  void OnDestroyed() override;

 private:
  int State() const;
  void ApplyGain();
  std::shared_ptr<AudioEngine> engine_;
  unsigned id_ = 0;
  std::shared_ptr<AudioClip> clip_;
  std::shared_ptr<AudioBuffer> buffer_;
  float volume_ = 1;
  bool mute_ = false;
  bool loop_ = false;
};

// The master volume of everything the listener hears.
struct AudioListener {
  static float volume();
  static void set_volume(float volume);  // clamped to 0..1; NaN is ignored
};

}  // namespace hs
