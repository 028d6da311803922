#pragma once
// The root certificates that HTTPS servers are checked against: a PEM bundle copied into the
// program when it is built, so neither the machine's certificate store nor its settings take part.

#include <span>

namespace zarvo {

std::span<const unsigned char> built_in_ca_bundle();

}  // namespace zarvo
