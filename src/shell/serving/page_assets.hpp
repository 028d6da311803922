#pragma once
// The page compiled into the program (generated at build time by tools/embed_page).

#include "shell/serving/asset_store.hpp"

namespace zarvo {
const EmbeddedAssetStore& page_asset_store();
}
