// Every program's command line as a user meets it: one syntax (--opt=V, -h, --, -), one form of
// fault, one help layout; the man pages and the completions that name every option --help does.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/shell.h"
#include "tests/support/test_dir.h"

namespace fs = std::filesystem;

namespace {

// The trailing slash matters: the path is joined by plain concatenation, as in kBin + "tune.rad"
// and kBin + "../dos/LOADER.COM", and it also serves as a PATH entry.
const std::string kBin = std::string(TEST_BINARY_DIR) + "/bin/";
// Each name does several jobs: the command to run, the start of its usage and fault lines, the
// name of its man page and completion file, and the tail of its completion function, _bbsads_NAME.
const char* const kPrograms[] = {"loader",     "scroller", "radplay",
                                 "opl2render", "radbuild", "advert"};

struct Result {
  int code = -1;
  std::string out, err;
};

// Runs within one test share dir_, so a file made by one command is there for the next, while
// out.txt and err.txt are overwritten by each run. A command should not use those two names
// itself.
class CommandLine : public test::InFreshDir<> {
 protected:
  // The command in the test's folder, the programs named by their names, with standard output
  // and standard error apart.
  Result run(const std::string& command) {
    // The inner parentheses put the whole command, && lists and pipes included, under the two
    // redirections; without them only its last part would be caught. The code is that of the last
    // command run, so in "loader ... | cmp - a.log" it is cmp's, though err.txt still holds what
    // loader complained of. kBin comes first in PATH so that the built programs win over installed
    // ones.
    const test::ShellResult r = test::shell("(cd '" + dir_.string() + "' && PATH='" + kBin +
                                            "':\"$PATH\" && (" + command + ") >out.txt 2>err.txt)");
    return {r.code, test::slurp(dir_ / "out.txt"), test::slurp(dir_ / "err.txt")};
  }
  void write(const std::string& name, const std::string& bytes) {
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the next command runs.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  std::string tune() const { return kBin + "tune.rad"; }
};

// The options --help lists: every "--name" that begins an option's line.
std::set<std::string> options_in_help(const std::string& help) {
  std::set<std::string> names;
  // Exactly two spaces must precede the option, which keeps out text indented further. A short
  // form ahead of a long one is skipped: "  -h, --help" gives "--help", while "  -o OUT" gives
  // "-o". A name ends before "=" or a space.
  const std::regex line(R"(^  (?:-\w, )?(--[a-z][a-z0-9-]*|-\w))");
  std::istringstream in(help);
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    if (std::regex_search(l, m, line)) names.insert(m[1]);
  }
  return names;
}

TEST_F(CommandLine, HelpVersionAndFaultsAreAlikeInEveryProgram) {
  // Copying each name into a std::string is what lets the + below join it to literals.
  for (const std::string program : kPrograms) {
    SCOPED_TRACE(program);
    const Result help = run(program + " --help");
    EXPECT_EQ(help.code, 0);
    // rfind from position 0 can match only at the start, so this asks whether the text begins with
    // the usage line.
    EXPECT_EQ(help.out.rfind("usage: " + program + " ", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    std::istringstream lines(help.out);
    for (std::string l; std::getline(lines, l);) EXPECT_LE(l.size(), 79u) << l;
    EXPECT_TRUE(options_in_help(help.out).count("--version"));
    EXPECT_EQ(run(program + " -h").out, help.out);
    const Result version = run(program + " --version");
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, program + " " + BBSADS_VERSION + "\n");
    const Result bogus = run(program + " --bogus");
    EXPECT_EQ(bogus.code, 2);
    EXPECT_EQ(bogus.err, program + ": --bogus: unknown option (try --help)\n");
    EXPECT_EQ(bogus.out, "");
    // A name is matched whole, never as the start of a longer one.
    const Result abbreviated = run(program + " --vers");
    // getopt_long would accept --vers as short for --version; here it must be as unknown as
    // --bogus.
    EXPECT_EQ(abbreviated.code, 2);
    EXPECT_EQ(abbreviated.err, program + ": --vers: unknown option (try --help)\n");
    EXPECT_EQ(run(program + " --help=yes").err, program + ": --help: takes no value\n");
  }
}

// Per program: --opt=V as --opt V, "--" before an operand that looks like an option, "-" for a
// standard stream, a missing value and a number that is not one as the help states it.
TEST_F(CommandLine, EveryProgramTakesTheOneSyntax) {
  write("tune.rad", test::slurp(tune()));
  write("-odd.rad", test::slurp(tune()));
  // log.txt is the reference that later cases compare their own logs with, so nothing after this
  // is worth running if it fails.
  ASSERT_EQ(run("radplay tune.rad --seconds 0.2 --opl-log log.txt").code, 0);
  const std::string log = test::slurp(dir_ / "log.txt");
  struct Case {
    std::string command;
    int code;
    std::string err;
  };
  // The cases run in order in one folder, and some need files of earlier ones: the second compares
  // with the a.log of the first. A case that ends in cmp passes only if the bytes agree. The bad
  // numbers are ones a lax parser might take: ' 5' and '0x10' pass strtod, and '2.0' read as an
  // integer would stop at 2. 1e9 does read as a number, so its fault is the 24-hour limit instead.
  std::vector<Case> cases = {
      // loader and scroller
      {"loader --headless --key-at=0.5 --quiet --opl-log=a.log", 0, ""},
      {"loader --headless --key-at 0.5 --quiet --opl-log - | cmp - a.log", 0, ""},
      {"scroller --headless --key-at=0.5 --quiet --text=-", 0, ""},
      {"loader --headless --key-at 1 -- --quiet", 2,
       "loader: unexpected argument '--quiet' (try --help)\n"},
      {"loader --headless --key-at", 2, "loader: --key-at: needs SECONDS\n"},
      {"loader --headless --heap 0x10", 2,
       "loader: --heap: needs a byte count from 0 to 589824, not '0x10'\n"},
      {"loader --headless --key-at ' 5'", 2,
       "loader: --key-at: needs comma-separated times in seconds, not ' 5'\n"},
      {"loader --headless --scale 2.0", 2,
       "loader: --scale: needs a whole number from 1 to 16, not '2.0'\n"},
      {"loader --headless --key-at 1e9", 2,
       "loader: --key-at: a render or play lasts at most 24 hours (86400 s), not '1e9'\n"},
      {"scroller --headless --key-at 3,86400.5", 2,
       "scroller: --key-at: a render or play lasts at most 24 hours (86400 s), not '3,86400.5'\n"},
      // radplay
      {"radplay tune.rad --seconds=0.2 --opl-log=b.log && cmp b.log log.txt", 0, ""},
      {"radplay - --seconds 0.2 --opl-log - < tune.rad | cmp - log.txt", 0, ""},
      {"radplay --seconds 0.2 --opl-log c.log -- -odd.rad && cmp c.log log.txt", 0, ""},
      {"radplay tune.rad --seconds 0x10 --wav x.wav", 2,
       "radplay: --seconds: needs a number of seconds above 0, not '0x10'\n"},
      {"radplay tune.rad --seconds '5 ' --wav x.wav", 2,
       "radplay: --seconds: needs a number of seconds above 0, not '5 '\n"},
      {"radplay tune.rad --loops 1.0 --wav x.wav", 2,
       "radplay: --loops: needs a whole number from 1 to 10000, not '1.0'\n"},
      {"radplay tune.rad --wav", 2, "radplay: --wav: needs OUT\n"},
      // opl2render
      {"opl2render log.txt --raw --opl-log=d.log -o - >/dev/null && cmp d.log log.txt", 0, ""},
      {"opl2render --opl-log - -o /dev/null - < log.txt | cmp - log.txt", 0, ""},
      {"cp log.txt ./-odd.log && opl2render --opl-log e.log -o /dev/null -- -odd.log && cmp e.log "
       "log.txt",
       0, ""},
      {"opl2render log.txt -o", 2, "opl2render: -o: needs OUT\n"},
      // advert
      {"advert --new=a.toml && advert --new - | tail -n +4 >b.txt && tail -n +4 a.toml | cmp - "
       "b.txt",
       0, ""},
      {"advert --new - | loader --headless --key-at 0.5 --quiet --advert - --text t.txt", 0, ""},
      {"advert --new a3.toml && advert a3.toml --video v.mp4 --key-at 0x10", 2,
       "advert: --key-at: needs comma-separated times in seconds, not '0x10'\n"},
      {"advert --new a4.toml && advert a4.toml --video v.mp4 --key-at 1e9", 2,
       "advert: --key-at: a render or play lasts at most 24 hours (86400 s), not '1e9'\n"},
      {"advert --dos", 2, "advert: --dos: needs DIR\n"},
  };
  // The DOS cases join only where the build has made LOADER.COM.
  if (fs::exists(kBin + "../dos/LOADER.COM")) {
    cases.push_back(
        {"advert --new - | advert - --dos dos && cmp dos/LOADER.COM " + kBin + "../dos/LOADER.COM",
         0, ""});
    // Uses the a.toml that an earlier case wrote, so it has to come after it. The "./" keeps cp
    // from taking -odd.toml for options.
    cases.push_back({"cp a.toml ./-odd.toml && advert --dos dos2 -- -odd.toml", 0, ""});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const Result r = run(c.command);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.err, c.err);
  }
  // No file is named "-": each "-" was a standard stream.
  EXPECT_FALSE(fs::exists(dir_ / "-"));
  // An advert read from standard input is named so in its faults.
  write("bad.toml", "colour = 3\n");
  const Result bad = run("loader --headless --advert - < bad.toml");
  // Faults in the command line above exit with 2; a fault in what the advert says exits with 1.
  EXPECT_EQ(bad.code, 1);
  EXPECT_EQ(bad.err.rfind("loader: standard input:1:1: unknown key 'colour'", 0), 0u) << bad.err;
}

// Each program's man page names every option its --help lists, and renders without a warning;
// its completion offers every one of them.
TEST_F(CommandLine, ManPagesAndCompletionsNameEveryOptionOfTheHelp) {
  const fs::path share = fs::path(TEST_BINARY_DIR) / "share";
  // Rendering is checked only where groff is installed; the other checks run regardless.
  const bool have_groff = run("command -v groff").code == 0;
  for (const std::string program : kPrograms) {
    SCOPED_TRACE(program);
    const std::set<std::string> options = options_in_help(run(program + " --help").out);
    // Guards the loop below: if the help's layout changed and no option were recognised, it would
    // pass without checking anything.
    EXPECT_GE(options.size(), 3u);
    const fs::path page = share / "man" / "man1" / (program + ".1");
    const std::string roff = test::slurp(page);
    EXPECT_EQ(roff.rfind(".TH ", 0), 0u);
    const fs::path completion = share / "bash-completion" / "completions" / program;
    // The first argument after bash's script becomes $0, which is how the completion file's path
    // gets in. The words stand for a user who typed the program and "-": word 0 is the program,
    // and word 1 is being completed. A failure to source the file or in the function shows in the
    // code, as && stops there.
    const Result offered =
        run("bash -c 'source \"$0\" && COMP_WORDS=(" + program + " -) COMP_CWORD=1 && _bbsads_" +
            program + " && printf \"%s\\n\" \"${COMPREPLY[@]}\"' '" + completion.string() + "'");
    EXPECT_EQ(offered.code, 0) << offered.err;
    std::set<std::string> words;
    std::istringstream in(offered.out);
    for (std::string w; std::getline(in, w);) words.insert(w);
    for (const std::string& option : options) {
      std::string escaped;
      // roff writes a hyphen in an option as "\-", so --key-at is sought as \fB\-\-key\-at\fR. The
      // closing \fR makes the match whole: --key would not be found in --key-at.
      for (const char c : option) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
      EXPECT_NE(roff.find("\\fB" + escaped + "\\fR"), std::string::npos) << option;
      EXPECT_TRUE(words.count(option)) << option;
    }
    if (have_groff) {
      // -ww turns on every warning and -z drops the rendered page. Warnings alone need not change
      // groff's exit code, so standard error must be empty too.
      const Result rendered = run("groff -man -ww -z '" + page.string() + "'");
      EXPECT_EQ(rendered.code, 0);
      EXPECT_EQ(rendered.err, "");
    }
  }
}

// The folder also holds run's own out.txt and err.txt while a completion works, so the file cases
// complete a first letter that neither of them shares.
TEST_F(CommandLine, CompletionsOfferWhatAValueTakes) {
  write("a.wav", "");
  write("b.rad", "");
  fs::create_directory(dir_ / "sub");
  struct Case {
    std::string program;
    std::vector<std::string> words;  // the last one is being completed
    std::string offered;             // sorted, one a line
  };
  std::vector<Case> cases = {
      {"loader", {"--filter", ""}, "linear\nnearest\nsharp\n"},
      {"loader", {"--filter", "=", "s"}, "sharp\n"},  // '=' split off, as bash does
      {"loader", {"--filter=n"}, "--filter=nearest\n"},
      {"loader", {"--png-at", ""}, "all\n"},
      {"loader", {"--fil"}, "--filter\n--filter=\n"},
      {"loader", {"--heap", ""}, ""},
      {"loader", {"--terminal=c"}, "--terminal=cp437\n"},  // an optional value after '=' only
      {"loader", {"--terminal", "2"}, ""},
      {"radplay", {"b"}, "b.rad\n"},
      {"radplay", {"--wav", "a"}, "a.wav\n"},
      {"radplay", {"--", "-"}, ""},
      {"opl2render", {"-o", "a"}, "a.wav\n"},
      {"advert", {"--dos", "s"}, "sub\n"},
  };
  for (const Case& c : cases) {
    std::string words = c.program;
    // Quoting keeps an empty word as an array element; without it the case of an empty value would
    // lose the very word being completed.
    for (const std::string& w : c.words) words += " \"" + w + "\"";
    SCOPED_TRACE(words);
    const fs::path completion =
        fs::path(TEST_BINARY_DIR) / "share" / "bash-completion" / "completions" / c.program;
    // Word 0 is the program, so the last word's index equals the size of c.words: {"--filter",
    // "=", "s"} gives COMP_CWORD=3. Sorting frees the expected text from the order in which the
    // function makes its offers.
    const Result r =
        run("bash -c 'source \"$0\" && COMP_WORDS=(" + words +
            ") COMP_CWORD=" + std::to_string(c.words.size()) + " && _bbsads_" + c.program +
            " && printf \"%s\\n\" \"${COMPREPLY[@]}\" | sort' '" + completion.string() + "'");
    EXPECT_EQ(r.code, 0) << r.err;
    // With an empty COMPREPLY, printf still runs its format once and prints a bare newline, which
    // here counts as no offer.
    EXPECT_EQ(r.out == "\n" ? "" : r.out, c.offered);
  }
}

}  // namespace
