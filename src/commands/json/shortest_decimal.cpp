/*
 * Splits a finite double into its sign, shortest significant digits and decimal exponent, and lays
 * out such a split in plain notation.
 */
#include "commands/json/shortest_decimal.hpp"

#include <charconv>
#include <string_view>

namespace zarvo::json {

ShortestDecimal shortest_decimal(double value) {
  char buffer[32];
  // Without a precision, to_chars gives the shortest scientific form that reads back exactly. For
  // example, 1234.5 gives "1.2345e+03", which becomes the digits "12345" with exponent 3.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  ShortestDecimal decimal;
  if (text.front() == '-') {
    decimal.negative = true;
    text.remove_prefix(1);
  }
  const std::size_t e = text.find('e');
  for (char c : text.substr(0, e))
    if (c != '.') decimal.digits += c;
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(),
                  decimal.exponent);
  return decimal;
}

void append_plain_decimal(std::string& out, const ShortestDecimal& decimal) {
  const std::string& digits = decimal.digits;
  if (decimal.negative) out += '-';
  // For digits "5" and exponent 1, point is 2 and the middle branch writes "50.0". For exponent
  // -5, point is -4 and the first branch writes "0.00001".
  const int point = decimal.exponent + 1;  // digits before the decimal point
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
    out += ".0";
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point));
  }
}

}  // namespace zarvo::json
