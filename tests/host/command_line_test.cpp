// The command line's parser on a small table of its own: the GNU syntax, the faults as one line
// naming the option, and numbers as the help states them; and the programs' ranges as their
// faults state them.
#include "host/command_line.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/options.h"

namespace {

using host::cli::Option;
using host::cli::Stream;
using host::cli::Takes;

struct Seen {
  bool flag = false;
  std::string out, mode;
  std::vector<std::string> times;
};

const Option<Seen> kOptions[] = {
    {{.name = "flag", .help = "a flag"}, host::cli::flag<Seen, &Seen::flag>},
    {{.name = "out",
      .letter = 'o',
      .takes = Takes::value,
      .value_name = "FILE",
      .stream = Stream::output},
     host::cli::file_name<Seen, &Seen::out>},
    {{.name = "out-too", .takes = Takes::value, .value_name = "FILE"},
     host::cli::file_name<Seen, &Seen::out>},
    {{.name = "mode", .takes = Takes::optional_value, .value_name = "MODE"},
     [](Seen& s, std::string_view v) {
       s.mode = v.empty() ? "default" : std::string(v);
       return std::string();
     }},
    {{.name = "at", .takes = Takes::value, .value_name = "SECONDS"},
     [](Seen& s, std::string_view v) {
       double t = 0;
       if (!host::cli::parse_decimal(v, t)) return "needs seconds, not '" + std::string(v) + "'";
       s.times.emplace_back(v);
       return std::string();
     }},
};

struct Parse {
  host::cli::Parsed parsed;
  Seen seen;
};

Parse parse(std::vector<const char*> args) {
  args.insert(args.begin(), "prog");
  Parse r;
  r.parsed = host::cli::parse(kOptions, static_cast<int>(args.size()), args.data(), r.seen);
  return r;
}

TEST(CommandLineParser, TakesTheGnuSyntax) {
  struct Case {
    std::vector<const char*> args;
    std::string out;
    std::vector<std::string> operands;
  };
  const Case cases[] = {
      {{"--out", "a"}, "a", {}},
      {{"--out=a"}, "a", {}},
      {{"--out=a=b"}, "a=b", {}},
      {{"-o", "a"}, "a", {}},
      {{"-oa"}, "a", {}},
      {{"x", "--out", "a", "y"}, "a", {"x", "y"}},  // operands in their places
      {{"--out", "-"}, "/dev/stdout", {}},          // standard output, named for every writer
      {{"--out-too", "-"}, "-", {}},                // a value that is not an output stays
      {{"-", "x"}, "", {"-", "x"}},
      {{"--", "--out", "a", "-"}, "", {"--out", "a", "-"}},
      {{"--out", "--flag"}, "--flag", {}},  // a value may look like an option
  };
  for (const Case& c : cases) {
    const Parse r = parse(c.args);
    SCOPED_TRACE(c.args.size() > 0 ? c.args[0] : "");
    EXPECT_EQ(r.parsed.error, "");
    EXPECT_EQ(r.seen.out, c.out);
    EXPECT_EQ(r.parsed.operands, c.operands);
  }
  // Several options of one name each count; an optional value is given only after '='.
  const Parse times = parse({"--at", "1", "--at=2.5", "--mode", "x"});
  EXPECT_EQ(times.seen.times, (std::vector<std::string>{"1", "2.5"}));
  EXPECT_EQ(times.seen.mode, "default");
  EXPECT_EQ(times.parsed.operands, (std::vector<std::string>{"x"}));
  EXPECT_EQ(parse({"--mode=fast"}).seen.mode, "fast");
  const Parse asked = parse({"-h", "--version"});
  EXPECT_TRUE(asked.parsed.help);
  EXPECT_TRUE(asked.parsed.version);
  EXPECT_TRUE(parse({"--help"}).parsed.help);
}

TEST(CommandLineParser, EveryFaultIsOneLineNamingTheOption) {
  const std::pair<std::vector<const char*>, std::string> cases[] = {
      {{"--bogus"}, "--bogus: unknown option (try --help)"},
      {{"--bogus=1"}, "--bogus: unknown option (try --help)"},
      {{"-x"}, "-x: unknown option (try --help)"},
      {{"-fx"}, "-f: unknown option (try --help)"},
      // A long name is matched whole: an abbreviation is no option, a near one no other.
      {{"--fl"}, "--fl: unknown option (try --help)"},
      {{"--ou", "a"}, "--ou: unknown option (try --help)"},
      {{"--ou"}, "--ou: unknown option (try --help)"},
      {{"--fla=1"}, "--fla: unknown option (try --help)"},
      {{"--flag=1"}, "--flag: takes no value"},
      {{"--help=1"}, "--help: takes no value"},
      {{"--out"}, "--out: needs FILE"},
      {{"-o"}, "-o: needs FILE"},
      {{"--out="}, "--out: needs a file name"},
      {{"--at", "x"}, "--at: needs seconds, not 'x'"},
      {{"--at", "1", "--bogus", "--at", "x"}, "--bogus: unknown option (try --help)"},
  };
  for (const auto& [args, error] : cases) {
    SCOPED_TRACE(error);
    EXPECT_EQ(parse(args).parsed.error, error);
  }
}

TEST(CommandLineParser, EachParseStartsAfreshAndIgnoresPosixlyCorrect) {
  // A parse that stopped inside a cluster of letters leaves nothing for the next one.
  EXPECT_EQ(parse({"-hzq"}).parsed.error, "-z: unknown option (try --help)");
  const Parse next = parse({"--flag"});
  EXPECT_EQ(next.parsed.error, "");
  EXPECT_FALSE(next.parsed.help);
  setenv("POSIXLY_CORRECT", "1", 1);
  const Parse r = parse({"x", "--out", "a"});
  unsetenv("POSIXLY_CORRECT");
  EXPECT_EQ(r.parsed.error, "");
  EXPECT_EQ(r.seen.out, "a");
}

TEST(CommandLineParser, NumbersAreParsedAsTheHelpStatesThem) {
  const std::pair<const char*, double> decimals[] = {
      {"5", 5}, {"0.5", 0.5}, {".5", 0.5}, {"5.", 5}, {"010", 10}, {"1e3", 1000}, {"-1", -1},
  };
  for (const auto& [text, value] : decimals) {
    double v = 0;
    EXPECT_TRUE(host::cli::parse_decimal(text, v)) << text;
    EXPECT_EQ(v, value) << text;
  }
  for (const char* text :
       {"", " 5", "5 ", "0x10", "+5", "inf", "nan", "1e", "1e999", "5,5", ".", "-", "5s"}) {
    double v = 0;
    EXPECT_FALSE(host::cli::parse_decimal(text, v)) << "'" << text << "'";
  }
  long n = 0;
  EXPECT_TRUE(host::cli::parse_whole("0042", n));
  EXPECT_EQ(n, 42);
  EXPECT_TRUE(host::cli::parse_whole("-7", n));
  EXPECT_EQ(n, -7);
  for (const char* text : {"", " 5", "5 ", "0x10", "+5", "2.0", "1e3", "-", "99999999999999999999"})
    EXPECT_FALSE(host::cli::parse_whole(text, n)) << "'" << text << "'";
}

// The least and the most of a range are taken, and a value past either gets the fault that names
// both.
TEST(ProgramOptions, AFaultStatesTheRangeThatIsTaken) {
  const struct {
    const char* with;  // the option it needs
    const char* option;
    const char* least;
    const char* most;
    const char* past;
    const char* fault;
  } cases[] = {
      {"--video=a.mp4", "--video-size", "16x16", "7680x4320", "14x16",
       "even numbers from 16x16 to 7680x4320"},
      {"--video=a.mp4", "--video-size", "16x16", "7680x4320", "7682x16",
       "even numbers from 16x16 to 7680x4320"},
      {"--terminal", "--terminal-size", "2x2", "1000x1000", "1x2", "from 2x2 to 1000x1000"},
      {"--headless", "--scale", "1", "16", "17", "from 1 to 16"},
  };
  for (const auto& c : cases) {
    for (const char* value : {c.least, c.most, c.past}) {
      const char* argv[] = {"loader", c.with, c.option, value};
      const host::ParseResult r = host::parse_options(4, argv);
      if (value == c.past) {
        EXPECT_NE(r.error.find(c.fault), std::string::npos) << c.option << " " << value;
      } else {
        EXPECT_EQ(r.error, "") << c.option << " " << value;
      }
    }
  }
}

}  // namespace
