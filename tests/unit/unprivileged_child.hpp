#pragma once
// A check that a file's mode refuses an operation, which means nothing to the superuser (who reads
// and writes every file, and CI runs as root): the check runs in a forked child that, under root,
// first becomes the unprivileged user nobody. Files the child must reach need modes that let
// nobody in (a folder it writes into, for example).

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace zarvo::fixtures {

// Runs `check` as an unprivileged user in a child; the check returns the empty text when it holds
// and otherwise what it found instead, which the assertion shows.
inline ::testing::AssertionResult holds_for_unprivileged_user(const std::function<std::string()>& check) {
  constexpr uid_t kNobody = 65534;
  int channel[2];
  if (pipe(channel) != 0) return ::testing::AssertionFailure() << "no pipe for the child's findings";
  const pid_t child = fork();
  if (child < 0) return ::testing::AssertionFailure() << "no child could be started";
  if (child == 0) {
    close(channel[0]);
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
      _exit(2);
    const std::string finding = check();
    for (std::size_t written = 0; written < finding.size();) {
      const ssize_t n = write(channel[1], finding.data() + written, finding.size() - written);
      if (n <= 0) _exit(3);
      written += static_cast<std::size_t>(n);
    }
    _exit(finding.empty() ? 0 : 1);
  }
  close(channel[1]);
  std::string finding;
  char buffer[512];
  for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;)
    finding.append(buffer, static_cast<std::size_t>(n));
  close(channel[0]);
  int status = 0;
  if (waitpid(child, &status, 0) != child) return ::testing::AssertionFailure() << "the child was lost";
  if (!WIFEXITED(status))
    return ::testing::AssertionFailure() << "the child ended by signal " << WTERMSIG(status);
  switch (WEXITSTATUS(status)) {
    case 0:
      return ::testing::AssertionSuccess();
    case 2:
      return ::testing::AssertionFailure() << "the child could not become the user nobody";
    default:
      return ::testing::AssertionFailure() << finding;
  }
}

}  // namespace zarvo::fixtures
