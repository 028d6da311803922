// zarvo-picture-formats: prints the table of picture formats as the page reads it. The page is
// built before the program, so its copy is committed: after changing the table, run
//   build/zarvo-picture-formats > web/lib/picture-formats.json
#include <cstdio>

#include "commands/image/picture_formats.hpp"

int main() {
  const std::string listing = zarvo::picture_formats_json();
  return std::fwrite(listing.data(), 1, listing.size(), stdout) == listing.size() && std::fflush(stdout) == 0
             ? 0
             : 1;
}
