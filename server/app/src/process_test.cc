// The korvalen-server executable: settings from flags and the environment, the key file made
// owner-only, and a clean stop on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "korvalen/server/testing/test_server.h"

namespace korvalen::server {
namespace {

TEST(ServerProcessTest, StartsFromFlagsAndEnvironmentAndStopsOnSigterm) {
  namespace fs = std::filesystem;
  // The process id keeps parallel test runs out of each other's folders.
  const fs::path dir = fs::temp_directory_path() / ("korvalen-proc-" + std::to_string(getpid()));
  fs::remove_all(dir);
  int err_pipe[2];
  ASSERT_EQ(pipe(err_pipe), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(err_pipe[1], STDERR_FILENO);
    close(err_pipe[0]);
    setenv("KORVALEN_API_KEY", "pk_env", 1);
    // Port 0 lets the system choose a free port, so the test has to learn the real one from the
    // log.
    execl(KORVALEN_SERVER_BINARY, KORVALEN_SERVER_BINARY, "--port", "0", "--data-dir", dir.c_str(),
          static_cast<char*>(nullptr));
    // Reached only when exec fails. _exit skips the exit handlers and stream buffers copied from
    // the test process.
    _exit(127);
  }
  // While the parent holds a write end, fgets never sees end of file, and the loop below would
  // hang if the server died early.
  close(err_pipe[1]);
  FILE* err = fdopen(err_pipe[0], "r");
  int port = 0;
  char line[4096];
  std::string log;
  while (port == 0 && std::fgets(line, sizeof line, err)) {
    log += line;
    // false turns parse exceptions off: a line that is not JSON gives a discarded value, which
    // is_object() rejects.
    const auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_object() && j.value("event", "") == "listening") port = j.value("port", 0);
  }
  ASSERT_GT(port, 0) << log;

  testing::HttpClient http("http://127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(http.Send("GET", "/auth/v1/health").status, 200);
  // The same call without and with the key shows that the value from the environment is enforced.
  EXPECT_EQ(http.Send("POST", "/rest/v1/rpc/app_version_policy", "{}").status, 401);
  EXPECT_EQ(http.Send("POST", "/rest/v1/rpc/app_version_policy", "{}", {"apikey: pk_env"}).status,
            200);
  struct stat st {};
  ASSERT_EQ(stat((dir / "server.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(fs::exists(dir / "korvalen.db"));

  ASSERT_EQ(kill(pid, SIGTERM), 0);
  int status = 0;
  // Reaps the child and yields its status; a death by the signal itself would fail WIFEXITED.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  while (std::fgets(line, sizeof line, err)) log += line;
  fclose(err);
  EXPECT_NE(log.find("\"event\":\"stopped\""), std::string::npos) << log;
  EXPECT_EQ(log.find("pk_env"), std::string::npos) << "the API key must not be logged";
  fs::remove_all(dir);
}

}  // namespace
}  // namespace korvalen::server
