/*
 * Makes the overlay usable from scripts in two steps: the class with its members, then a factory
 * under the same name that adds the component to a game object.
 */
#include "services/fps_display_bindings.h"

#include "platform/platform_bindings.h"
#include "platform/script/bind.h"
#include "services/fps_display.h"

namespace hs {

void RegisterFpsDisplayBindings(script::ScriptDomain& d) {
  d.Class<FPSDisplay, Component>(
       "FPSDisplay",
       "A component that shows the smoothed frame rate in green at the top left "
       "(GameObject:AddComponent(FPSDisplay)); its object persists across scene loads.")
      .Field("deltaTime", &FPSDisplay::deltaTime,
             "The smoothed frame time in seconds: each frame moves it a tenth of the way to the "
             "frame's scaled time (not while the time scale is 0); 0 before the first frame.")
      .Property("text", &FPSDisplay::text,
                "The label of the latest GUI pass: \"   {0:0.} FPS\" of 1 / deltaTime, \"   -- "
                "FPS\" while deltaTime is 0, \"\" before the first pass.")
      .StaticFunction("LabelText", &FPSDisplay::LabelText,
                      {"The label text for a smoothed frame time.", "deltaTime"});
  // AddComponent needs the C++ type at compile time, so the lambda fixes it here and leaves the
  // game object as the one thing to supply at run time. The name matches the class registered
  // above.
  RegisterComponentFactory(d, "FPSDisplay",
                           [](GameObject& g) { return g.AddComponent<FPSDisplay>(); });
}

}  // namespace hs
