// The object pool and templates as a hotfix script uses them, run by the hotshell executable.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/cli_test.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using hs::testing::WriteFile;

// Drives the object pool from a Lua script in a throwaway project and compares what the script
// prints with fixed lines. The script first gets, returns and clones a template synchronously,
// then repeats the work with async loaders, and last clears and disposes the pool. Its `loads`
// table records the loader calls, which shows when the pool reuses an object instead of loading
// again. Quitting comes at the end of the async part, so an exit code of 0 also depends on the
// awaits finishing.
constexpr const char* kScript = R"lua(AppHotfix = {}
function AppHotfix.Main(isOpenGM)
  local loads = {}
  PoolerManager.OnLoad(function(path, ext)
    loads[#loads + 1] = path .. "|" .. tostring(ext)
    return Loader.LoadAsset(GameObject, path, ext)
  end)
  local a = PoolerManager.Get("Bullet", nil, nil)
  print("get", a.name, a.activeSelf, a.transform.parent == nil, a.transform.childCount,
        a.transform:GetChild(0).gameObject.name, #loads, loads[1])
  PoolerManager.Set(a, true)
  local holder = a.transform.parent
  print("set", a.activeSelf, holder.gameObject.name, holder:GetSiblingIndex())
  local b = PoolerManager.Get("Bullet", nil, nil)
  print("again", b == a, b.activeSelf, b.transform.parent == nil, #loads)
  local copy = Object.Instantiate(b)
  local under = Object.Instantiate(b, holder)
  print("clone", copy.name, copy.transform.childCount, under.transform.parent == holder)
  b.transform:SetAsFirstSibling()
  print("first", b.transform:GetSiblingIndex(), holder:GetSiblingIndex())
  print("bad", pcall(Object.Instantiate, Loader.LoadAsset(TextAsset, "notes", nil)))

  PoolerManager.OnLoadAsync(function(path, ext) return Loader.LoadAssetAsync(GameObject, path, ext) end)
  async(function()
    local c = await(PoolerManager.GetAsync("Shell", "Bullet", nil))
    print("async", c.name, c.activeSelf)
    PoolerManager.OnLoadAsync(function(path, ext)
      local t = await(Loader.LoadAssetAsync(GameObject, path, ext))
      return t
    end)
    local d = await(PoolerManager.GetObjectAsync(GameObject, "raw", "Bullet", nil, false))
    print("raw", d.name, d.activeInHierarchy)
    PoolerManager.Clear("raw", true)
    print("cleared", IsNull(d), IsNull(c))
    PoolerManager.Dispose()
    print("disposed", IsNull(c), IsNull(b), IsNull(copy))
    Application.Quit(0)
  end)
end
)lua";

using PoolerManagerScript = hs::testing::CliTest;

// Lua's print puts tabs between values, hence the \t in the expected lines.
TEST_F(PoolerManagerScript, PoolsAndClonesTemplatesThroughTheExecutable) {
  fs::path project = Project("p", kScript);
  WriteFile(project / "Resources/AssetsConfig.json",
            R"(["assets/resources/app.bytes", "assets/resources/bullet.prefab",
                "assets/resources/notes.txt", "assets/resources/ui/health.json"])");
  // The root has no name of its own, yet the object is expected to be called Bullet; the single
  // child gives the script a childCount of 1 and the name Trail to print.
  WriteFile(project / "Resources/Bullet.prefab",
            R"({"template": 1, "root": {"children": [{"name": "Trail"}]}})");
  // A text asset, so that Object.Instantiate has something it must refuse.
  WriteFile(project / "Resources/notes.txt", "text");
  auto r = Hotshell("run " + project.string() + " --data " + (tmp_ / "d").string() +
                    " --frame-time 0.02 --frames 100000");
  const std::string& out = r.out;
  const std::string& err = r.err;
  EXPECT_EQ(r.code, 0) << out << err;
  // Lines are searched for separately, so their order is not checked. In "again" the load count is
  // still 1, since the returned object was reused. "disposed" ends in false because the clone was
  // never handed to the pool and outlives it.
  for (const char* line : {
           "get\tBullet\ttrue\ttrue\t1\tTrail\t1\tBullet|nil\n",
           "set\tfalse\tPoolerManager\t0\n",
           "again\ttrue\ttrue\ttrue\t1\n",
           "clone\tBullet(Clone)\t1\ttrue\n",
           "first\t0\t1\n",
           "bad\tfalse\tInstantiate: only scene objects and templates can be cloned",
           "async\tShell\ttrue\n",
           "raw\tBullet\tfalse\n",
           "cleared\ttrue\tfalse\n",
           "disposed\ttrue\ttrue\tfalse\n",
       })
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n--- out:\n" << out << err;
}

}  // namespace
