/*
 * Checks the helpers behind the open-file dialog. They read the options object the page sends,
 * turn each extension into a case-insensitive glob, and encode the chosen paths as the JSON
 * answer. They also read pre-written answers from a file, one line per dialog, in place of a
 * person choosing.
 */
#include "shell/app/file_dialog.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace zarvo {
namespace {

TEST(DialogOptions, ReadsTheOptionsThePageSends) {
  const auto options = read_dialog_options(
      R"({"options":{"multiple":true,"filters":[{"name":"Bilder","extensions":["jpg","jpeg","cr3","nef","arw","dng","raf"]}]}})");
  ASSERT_TRUE(options.ok()) << options.error();
  EXPECT_TRUE(options->multiple);
  ASSERT_EQ(options->filters.size(), 1u);
  EXPECT_EQ(options->filters[0].name, "Bilder");
  EXPECT_EQ(options->filters[0].extensions,
            (std::vector<std::string>{"jpg", "jpeg", "cr3", "nef", "arw", "dng", "raf"}));

  // Each input leaves both options at their defaults: a missing or null options object, null
  // members, an unknown member such as title, and unrelated keys whose nested values must be
  // skipped.
  for (const char* defaults :
       {"{}", R"({"options":null})", R"({"options":{"multiple":null,"filters":null,"title":"x"}})",
        R"({"other":[1,{"a":2}]})"}) {
    const auto read = read_dialog_options(defaults);
    ASSERT_TRUE(read.ok()) << defaults << ": " << read.error();
    EXPECT_FALSE(read->multiple);
    EXPECT_TRUE(read->filters.empty());
  }
}

TEST(DialogOptions, RefusesOptionsOfTheWrongShape) {
  const char* prefix = "invalid args `options` for command `plugin:dialog|open`: ";
  struct Case {
    const char* json;
    const char* reason;
  };
  // Every error is the fixed prefix followed by the parser's reason, with its line and column, so
  // a wrong type, a wrong container and a truncated document are each reported distinctly.
  const Case cases[] = {
      {R"({"options":{"multiple":"yes"}})",
       "invalid type: string \"yes\", expected a boolean at line 1 column 28"},
      {R"({"options":{"filters":{}}})", "invalid type: map, expected a sequence at line 1 column 22"},
      {R"({"options":{"filters":[{"extensions":[1]}]}})",
       "invalid type: integer `1`, expected a string at line 1 column 39"},
      {R"([])", "invalid type: sequence, expected a map at line 1 column 0"},
      {R"({"options":{})", "EOF while parsing an object at line 1 column 13"},
  };
  for (const Case& c : cases) {
    const auto read = read_dialog_options(c.json);
    ASSERT_FALSE(read.ok()) << c.json;
    EXPECT_EQ(read.error(), std::string(prefix) + c.reason);
  }
}

TEST(DialogFilter, PatternsMatchEitherCaseOfEachLetter) {
  EXPECT_EQ(extension_pattern("jpg"), "*.[jJ][pP][gG]");
  // Digits and dots are copied unchanged; only letters become bracket pairs, as "CR3" and "tar.gz"
  // show.
  EXPECT_EQ(extension_pattern("CR3"), "*.[cC][rR]3");
  EXPECT_EQ(extension_pattern("tar.gz"), "*.[tT][aA][rR].[gG][zZ]");
  EXPECT_EQ(extension_pattern(""), "*.");
  EXPECT_EQ(extension_pattern("Ã©"), "*.Ã©");  // only ASCII letters have a second case
}

TEST(DialogAnswer, NullOnePathOrAList) {
  // With nothing chosen the answer is null whatever the multiple flag. One path is a bare JSON
  // string unless multiple was asked for; then even a single path becomes a one-element array.
  // Quotes inside a path are escaped.
  EXPECT_EQ(dialog_answer_json(std::nullopt, true), "null");
  EXPECT_EQ(dialog_answer_json(std::vector<std::string>{}, false), "null");
  EXPECT_EQ(dialog_answer_json(std::vector<std::string>{"/a/b \"c\".jpg"}, false), R"("/a/b \"c\".jpg")");
  EXPECT_EQ(dialog_answer_json(std::vector<std::string>{"/a.jpg"}, true), R"(["/a.jpg"])");
  EXPECT_EQ(dialog_answer_json(std::vector<std::string>{"/a.jpg", "/b.nef"}, true), R"(["/a.jpg","/b.nef"])");
}

TEST(ScriptedDialog, EachLineAnswersOneDialog) {
  const std::string file =
      (std::filesystem::temp_directory_path() / ("zarvo-dialog-" + std::to_string(::getpid()))).string();
  // The file holds three lines: one path, an empty line, and two paths split by a tab with a CR LF
  // ending. The answer at index 2 shows that the tab separates paths and the trailing CR is
  // stripped.
  std::ofstream(file) << "/p/one.jpg\n\n/p/a.jpg\t/p/b.jpg\r\n";
  EXPECT_EQ(scripted_dialog_answer(file, 0), (std::vector<std::string>{"/p/one.jpg"}));
  // An empty line answers its dialog as cancelled. So does an index past the last line, or a file
  // that cannot be opened.
  EXPECT_EQ(scripted_dialog_answer(file, 1), std::nullopt);
  EXPECT_EQ(scripted_dialog_answer(file, 2), (std::vector<std::string>{"/p/a.jpg", "/p/b.jpg"}));
  EXPECT_EQ(scripted_dialog_answer(file, 3), std::nullopt);
  EXPECT_EQ(scripted_dialog_answer(file + ".missing", 0), std::nullopt);
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace zarvo
