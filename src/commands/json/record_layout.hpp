#pragma once
// A record described once as data: its name and, for each member, the key it has in JSON, in the
// order the keys are written and read. The writer (json/writer.hpp) and the record reader
// (json/record_reader.hpp, which also says how a layout chooses the way it is read) walk this
// description generically, so a key is spelled in exactly one place.
//
//   template <>
//   struct RecordLayout<UploadResult> {
//     static constexpr std::string_view name = "UploadResult";
//     static constexpr std::tuple fields{field<&UploadResult::status>("status"), ...};
//   };

#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace zarvo {

template <class Record>
struct RecordLayout;

template <class T>
concept DescribedRecord = requires {
  RecordLayout<T>::fields;
};

template <class Record, class Value>
Record record_of(Value Record::*);
template <class Record, class Value>
Value value_of(Value Record::*);

// One member of a record and its key.
template <auto Member>
struct FieldOf {
  using Record = decltype(record_of(Member));
  using Value = decltype(value_of(Member));
  static constexpr auto member = Member;
  std::string_view key;
};

template <auto Member>
constexpr FieldOf<Member> field(std::string_view key) {
  return {key};
}

template <DescribedRecord Record>
inline constexpr std::size_t field_count =
    std::tuple_size_v<std::remove_cvref_t<decltype(RecordLayout<Record>::fields)>>;

// Calls `visit` with each field of the record, in layout order.
template <DescribedRecord Record, class Visit>
constexpr void for_each_field(Visit&& visit) {
  std::apply([&](const auto&... fields) { (visit(fields), ...); }, RecordLayout<Record>::fields);
}

}  // namespace zarvo
