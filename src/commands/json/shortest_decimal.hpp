#pragma once
// The shortest decimal digits that read back as the same double, shared by the result writer and
// the reader's value descriptions so both print a number the same way.

#include <string>

namespace zarvo::json {

struct ShortestDecimal {
  bool negative = false;
  std::string digits;  // significant digits without a point, at least one
  int exponent = 0;    // decimal exponent of the first digit: value = d.ddd × 10^exponent
};

// `value` must be finite.
ShortestDecimal shortest_decimal(double value);

// Plain notation with at least one digit after the point: 50.0, 0.00001, 1000000000000000.0.
void append_plain_decimal(std::string& out, const ShortestDecimal& decimal);

}  // namespace zarvo::json
