// A template's clone placed, rotated and parented by a hotfix script, run by the hotshell
// executable: the world placements it prints are worked out by hand (a quarter turn about y takes
// forward to right and right to back).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/cli_test.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using hs::testing::WriteFile;

// Runs one Lua script against a small prefab and compares the lines it prints with exact text. The
// script moves a single clone step by step, so a printed placement depends on the steps before it,
// and changing one means working out the later numbers again. Vectors print with two decimals, and
// the tabs are print's own separators.
constexpr const char* kScript = R"lua(AppHotfix = {}
function AppHotfix.Main(isOpenGM)
  local template = Loader.LoadAsset(GameObject, "Ship", nil)
  local base = GameObject.new("Base").transform
  base.position = Vector3.new(10, 0, 0)
  base.rotation = Quaternion.Euler(0, 90, 0)

  local ship = Object.Instantiate(template)
  local t = ship.transform
  t.position = Vector3.new(1, 2, 3)
  print("placed", ship.name, t.position)
  t:Rotate(0, 90, 0)
  local turret = t:Find("Turret")
  print("turned", t.eulerAngles, turret.position, t.forward)
  t:SetParent(base, false)
  print("parented", t.position, turret.position, t.eulerAngles)
  print("local", base:InverseTransformPoint(turret.position), t.localPosition)
  t.position = Vector3.zero
  print("moved", t.localPosition, turret.position)
  t:LookAt(Vector3.new(0, 0, 5))
  print("look", t.eulerAngles, t.localEulerAngles)
  local col = ship:GetComponent(Collider)
  print("collider", col.isTrigger, turret.gameObject:GetComponent(Collider))
  Application.Quit(0)
end
)lua";

using SceneScript = hs::testing::CliTest;

TEST_F(SceneScript, ACloneIsPlacedRotatedAndParentedFromLua) {
  fs::path project = Project("p", kScript);
  WriteFile(project / "Resources/AssetsConfig.json",
            R"(["assets/resources/app.bytes", "assets/resources/ship.prefab",
                "assets/resources/ui/health.json"])");
  // The turret sits at (0, 1, 2) in the ship, off the turning axis, so a wrong rotation shows in
  // its world position. Only the root has a collider, hence the nil for the turret.
  WriteFile(project / "Resources/Ship.prefab",
            R"({"template": 1, "root": {
                  "components": [{"type": "BoxCollider", "fields": {"isTrigger": true}}],
                  "children": [{"name": "Turret", "position": [0, 1, 2]}]}})");
  auto r = Hotshell("run " + project.string() + " --data " + (tmp_ / "d").string() +
                    " --frame-time 0.02 --frames 1000");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  // The first turn makes the turret's offset (2, 1, 0), so it lands on (3, 3, 3). Parenting with
  // false keeps the local placement: the base turns (1, 2, 3) into (3, 2, -1) and adds 10 to x.
  // Looking forward under a base turned by 90 needs a local angle of -90, printed as 270.
  for (const char* line : {
           "placed\tShip(Clone)\t(1.00, 2.00, 3.00)\n",
           "turned\t(0.00, 90.00, 0.00)\t(3.00, 3.00, 3.00)\t(1.00, 0.00, 0.00)\n",
           "parented\t(13.00, 2.00, -1.00)\t(13.00, 3.00, -3.00)\t(0.00, 180.00, 0.00)\n",
           "local\t(3.00, 3.00, 3.00)\t(1.00, 2.00, 3.00)\n",
           "moved\t(0.00, 0.00, -10.00)\t(0.00, 1.00, -2.00)\n",
           "look\t(0.00, 0.00, 0.00)\t(0.00, 270.00, 0.00)\n",
           "collider\ttrue\tnil\n",
       })
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n--- out:\n" << r.out << r.err;
}

}  // namespace
