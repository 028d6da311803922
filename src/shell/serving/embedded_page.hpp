#pragma once
// The page compiled into the program (generated at build time by tools/embed_page).

#include "shell/serving/page_store.hpp"

namespace zarvo {
const EmbeddedPageStore& embedded_page_store();
}
