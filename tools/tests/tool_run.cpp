// SPDX-License-Identifier: Apache-2.0
#include "tool_run.h"

#include <fcntl.h>
#include <pty.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "host_test_support.h"

namespace imarchive::testing {

namespace {

// Runs a program in a child process and hands back its exit code and output, and reads files and
// SQLite answers for checks on what the program wrote. The plain route sends the two output
// streams to files in a scratch folder, waits for the child, then reads them back. The terminal
// route drains a pseudo-terminal first and waits afterwards. Both share the argument vector and
// the exit code helper.
std::vector<char*> ArgumentVector(const std::string& program,
                                  const std::vector<std::string>& arguments) {
  // The vector borrows the strings' own buffers, so program and arguments must outlive it and stay
  // unchanged until execv.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return argv;
}

int ExitCodeOf(pid_t child) {
  int status = 0;
  // A failed fork (child is -1), a failed wait and death by a signal all end in -1.
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
    return WEXITSTATUS(status);
  }
  return -1;
}

}  // namespace

ToolRun RunProgram(const std::string& program, const std::vector<std::string>& arguments) {
  const imfilter::host::testing::ScratchFolder folder;
  const std::string outPath = (folder.path() / "out").string();
  const std::string errPath = (folder.path() / "err").string();
  std::vector<char*> argv = ArgumentVector(program, arguments);

  ToolRun run;
  const pid_t child = fork();
  if (child == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // With /dev/null as standard input, a program that reads it gets end of file at once instead
    // of waiting.
    const int in = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails; _exit skips the exit handlers and stream buffers copied from
    // the parent.
    _exit(127);
  }
  // Waiting comes before reading, so the files hold all that the child wrote.
  run.exitCode = ExitCodeOf(child);
  run.out = ReadFile(outPath);
  run.err = ReadFile(errPath);
  return run;
}

ToolRun RunImarchive(const std::vector<std::string>& arguments) {
  return RunProgram(IMARCHIVE_PATH, arguments);
}

ToolRun RunImarchiveInTerminal(const std::vector<std::string>& arguments) {
  const std::string program = IMARCHIVE_PATH;
  std::vector<char*> argv = ArgumentVector(program, arguments);
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child == 0) {
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  ToolRun run;
  if (child < 0) return run;
  // Read until the program has closed its side (the read then fails with EIO).
  char buffer[4096];
  // Drained before the wait: a child that fills the terminal's buffer would block, and waiting for
  // it first would never end.
  for (;;) {
    const ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got > 0) {
      run.out.append(buffer, static_cast<std::size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  close(terminal);
  run.exitCode = ExitCodeOf(child);
  return run;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::filesystem::path SamplesFolder() { return std::filesystem::path(SOURCE_DIR) / "samples"; }

std::filesystem::path SampleArchive() {
  return SamplesFolder() / "alice" / "Archive" / "Messages" / "bob" / "20070315-alice.dat";
}

std::string AskCase(const std::filesystem::path& path, const char* sql) {
  sqlite3* connection = nullptr;
  std::string answer;
  if (sqlite3_open_v2(path.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection, sql, -1, &statement, nullptr) == SQLITE_OK) {
      while (sqlite3_step(statement) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(statement, 0);
        answer += (answer.empty() ? "" : "|") +
                  std::string(text != nullptr ? reinterpret_cast<const char*>(text) : "");
      }
    } else {
      answer = std::string("error: ") + sqlite3_errmsg(connection);
    }
    // Finalized before the close, which SQLite refuses while a statement is open; a null statement
    // is a no-op.
    sqlite3_finalize(statement);
  }
  // Needed after a failed open too, since SQLite usually hands out a connection even then.
  sqlite3_close(connection);
  return answer;
}

}  // namespace imarchive::testing
