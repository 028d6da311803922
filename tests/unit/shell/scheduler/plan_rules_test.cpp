/*
 * Tests the scheduler's rules. prepare_command turns a request into a CommandPlan holding a lane,
 * the resolved files read and written, and a memory need. plans_conflict says whether two plans
 * may run together, command_memory_budget derives the budget from physical memory, and
 * startable_commands picks which waiting plans start beside the running ones. The fixture fills a
 * temporary directory with a JPEG, a raw-named file, an existing proxy, a same-named JPEG in a
 * subfolder and a link, so the tests can show that paths are resolved and output names derived
 * from stems.
 */
#include "shell/scheduler/plan_rules.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "shell/scheduler/dispatcher.hpp"
#include "unit/commands/image_fixtures.hpp"
#include "unit/temp_dir.hpp"

namespace zarvo {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The path is not escaped, so it must hold no quote or backslash to stay valid JSON.
std::string quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

// The plan the command table gives a request; a name that is not a command has none.
CommandPlan plan_command(CommandRequest request) {
  std::optional<PreparedCommand> prepared = prepare_command(std::move(request));
  // A refused request gets a default CommandPlan, which the refusal test below expects to be
  // quick, empty and free of memory.
  return prepared ? prepared->plan : CommandPlan{};
}

CommandRequest request(std::string name, std::string json) {
  return {std::move(name), JsonBody{std::move(json)}};
}

CommandRequest proxy_of(const fs::path& path) {
  return request("generate_webp", "{\"path\":" + quoted(path) + ",\"maxEdge\":64,\"quality\":80}");
}
CommandRequest exif_of(const fs::path& path) {
  return request("extract_exif", "{\"path\":" + quoted(path) + "}");
}
CommandRequest hash_of(const fs::path& path) {
  return request("compute_phash", "{\"path\":" + quoted(path) + "}");
}
CommandRequest sidecar_of(const fs::path& path) {
  return request("write_xmp", "{\"rawPath\":" + quoted(path) + ",\"paramsJson\":\"{}\"}");
}
CommandRequest export_of(const fs::path& path) {
  return request("render_jpeg_export", "{\"sourcePath\":" + quoted(path) + ",\"paramsJson\":\"{}\"}");
}
CommandRequest upload_of(const fs::path& path) {
  return request("upload_file_to_signed_url",
                 "{\"path\":" + quoted(path) + ",\"url\":\"http://127.0.0.1:9/x\",\"headersJson\":\"{}\"}");
}

class CommandPlanTest : public ::testing::Test {
 protected:
  // dir is built before the constructor body runs, so the files are written into an existing
  // temporary directory.
  CommandPlanTest() {
    fixtures::write_jpeg(dir / "a.jpg", 120, 80, 3, fixtures::solid(120, 80, {10, 20, 30}));
    fixtures::write_jpeg(dir / "a.png.jpg", 16, 16, 3, fixtures::solid(16, 16, {1, 2, 3}));
    fixtures::write_bytes(dir / "a.cr3", "not a picture");
    // The proxy exists so that its upload and its hash can be planned against a real file.
    fixtures::write_bytes(dir / "a.proxy.webp", "RIFF");
    fs::create_directory(dir / "other");
    // Same stem as a.jpg in another folder, so proxies named from the stem differ by directory.
    fixtures::write_jpeg(dir / "other" / "a.jpg", 16, 16, 3, fixtures::solid(16, 16, {1, 2, 3}));
    // link.jpg points at a.jpg, so plans made from the link must name a.jpg.
    fs::create_symlink(dir / "a.jpg", dir / "link.jpg");
  }
  fixtures::TempDir dir{"plan"};
};

TEST_F(CommandPlanTest, EachCommandNamesTheFilesItReadsAndWrites) {
  const std::string a = (dir / "a.jpg").string();
  const CommandPlan exif = plan_command(exif_of(dir / "a.jpg"));
  // extract_exif runs in the quick lane, reads its source and writes nothing.
  EXPECT_EQ(exif.lane, CommandLane::quick);
  EXPECT_THAT(exif.reads, ElementsAre(a));
  EXPECT_THAT(exif.writes, IsEmpty());

  // A link is followed the way the command resolves its source, and the proxy named from the target.
  const CommandPlan proxy = plan_command(proxy_of(dir / "link.jpg"));
  EXPECT_EQ(proxy.lane, CommandLane::pool);
  EXPECT_THAT(proxy.reads, ElementsAre(a));
  EXPECT_THAT(proxy.writes, ElementsAre((dir / "a.proxy.webp").string()));
  // The proxy's memory need is an estimate above zero, which startable_commands weighs against the
  // budget.
  EXPECT_GT(proxy.memory, 0u);

  // The path has a leading space and a trailing tab, yet reads name a.jpg, so the path is trimmed
  // before it is resolved.
  const CommandPlan hash =
      plan_command(request("compute_phash", "{\"path\":\" " + (dir / "a.jpg").string() + "\\t\"}"));
  EXPECT_EQ(hash.lane, CommandLane::pool);
  EXPECT_THAT(hash.reads, ElementsAre(a));
  EXPECT_THAT(hash.writes, IsEmpty());

  // Outputs are named from the source's stem beside it: a.jpg exports to a.zarvo.jpg, and a.cr3
  // gets the sidecar a.xmp.
  EXPECT_THAT(plan_command(export_of(dir / "a.jpg")).writes, ElementsAre((dir / "a.zarvo.jpg").string()));
  EXPECT_THAT(plan_command(sidecar_of(dir / "a.cr3")).writes, ElementsAre((dir / "a.xmp").string()));

  const CommandPlan upload = plan_command(upload_of(dir / "a.proxy.webp"));
  EXPECT_EQ(upload.lane, CommandLane::upload);
  EXPECT_THAT(upload.reads, ElementsAre((dir / "a.proxy.webp").string()));
  // The proxy holds the four bytes "RIFF", so the upload needs 4 bytes of memory.
  EXPECT_EQ(upload.memory, 4u);  // the upload holds the file
}

// A wrongly cased name, a fractional maxEdge, an array body, a truncated body and a bytes body are
// all refused.
TEST_F(CommandPlanTest, RequestsTheDispatcherRefusesTouchNothing) {
  for (const CommandRequest& refused : {
           request("Extract_Exif", "{\"path\":" + quoted(dir / "a.jpg") + "}"),
           request("generate_webp",
                   "{\"path\":" + quoted(dir / "a.jpg") + ",\"maxEdge\":1.5,\"quality\":80}"),
           request("compute_phash", "[1,2]"),
           request("compute_phash", "{\"path\":"),
           CommandRequest{"compute_phash", BytesBody{{1, 2, 3}}},
       }) {
    const CommandPlan plan = plan_command(refused);
    EXPECT_EQ(plan.lane, CommandLane::quick) << refused.name;
    EXPECT_THAT(plan.reads, IsEmpty());
    EXPECT_THAT(plan.writes, IsEmpty());
    EXPECT_EQ(plan.memory, 0u);
  }
}

TEST_F(CommandPlanTest, CommandsOnTheSameOutputFileConflictOthersDoNot) {
  struct Case {
    const char* what;
    CommandRequest first, second;
    bool conflict;
  };
  // Two plans conflict when one writes a file the other reads or writes; shared reads never
  // conflict. a.jpg and a.cr3 share the stem a, so both proxies write a.proxy.webp. a.zarvo.jpg
  // and a.xmp do not exist yet their plans still name them, which is why the last two cases
  // conflict.
  const Case cases[] = {
      {"the batch's three commands on one file", exif_of(dir / "a.jpg"), proxy_of(dir / "a.jpg"), false},
      {"proxy and hash of one file", proxy_of(dir / "a.jpg"), hash_of(dir / "a.jpg"), false},
      {"the same hash twice", hash_of(dir / "a.jpg"), hash_of(dir / "a.jpg"), false},
      {"the same proxy twice", proxy_of(dir / "a.jpg"), proxy_of(dir / "a.jpg"), true},
      {"the same export twice", export_of(dir / "a.jpg"), export_of(dir / "a.jpg"), true},
      {"proxies of sources with the same stem", proxy_of(dir / "a.jpg"), proxy_of(dir / "a.cr3"), true},
      {"proxies of a stem in another folder", proxy_of(dir / "a.jpg"), proxy_of(dir / "other" / "a.jpg"),
       false},
      {"sources that share a sidecar", sidecar_of(dir / "a.jpg"), sidecar_of(dir / "a.cr3"), true},
      {"a proxy and the upload of that proxy", proxy_of(dir / "a.jpg"), upload_of(dir / "a.proxy.webp"),
       true},
      {"a proxy read as a source while it is written", proxy_of(dir / "a.jpg"), hash_of(dir / "a.proxy.webp"),
       true},
      {"uploads of different files", upload_of(dir / "a.jpg"), upload_of(dir / "a.cr3"), false},
      {"a sidecar and the export of its source", sidecar_of(dir / "a.jpg"), export_of(dir / "a.jpg"), false},
      {"an export written after a hash of the export", hash_of(dir / "a.zarvo.jpg"), export_of(dir / "a.jpg"),
       true},
      {"a sidecar written after its file was read", exif_of(dir / "a.xmp"), sidecar_of(dir / "a.jpg"), true},
  };
  for (const Case& c : cases) {
    const CommandPlan first = plan_command(c.first), second = plan_command(c.second);
    EXPECT_EQ(plans_conflict(first, second), c.conflict) << c.what;
    // Both orders are checked, so the rule has to be symmetric.
    EXPECT_EQ(plans_conflict(second, first), c.conflict) << c.what;
  }
}

// The budget is half the physical memory, capped at 4 GiB: 64 GiB gives 4, 6 GiB gives 3, and 0 is
// taken as unknown and gives the cap.
TEST(CommandMemoryBudgetTest, HalfThePhysicalMemoryAtMostFourGiB) {
  constexpr std::uint64_t GiB = std::uint64_t{1} << 30;
  EXPECT_EQ(command_memory_budget(64 * GiB), 4 * GiB);
  EXPECT_EQ(command_memory_budget(6 * GiB), 3 * GiB);
  EXPECT_EQ(command_memory_budget(0), 4 * GiB);  // unknown
}

CommandPlan plan(CommandLane lane, std::vector<std::string> reads, std::vector<std::string> writes,
                 std::uint64_t memory = 0) {
  return CommandPlan{lane, std::move(reads), std::move(writes), memory};
}

// startable_commands returns indices into the waiting list, taken in order, against a budget of
// 100. Pool commands need a free worker while quick and upload commands do not. A waiting command
// also yields to any earlier waiting one it conflicts with, whether or not that one starts.
TEST(StartableCommandsTest, RulesOfTheScheduler) {
  const CommandLane pool = CommandLane::pool, quick = CommandLane::quick, upload = CommandLane::upload;
  struct Case {
    const char* what;
    std::vector<CommandPlan> running, waiting;
    unsigned free_workers;
    std::vector<std::size_t> starting;
  };
  // In the memory cases the running 60 leaves 40: b at 50 waits and c waits behind it, while quick
  // d needs none. 60+30+10 makes 100 and fits, but d's 1 would make 101. A plan of 150 starts only
  // when no memory is held, and then only with plans that hold none.
  const Case cases[] = {
      {"independent commands start side by side, as many as there are free workers",
       {},
       {plan(pool, {"a"}, {"pa"}, 10), plan(pool, {"b"}, {"pb"}, 10), plan(pool, {"c"}, {"pc"}, 10)},
       2,
       {0, 1}},
      {"a command waits for an earlier one writing its file; later independent ones pass",
       {},
       {plan(pool, {"a"}, {"pa"}), plan(pool, {"b"}, {"pa"}), plan(pool, {"c"}, {"pc"})},
       8,
       {0, 2}},
      {"a reader waits for the running writer of its file",
       {plan(pool, {"a"}, {"pa"})},
       {plan(upload, {"pa"}, {}), plan(quick, {"a"}, {})},
       8,
       {1}},
      {"uploads of other files start beside the running one",
       {plan(upload, {"pa"}, {})},
       {plan(upload, {"pb"}, {}), plan(upload, {"pc"}, {})},
       0,
       {0, 1}},
      {"a writer waits for the running reader of its file",
       {plan(pool, {"a"}, {}, 10)},
       {plan(quick, {"x"}, {"a"}), plan(quick, {"b"}, {})},
       8,
       {1}},
      {"a writer waits for an earlier reader of its file that starts now",
       {},
       {plan(pool, {"a"}, {}, 10), plan(quick, {}, {"a"}), plan(pool, {"b"}, {}, 10)},
       8,
       {0, 2}},
      {"a writer waits for an earlier reader of its file that waits itself",
       {},
       {plan(pool, {"a"}, {}, 10), plan(quick, {}, {"a"}), plan(quick, {"b"}, {})},
       0,
       {2}},
      {"readers of one file run together",
       {plan(pool, {"a"}, {}, 10)},
       {plan(quick, {"a"}, {}), plan(pool, {"a"}, {}, 10)},
       1,
       {0, 1}},
      {"quick commands need no free worker",
       {},
       {plan(pool, {"a"}, {}, 10), plan(quick, {"b"}, {}), plan(upload, {"c"}, {}, 5)},
       0,
       {1, 2}},
      {"memory: a command waits until it fits the budget, and later ones needing memory wait behind it",
       {plan(pool, {"a"}, {}, 60)},
       {plan(pool, {"b"}, {}, 50), plan(pool, {"c"}, {}, 10), plan(quick, {"d"}, {})},
       8,
       {2}},
      {"memory: commands that fit start together",
       {plan(pool, {"a"}, {}, 60)},
       {plan(pool, {"b"}, {}, 30), plan(pool, {"c"}, {}, 10), plan(pool, {"d"}, {}, 1)},
       8,
       {0, 1}},
      {"memory: a command larger than the budget waits for the running ones",
       {plan(pool, {"a"}, {}, 10)},
       {plan(pool, {"b"}, {}, 150), plan(pool, {"c"}, {}, 10)},
       8,
       {}},
      {"memory: a command larger than the budget starts when nothing else holds memory, and alone",
       {},
       {plan(pool, {"b"}, {}, 150), plan(pool, {"c"}, {}, 10), plan(quick, {"d"}, {})},
       8,
       {0, 2}},
  };
  for (const Case& c : cases) {
    std::vector<const CommandPlan*> running, waiting;
    // The pointers refer to the case's vectors, which outlive the call below.
    for (const CommandPlan& p : c.running) running.push_back(&p);
    for (const CommandPlan& p : c.waiting) waiting.push_back(&p);
    EXPECT_EQ(startable_commands(running, waiting, c.free_workers, 100), c.starting) << c.what;
  }
}

}  // namespace
}  // namespace zarvo
