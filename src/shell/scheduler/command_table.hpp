#pragma once
// The machinery behind the dispatcher's command table: one entry names a command, its function,
// its plan, its argument keys and the result field that names a file it produced; reading the
// arguments by the function's parameter types, planning and calling it on them, answering and the
// contract the page's bridge is held to are generated from that entry.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "commands/command_plan.hpp"
#include "commands/json/reader.hpp"
#include "commands/json/record_layout.hpp"
#include "commands/json/writer.hpp"
#include "commands/outcome.hpp"
#include "shell/scheduler/command_answer.hpp"
#include "shell/scheduler/command_arguments.hpp"
#include "shell/scheduler/dispatcher.hpp"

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
  using Result = Record;
  using Arguments = std::tuple<Parameters...>;
  using Planner = CommandPlan (*)(Parameters...);
};

// The arguments of one request as the dispatcher read them from its body, kept on the heap so the
// text views a command receives stay valid until it has run.
struct ParsedArguments {
  std::optional<json::ShallowObject> object;
  RequestArguments arguments;
};

// `produced_file_field` is the key of the result's text field that names the file the command
// wrote for the page to show, or empty.
using Preparer = PreparedCommand (*)(std::string_view name, std::string_view produced_file_field,
                                     std::shared_ptr<const ParsedArguments> parsed);
// Appends the command's part of the contract: its argument keys and its result record.
using ContractWriter = void (*)(std::string& out);

// The answer for one command's outcome: the record's JSON object, or the error text as a JSON
// string (unchanged, not wrapped in an object). On success, the record's text field under
// `produced_file_field` (when one is named) becomes the answer's produced file.
template <class Record>
CommandAnswer answer_for(const Outcome<Record>& outcome, std::string_view produced_file_field = {}) {
  if (!outcome) return CommandAnswer{false, json_string(outcome.error())};
  JsonWriter writer;
  write_json(writer, outcome.value());
  CommandAnswer answer{true, writer.take()};
  if (!produced_file_field.empty()) answer.produced_file = text_field(outcome.value(), produced_file_field);
  return answer;
}

// Answers the pending call of one command with its outcome, exactly once.
template <class Record>
void respond_with_result(const Outcome<Record>& outcome, const AnswerDelivery& deliver,
                         std::string_view produced_file_field = {}) {
  deliver(answer_for(outcome, produced_file_field));
}

// Reads the arguments in key order (the first failure answers the call and the rest stay unread)
// and plans the command on them; running it calls the command on the same values. What the plan
// throws is let out to the dispatcher's guard, which answers the call with it: a command whose
// files are unknown cannot be kept in order with the others, so it never runs.
template <auto Command, auto Plan, Key... Keys>
PreparedCommand prepare_command_call(std::string_view name, std::string_view produced_file_field,
                                     std::shared_ptr<const ParsedArguments> parsed) {
  using Arguments = typename Signature<decltype(Command)>::Arguments;
  static_assert(std::tuple_size_v<Arguments> == sizeof...(Keys), "one key per parameter of the command");
  static_assert(std::is_same_v<decltype(Plan), typename Signature<decltype(Command)>::Planner>,
                "a command's plan takes the command's own parameters");
  static constexpr std::string_view keys[] = {key_view(Keys)...};
  auto values = std::make_shared<Arguments>();
  std::optional<Failure> failure;
  const auto read_all = [&]<std::size_t... I>(std::index_sequence<I...>) {
    const auto read_one = [&]<std::size_t Index>() {
      auto value =
          read_argument<std::tuple_element_t<Index, Arguments>>(parsed->arguments, name, keys[Index]);
      if (!value)
        failure = value.failure();
      else
        std::get<Index>(*values) = *value;
      return value.ok();
    };
    (read_one.template operator()<I>() && ...);
  };
  read_all(std::make_index_sequence<sizeof...(Keys)>());
  if (failure) return refused_call(std::move(failure->message));
  CommandPlan plan = std::apply(Plan, *values);
  return {std::move(plan),
          [parsed = std::move(parsed), values, produced_file_field](const AnswerDelivery& deliver) {
            respond_with_result(std::apply(Command, *values), deliver, produced_file_field);
          }};
}

// A record as the contract lists it: {"record":name,"fields":{key:null or the nested record,...}}.
template <DescribedRecord Record>
void append_record_contract(std::string& out) {
  out += "{\"record\":";
  out += json_string(RecordLayout<Record>::name);
  out += ",\"fields\":{";
  bool first = true;
  for_each_field<Record>([&]<class Field>(const Field& field) {
    if (!first) out += ',';
    first = false;
    out += json_string(field.key);
    out += ':';
    if constexpr (DescribedRecord<typename Field::Value>)
      append_record_contract<typename Field::Value>(out);
    else
      out += "null";
  });
  out += "}}";
}

template <auto Command, Key... Keys>
void write_command_contract(std::string& out) {
  out += "\"arguments\":[";
  bool first = true;
  for (const std::string_view key : {key_view(Keys)...}) {
    if (!first) out += ',';
    first = false;
    out += json_string(key);
  }
  out += "],\"result\":";
  append_record_contract<typename Signature<decltype(Command)>::Result>(out);
}

// What a table entry generates from the command, its plan and its keys.
struct CommandBinding {
  Preparer prepare;
  ContractWriter contract;
};

template <auto Command, auto Plan, Key... Keys>
inline constexpr CommandBinding bind_command{&prepare_command_call<Command, Plan, Keys...>,
                                             &write_command_contract<Command, Keys...>};

struct CommandEntry {
  std::string_view name;
  CommandBinding binding;
  // The result field that names a file the command wrote for the page to show (a proxy, an
  // export); the shell adds that file to the local-file scope. Empty for none.
  std::string_view produced_file_field = {};
};

}  // namespace zarvo
