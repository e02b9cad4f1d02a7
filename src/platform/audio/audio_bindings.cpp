/*
 * Exposes the audio classes to scripts by describing each one to the ScriptDomain, and makes sure
 * the clip loaders exist before scripts can ask for clips. Clip properties are read-only, while a
 * source's settings go through getter and setter pairs.
 */
#include "platform/audio/audio_bindings.h"

#include "platform/audio/audio_clip.h"
#include "platform/audio/audio_source.h"
#include "platform/script/bind.h"

namespace hs {

void RegisterAudioBindings(script::ScriptDomain& d) {
  // Repeating this is harmless because the registration runs once per process, whereas the class
  // descriptions below are added to whichever domain is passed in.
  RegisterAudioClipAssets();
  d.Class<AudioClip>("AudioClip")
      .Property("length", &AudioClip::length)
      .Property("samples", &AudioClip::samples)
      .Property("channels", &AudioClip::channels)
      .Property("frequency", &AudioClip::frequency)
      .Method("LoadAudioData", &AudioClip::LoadAudioData);

  d.Class<AudioSource, Component>("AudioSource")
      .Property(
          "clip", [](AudioSource& s) { return s.clip(); },
          [](AudioSource& s, AudioClip* clip) { s.set_clip(clip); })
      .Property(
          "volume", [](AudioSource& s) { return s.volume(); },
          [](AudioSource& s, float v) { s.set_volume(v); })
      .Property(
          "mute", [](AudioSource& s) { return s.mute(); },
          [](AudioSource& s, bool m) { s.set_mute(m); })
      .Property(
          "loop", [](AudioSource& s) { return s.loop(); },
          [](AudioSource& s, bool l) { s.set_loop(l); })
      .Property(
          "time", [](AudioSource& s) { return s.time(); },
          [](AudioSource& s, double t) { s.set_time(t); })
      .Property("isPlaying", &AudioSource::isPlaying)
      .Method("Play", &AudioSource::Play)
      .Method("Pause", &AudioSource::Pause)
      .Method("UnPause", &AudioSource::UnPause)
      .Method("Stop", &AudioSource::Stop);

  // The listener has no per-object state to expose, only a static volume, so an empty local type
  // merely gives Class something to be keyed on.
  struct AudioListenerTag {};
  d.Class<AudioListenerTag>("AudioListener")
      .StaticProperty(
          "volume", [] { return AudioListener::volume(); },
          [](float v) { AudioListener::set_volume(v); });
}

}  // namespace hs
