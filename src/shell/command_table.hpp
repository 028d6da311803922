#pragma once
// The machinery behind the dispatcher's command table: one entry names a command, its function
// and its argument keys; reading the arguments by the function's parameter types, calling it and
// answering are generated from that entry.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

#include "commands/outcome.hpp"
#include "commands/outcome_json.hpp"
#include "shell/command_arguments.hpp"

namespace zarvo {

// An argument key as a template argument, so a table entry names its keys next to its function.
template <std::size_t N>
struct Key {
  char text[N]{};
  constexpr Key(const char (&literal)[N]) { std::copy_n(literal, N, text); }
};

template <std::size_t N>
constexpr std::string_view key_view(const Key<N>& key) {
  return {key.text, N - 1};
}

template <class Function>
struct Signature;
template <class Record, class... Parameters>
struct Signature<Outcome<Record> (*)(Parameters...)> {
  using Arguments = std::tuple<Parameters...>;
};

using Runner = void (*)(std::string_view name, const RequestArguments& arguments, const AnswerDelivery& deliver);

// Reads the arguments in key order (the first failure answers the call and the rest stay
// unread), calls the command and answers with its outcome.
template <auto Command, Key... Keys>
void run_command(std::string_view name, const RequestArguments& arguments, const AnswerDelivery& deliver) {
  using Arguments = typename Signature<decltype(Command)>::Arguments;
  static_assert(std::tuple_size_v<Arguments> == sizeof...(Keys), "one key per parameter of the command");
  static constexpr std::string_view keys[] = {key_view(Keys)...};
  Arguments values;
  std::optional<Failure> failure;
  const auto read_all = [&]<std::size_t... I>(std::index_sequence<I...>) {
    const auto read_one = [&]<std::size_t Index>() {
      auto value = read_argument<std::tuple_element_t<Index, Arguments>>(arguments, name, keys[Index]);
      if (!value) failure = value.failure();
      else std::get<Index>(values) = *value;
      return value.ok();
    };
    (read_one.template operator()<I>() && ...);
  };
  read_all(std::make_index_sequence<sizeof...(Keys)>());
  if (failure) {
    deliver(CommandAnswer{false, json_string(failure->message)});
    return;
  }
  respond_with_result(std::apply(Command, values), deliver);
}

struct CommandEntry {
  std::string_view name;
  Runner run;
};

}  // namespace zarvo
