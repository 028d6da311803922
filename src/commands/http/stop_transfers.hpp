#pragma once
// The one call of the HTTP client that the window makes, without libcurl's headers.

namespace zarvo {

// Ends every transfer of the process within a fraction of a second, failed, and fails the ones
// started afterwards: the program is closing and nobody waits for their answers. There is no way
// back; it is the last thing before the program ends.
void stop_http_transfers();

}  // namespace zarvo
