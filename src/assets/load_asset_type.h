#pragma once

namespace hs {

// Where the downloader takes assets from; the loader itself never reads it.
enum class LoadAssetType : int { Editor = 0, Debug = 1, Release = 2 };

}  // namespace hs
