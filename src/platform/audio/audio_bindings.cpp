/*
 * Exposes clips, sources and the listener's volume to scripts by describing each class to the
 * script domain. The decoders are registered first, then the three classes. Clips offer only
 * readable facts, while a source's settings pass through small lambdas that forward to its getters
 * and setters.
 */
#include "platform/audio/audio_bindings.h"

#include "platform/audio/audio_clip.h"
#include "platform/audio/audio_source.h"
#include "platform/script/bind.h"

namespace hs {

void RegisterAudioBindings(script::ScriptDomain& d) {
  // Does its work once per process, so calling this for several domains does not register the
  // loaders again.
  RegisterAudioClipAssets();
  d.Class<AudioClip>("AudioClip", "Decoded sound: 16-bit samples the audio sources play.")
      .Property("length", &AudioClip::length, "Length in seconds.")
      .Property("samples", &AudioClip::samples, "Number of sample frames (samples per channel).")
      .Property("channels", &AudioClip::channels, "Number of channels (1 mono, 2 stereo).")
      .Property("frequency", &AudioClip::frequency, "Sample frames per second.")
      .Method("LoadAudioData", &AudioClip::LoadAudioData,
              "Loads the sample data; clips are decoded when they load, so this returns true.");

  // Component is given as the base, which is why it has to be known to the domain beforehand. Play
  // begins at the start of the clip, so a script that wants to keep its position after Pause calls
  // UnPause instead.
  d.Class<AudioSource, Component>("AudioSource",
                                  "A component that plays an AudioClip through the mixer.")
      .Property(
          "clip", [](AudioSource& s) { return s.clip(); },
          [](AudioSource& s, AudioClip* clip) { s.set_clip(clip); }, "The clip it plays, or nil.")
      .Property(
          "volume", [](AudioSource& s) { return s.volume(); },
          [](AudioSource& s, float v) { s.set_volume(v); }, "Loudness from 0 to 1.")
      .Property(
          "mute", [](AudioSource& s) { return s.mute(); },
          [](AudioSource& s, bool m) { s.set_mute(m); }, "When true the source plays silently.")
      .Property(
          "loop", [](AudioSource& s) { return s.loop(); },
          [](AudioSource& s, bool l) { s.set_loop(l); },
          "Whether playing starts again at the end of the clip.")
      .Property(
          "time", [](AudioSource& s) { return s.time(); },
          [](AudioSource& s, double t) { s.set_time(t); }, "Playback position in seconds.")
      .Property("isPlaying", &AudioSource::isPlaying,
                "True while the clip plays (not paused or stopped).")
      .Method("Play", &AudioSource::Play, "Plays the clip from the start.")
      .Method("Pause", &AudioSource::Pause, "Pauses playback, keeping the position.")
      .Method("UnPause", &AudioSource::UnPause, "Goes on after Pause.")
      .Method("Stop", &AudioSource::Stop, "Stops playback and rewinds.");

  // The volume is reached through static functions, so no listener object is needed. This empty
  // type only gives the binding a C++ class of its own to attach the static property to.
  struct AudioListenerTag {};
  d.Class<AudioListenerTag>("AudioListener", "The listener of the mix: its master volume.")
      .StaticProperty(
          "volume", [] { return AudioListener::volume(); },
          [](float v) { AudioListener::set_volume(v); },
          "Master volume of every source, from 0 to 1.");
}

}  // namespace hs
