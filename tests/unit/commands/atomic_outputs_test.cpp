// Every output file (sidecar, proxy, export) is written beside its target and renamed over it only
// when complete: a write that fails part-way leaves the earlier file as it was and nothing else.
// The failure is real: the command runs in a child process whose file-size limit is below the
// size of its output, so the system refuses the write with EFBIG.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "commands/generate_webp.hpp"
#include "commands/image/decode.hpp"
#include "commands/render_jpeg_export.hpp"
#include "commands/write_xmp.hpp"
#include "unit/commands/hostile_images.hpp"
#include "unit/commands/image_fixtures.hpp"

namespace zarvo {
namespace {

namespace fs = std::filesystem;

const std::string channel =
    R"({"red":0,"orange":0,"yellow":0,"green":0,"aqua":0,"blue":0,"purple":0,"magenta":0})";
const std::string params =
    R"({"treatment":"color","exposure":0.5,"contrast":10,"highlights":0,"shadows":0,"whites":0,"blacks":0,)"
    R"("texture":0,"clarity":0,"dehaze":0,"vibrance":0,"saturation":0,)"
    R"("whiteBalance":{"mode":"as_shot","temp":5500,"tint":0},"toneCurve":{"composite":[[0,0],[255,255]]},)"
    R"("hsl":{"hue":)" +
    channel + R"(,"saturation":)" + channel + R"(,"luminance":)" + channel + "}}";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs `command` in a child process that may write files of at most `limit` bytes; the child
// exits with 0 when the command failed with a sentence that starts with `error_start`.
int run_with_file_size_limit(rlim_t limit, const std::function<Status()>& command,
                             const std::string& error_start) {
  const pid_t child = fork();
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG instead of ending the process
    const rlimit cap{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &cap) != 0) _exit(3);
    const Status status = command();
    _exit(!status && status.error().starts_with(error_start) ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

template <class T>
Status as_status(const Outcome<T>& outcome) {
  if (!outcome) return outcome.failure();
  return success();
}

TEST(AtomicOutputs, AFailedWriteLeavesTheEarlierOutputAndNoPartialFile) {
  const fs::path dir = fs::temp_directory_path() / ("zarvo-atomic-outputs-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path folder = fs::canonical(dir);
  const fs::path source = folder / "IMG_7.jpg";
  const hostile::Bytes jpeg = hostile::jpeg_claiming(8, 8);  // a sound 8 x 8 picture
  std::ofstream(source, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());

  // An earlier sidecar is merged into, so it must be one.
  const std::string earlier_sidecar =
      R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
      R"(<rdf:Description rdf:about="" xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmp:Rating="3"/>)"
      R"(</rdf:RDF></x:xmpmeta>)";
  const struct {
    const char* output;
    fs::path target;
    std::function<Status()> command;
    std::string error_start;
    std::string earlier;
  } cases[] = {
      {"sidecar", folder / "IMG_7.xmp", [&] { return as_status(write_xmp(source.native(), params)); },
       "Failed to write " + (folder / "IMG_7.xmp").native() + ": ", earlier_sidecar},
      {"proxy", folder / "IMG_7.proxy.webp",
       [&] { return as_status(generate_webp(source.native(), 1080, 80)); },
       "Failed to write proxy file " + (folder / "IMG_7.proxy.webp").native() + ": ", "the earlier proxy"},
      {"export", folder / "IMG_7.zarvo.jpg",
       [&] { return as_status(render_jpeg_export(source.native(), params)); }, "Failed to ",
       "the earlier export"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    // The command works when nothing stops it, so the failure below is the write's.
    ASSERT_TRUE(c.command()) << c.command().error();
    const std::string& earlier = c.earlier;
    std::ofstream(c.target) << earlier;
    // 16 bytes: less than any complete output.
    EXPECT_EQ(run_with_file_size_limit(16, c.command, c.error_start), 0)
        << "the command did not fail with the write error (3: no limit)";
    EXPECT_EQ(read_file(c.target), earlier);
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    std::set<std::string> expected = {"IMG_7.jpg", c.target.filename().string()};
    EXPECT_EQ(names, expected) << "a partial file was left behind";
    fs::remove(c.target);
  }
  fs::remove_all(dir);
}

// Files planted in a folder others write to: a link at an output's name, to a file of the user's
// elsewhere or dangling into a place the write would create. Every output refuses it with a
// sentence; the link stays, the file it points to is unchanged, and nothing is created.
TEST(AtomicOutputs, APlantedLinkAtAnOutputsNameIsRefused) {
  const fixtures::TempDir dir("planted-links");
  fs::create_directories(dir / "shoot");
  fs::create_directories(dir / "home" / ".ssh");
  const fs::path folder = fs::canonical(dir / "shoot");
  const fs::path source = folder / "A.jpg";
  fixtures::write_jpeg(source, 8, 8, 3, fixtures::solid(8, 8, {90, 120, 150}));
  const fs::path kept = dir / "home" / ".bashrc";
  const fs::path created = dir / "home" / ".ssh" / "authorized_keys";
  const std::string link_text = ": it is a symbolic link, which was left as it is";
  const struct {
    const char* output;
    fs::path name;
    std::function<Status()> command;
    std::string sentence_start;
  } outputs[] = {
      {"sidecar", folder / "A.xmp", [&] { return as_status(write_xmp(source.native(), params)); },
       "Failed to write "},
      {"proxy", folder / "A.proxy.webp", [&] { return as_status(generate_webp(source.native(), 1080, 80)); },
       "Failed to write proxy file "},
      {"export", folder / "A.zarvo.jpg",
       [&] { return as_status(render_jpeg_export(source.native(), params)); },
       "Failed to create JPEG export "},
  };
  for (const auto& output : outputs) {
    for (const fs::path& points_to : {kept, created}) {
      SCOPED_TRACE(std::string(output.output) + " -> " + points_to.filename().string());
      std::ofstream(kept) << "the user's own file";
      fs::create_symlink(points_to, output.name);
      const Status status = output.command();
      ASSERT_FALSE(status);
      EXPECT_EQ(status.error(), output.sentence_start + output.name.native() + link_text);
      EXPECT_EQ(fs::read_symlink(output.name), points_to);
      EXPECT_EQ(read_file(kept), "the user's own file");
      EXPECT_FALSE(fs::exists(fs::symlink_status(created)));
      std::set<std::string> names;
      for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
      EXPECT_EQ(names, (std::set<std::string>{"A.jpg", output.name.filename().string()}));
      fs::remove(output.name);
    }
  }
}

// About 80 CJK characters: a legal name whose outputs are still within the 255-byte limit, while a
// temporary name built from the output's name would not be.
TEST(AtomicOutputs, ALongLegalNameGetsEveryOutput) {
  const fs::path dir = fs::temp_directory_path() / ("zarvo-long-names-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string stem;
  while (stem.size() < 234) stem += "\xe5\x86\x99";  // 写
  const fs::path source = fs::canonical(dir) / (stem + ".jpg");
  const hostile::Bytes jpeg = hostile::jpeg_claiming(8, 8);
  std::ofstream(source, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
  ASSERT_EQ(source.filename().native().size(), 238u);
  auto sidecar = write_xmp(source.native(), params);
  EXPECT_TRUE(sidecar) << sidecar.error();
  auto proxy = generate_webp(source.native(), 1080, 80);
  EXPECT_TRUE(proxy) << proxy.error();
  auto exported = render_jpeg_export(source.native(), params);
  EXPECT_TRUE(exported) << exported.error();
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 4);
  fs::remove_all(dir);
}

// Names from an old archive in Latin-1 are not UTF-8. Each source still gets outputs of its own,
// named by its own bytes, and every answer names the file written (shown with U+FFFD).
TEST(AtomicOutputs, SourcesWhoseNamesAreNotUtf8GetOutputsOfTheirOwn) {
  const fixtures::TempDir dir("latin1-names");
  const struct {
    std::string stem;
    std::uint32_t width, height;  // tells the two sources' outputs apart
  } sources[] = {{"caf\xe9", 8, 8}, {"caf\xe8", 12, 6}};
  for (const auto& s : sources)
    fixtures::write_jpeg(dir / (s.stem + ".jpg"), s.width, s.height, 3,
                         fixtures::solid(s.width, s.height, {90, 120, 150}));
  const std::string shown_stem = dir.path().native() + "/caf\xef\xbf\xbd";
  const auto width_of = [](const fs::path& file) {
    auto reader = open_image(file);
    return reader ? (*reader)->layout().width : 0;
  };
  for (const auto& s : sources) {
    SCOPED_TRACE(s.width);
    const std::string source = (dir / (s.stem + ".jpg")).native();
    auto proxy = generate_webp(source, 1080, 80);
    ASSERT_TRUE(proxy) << proxy.error();
    EXPECT_EQ(proxy->path, shown_stem + ".proxy.webp");
    EXPECT_EQ(width_of(dir / (s.stem + ".proxy.webp")), s.width);
    auto exported = render_jpeg_export(source, params);
    ASSERT_TRUE(exported) << exported.error();
    EXPECT_EQ(exported->path, shown_stem + ".zarvo.jpg");
    EXPECT_EQ(width_of(dir / (s.stem + ".zarvo.jpg")), s.width);
    EXPECT_EQ(exported->byte_size, fs::file_size(dir / (s.stem + ".zarvo.jpg")));
    auto sidecar = write_xmp(source, params);
    ASSERT_TRUE(sidecar) << sidecar.error();
    EXPECT_EQ(sidecar->xmp_path, shown_stem + ".xmp");
    EXPECT_EQ(sidecar->byte_size, fs::file_size(dir / (s.stem + ".xmp")));
  }
  EXPECT_EQ(dir.entries(), 8u) << "two sources, each with a proxy, an export and a sidecar";
}

}  // namespace
}  // namespace zarvo
