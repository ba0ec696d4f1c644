// What the headless host writes on standard output: the closing text, as the window host and
// the DOS screen show it (not with --quiet, not into a capture that is standard output), and
// the errors of a standard output that cannot be written; and the --png-at times that give no
// frame, named in one line.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/files.h"
#include "tests/support/test_dir.h"

namespace {

namespace fs = std::filesystem;
using test::slurp;

class StandardOutput : public test::InFreshDir<> {
 protected:
  struct Result {
    int code = -1;
    std::string out, err;
  };
  // Runs a program with its standard output sent to `out` (a file of the test when empty).
  Result run(const std::string& args, const std::string& out = "") {
    const std::string to = out.empty() ? ">'" + path("out") + "'" : out;
    const std::string command = "cd '" + dir_.string() + "' && '" + std::string(TEST_BINARY_DIR) +
                                "/bin/" + args.substr(0, args.find(' ')) + "'" +
                                args.substr(args.find(' ')) + " " + to + " 2>'" + path("err") + "'";
    const int status = std::system(command.c_str());
    Result r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = out.empty() ? slurp(path("out")) : "";
    r.err = slurp(path("err"));
    return r;
  }
};

TEST_F(StandardOutput, TheHeadlessHostPrintsTheClosingTextAsTheScreenShowsIt) {
  const Result loader = run("loader --headless --key-at 1");
  EXPECT_EQ(loader.code, 0) << loader.err;
  EXPECT_EQ(loader.err, "");
  // One line, the banner, in plain text off a terminal.
  EXPECT_EQ(std::count(loader.out.begin(), loader.out.end(), '\n'), 1) << loader.out;
  EXPECT_NE(loader.out.find("tuh"), std::string::npos) << loader.out;
  EXPECT_EQ(loader.out.find('\x1b'), std::string::npos);

  const Result scroller = run("scroller --headless --key-at 1 --text " + path("s.txt"));
  EXPECT_EQ(scroller.code, 0) << scroller.err;
  // The rows down to the cursor, as the text screen holds them, blanks at the ends trimmed.
  const std::string screen = slurp(path("s.txt"));
  std::string rows;
  for (std::size_t at = 0; rows.size() < scroller.out.size() && at < screen.size();) {
    const std::size_t end = screen.find('\n', at);
    std::string row = screen.substr(at, end - at);
    row.erase(row.find_last_not_of(' ') + 1);
    rows += row + "\n";
    at = end + 1;
  }
  EXPECT_EQ(scroller.out, rows);
  EXPECT_GE(std::count(scroller.out.begin(), scroller.out.end(), '\n'), 3) << scroller.out;

  EXPECT_EQ(run("loader --headless --key-at 1 --quiet").out, "");
}

TEST_F(StandardOutput, ACaptureOnStandardOutputIsNotMixedWithTheClosingText) {
  const Result text = run("loader --headless --key-at 1 --text /dev/stdout");
  EXPECT_EQ(text.code, 0) << text.err;
  EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\n'), 25);  // the screen alone
  const Result log = run("loader --headless --key-at 1 --opl-log /dev/stdout");
  EXPECT_EQ(log.code, 0) << log.err;
  EXPECT_EQ(log.out.rfind("END "), log.out.rfind('\n', log.out.size() - 2) + 1);  // last line
}

TEST_F(StandardOutput, ACaptureOnStandardOutputKeepsItsRedirection) {
  // After `>>` the capture follows what the file held; a WAV, whose header is filled in at the
  // end, cannot be appended and fails with the file as it was.
  const std::string file = path("out");
  const std::string earlier = "an earlier line\n";
  std::ofstream(file, std::ios::binary) << earlier;
  const Result log = run("loader --headless --key-at 1 --opl-log /dev/stdout", ">>'" + file + "'");
  EXPECT_EQ(log.code, 0) << log.err;
  const std::string appended = slurp(file);
  EXPECT_EQ(appended.substr(0, earlier.size()), earlier);
  EXPECT_EQ(appended.rfind("END "), appended.rfind('\n', appended.size() - 2) + 1);

  std::ofstream(file, std::ios::binary) << earlier;
  const Result wav = run("loader --headless --key-at 1 --wav /dev/stdout", ">>'" + file + "'");
  EXPECT_EQ(wav.code, 1);
  EXPECT_NE(wav.err.find("cannot write /dev/stdout: a WAV is finished by filling in"),
            std::string::npos)
      << wav.err;
  EXPECT_EQ(slurp(file), earlier);
}

TEST_F(StandardOutput, AStandardOutputThatCannotBeWrittenIsAnErrorNamingTheReason) {
  struct Case {
    const char* args;
    const char* out;
    const char* reason;
  };
  const Case cases[] = {
      {"loader --help", ">/dev/full", "No space left on device"},
      {"loader --version", ">/dev/full", "No space left on device"},
      {"scroller --version", ">&-", "Bad file descriptor"},
      {"loader --headless --key-at 1", ">/dev/full", "No space left on device"},
      {"scroller --headless --key-at 1", ">&-", "Bad file descriptor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.args) + " " + c.out);
    const Result r = run(c.args, c.out);
    EXPECT_EQ(r.code, 1);
    const std::string program = std::string(c.args).substr(0, std::string(c.args).find(' '));
    EXPECT_EQ(r.err, program + ": cannot write standard output: " + c.reason + "\n");
  }
}

TEST_F(StandardOutput, PngTimesThatGiveNoFrameAreNamedAndTheOthersWritten) {
  // The loader fades out after the key at 1 s and ends in text mode, its last refresh at
  // 1.954 s; the scroller leaves 0.5 s of text-mode refreshes before it ends.
  const Result loader = run("loader --headless --key-at 1 --quiet --png f%d.png --png-at 0.5,30");
  EXPECT_EQ(loader.code, 1);
  EXPECT_EQ(loader.err,
            "loader: no frame for --png-at 30 s (after the last refresh, at 1.954 s)\n");
  EXPECT_TRUE(fs::exists(path("f35.png")));
  const Result scroller =
      run("scroller --headless --key-at 1 --quiet --png s%d.png --png-at 1,2.5,3,9");
  EXPECT_EQ(scroller.code, 1);
  EXPECT_EQ(scroller.err,
            "scroller: no frame for --png-at 2.5 s, 3 s (text mode), 9 s (after the last "
            "refresh, at 3.138 s)\n");
  EXPECT_TRUE(fs::exists(path("s70.png")));
  // A pattern without %d names one file: it holds one frame, not several.
  const Result one_name = run("loader --headless --key-at 1 --png f.png --png-at 0.5,0.8");
  EXPECT_EQ(one_name.code, 2);
  EXPECT_NE(one_name.err.find("has no %d"), std::string::npos) << one_name.err;
  EXPECT_FALSE(fs::exists(path("f.png")));
}

}  // namespace
