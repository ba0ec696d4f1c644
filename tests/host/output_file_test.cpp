// The output files on their own: a temporary name until commit, an earlier file kept on any
// failure, links and permissions respected, two names of one file found before anything is
// written, and a WAV that outgrows RIFF's 4 GiB written as RF64 (with a small limit in place of
// the real one, so that no 4 GiB are written).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/audio_files.h"
#include "host/input_file.h"
#include "host/output_file.h"
#include "tests/support/files.h"
#include "tests/support/shell.h"
#include "tests/support/test_dir.h"

namespace {

namespace fs = std::filesystem;
using test::le16;
using test::le32;
using test::slurp;

// The fixture starts each test in a directory of its own; files() lists what lies there in name
// order, which the index and whole-list comparisons below rely on.
class OutputFiles : public test::InFreshDir<> {
 protected:
  // The stream is a temporary that dies at the end of the statement, so the text is on disk before
  // the next line opens or links the file.
  void put(const std::string& name, const std::string& text) {
    std::ofstream(path(name), std::ios::binary) << text;
  }
};

TEST_F(OutputFiles, AFileTakesItsNameOnlyOnCommitAndAnEarlierOneStaysOtherwise) {
  put("a.txt", "earlier");
  {
    host::OutputFile f;
    ASSERT_TRUE(f.open(path("a.txt")));
    ASSERT_TRUE(f.write("new", 3));
    // Closing hands the data over but leaves the name alone; the rename belongs to commit().
    ASSERT_TRUE(f.close());
    EXPECT_EQ(slurp(path("a.txt")), "earlier");
    ASSERT_EQ(files().size(), 2u);  // beside it, the temporary file
    EXPECT_EQ(files()[1].rfind("a.txt.", 0), 0u);
  }  // not committed: removed
  EXPECT_EQ(files(), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(slurp(path("a.txt")), "earlier");

  host::OutputFile f;
  ASSERT_TRUE(f.open(path("a.txt")));
  ASSERT_TRUE(f.write("new", 3));
  // Patches byte 0 of what was already written without adding to it: "new" becomes "New", still
  // three bytes long.
  ASSERT_TRUE(f.write_at(0, "N", 1));
  ASSERT_TRUE(f.commit());
  EXPECT_EQ(slurp(path("a.txt")), "New");
  EXPECT_EQ(files(), std::vector<std::string>{"a.txt"});
}

TEST_F(OutputFiles, ALinkKeepsPointingAtTheFileThatTakesTheNewContent) {
  fs::create_directories(dir_ / "real");
  put("real/target.wav", "earlier");
  // The link's target is relative and so resolves from the link's own folder. The new content must
  // go to real/target.wav; a rename onto link.wav would put a plain file in the link's place.
  fs::create_symlink("real/target.wav", dir_ / "link.wav");
  host::OutputFile f;
  ASSERT_TRUE(f.open(path("link.wav")));
  f.write("new", 3);
  ASSERT_TRUE(f.commit());
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.wav"));
  EXPECT_EQ(slurp(path("real/target.wav")), "new");
}

TEST_F(OutputFiles, PermissionsOfAnEarlierFileAreKeptAndAReadOnlyOneIsNotReplaced) {
  put("private.log", "earlier");
  fs::permissions(path("private.log"), fs::perms::owner_read | fs::perms::owner_write);
  host::OutputFile f;
  ASSERT_TRUE(f.open(path("private.log")));
  // Nothing was written, yet the commit still replaces the file, so mode 0600 has to be carried
  // over to the new one; a file created under a usual umask of 022 would be readable by others.
  ASSERT_TRUE(f.commit());
  EXPECT_EQ(fs::status(path("private.log")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  put("kept.log", "earlier");
  // A rename needs write permission on the directory, not on the file it replaces, so mode 0400
  // protects this file only if open() checks for it.
  fs::permissions(path("kept.log"), fs::perms::owner_read);
  host::OutputFile read_only;
  if (access(path("kept.log").c_str(), W_OK) == 0) {
    GTEST_SKIP() << "running as root, whom permissions do not stop";
  }
  EXPECT_FALSE(read_only.open(path("kept.log")));
  EXPECT_EQ(read_only.error(), "cannot write " + path("kept.log") + ": Permission denied");
  EXPECT_EQ(slurp(path("kept.log")), "earlier");
}

TEST_F(OutputFiles, NamesThatCannotBeWrittenFailAtOnceWithTheReason) {
  fs::create_directories(dir_ / "folder");
  put("plain", "x");
  // One path for each way the system refuses: the name is itself a directory, its parent is
  // missing, or its parent is a plain file.
  const std::pair<std::string, std::string> cases[] = {
      {path("folder"), "Is a directory"},
      {path("missing/a.wav"), "No such file or directory"},
      {path("plain/a.wav"), "Not a directory"},
  };
  for (const auto& [name, reason] : cases) {
    host::OutputFile f;
    EXPECT_FALSE(f.open(name));
    EXPECT_EQ(f.error(), "cannot write " + name + ": " + reason);
  }
  // The failed opens left no temporary file behind and did not create the missing folder.
  EXPECT_EQ(files(), (std::vector<std::string>{"folder", "plain"}));
}

TEST_F(OutputFiles, DevicesAreWrittenInPlaceAndTheirErrorsComeWhenTheBufferIsHandedOver) {
  // A rename over a device would replace its node with a regular file, so devices are opened
  // directly and have no temporary name.
  host::OutputFile null;
  ASSERT_TRUE(null.open("/dev/null"));
  EXPECT_TRUE(null.in_place());
  EXPECT_TRUE(null.seekable());
  EXPECT_TRUE(null.write("x", 1));
  EXPECT_TRUE(null.commit());

  host::OutputFile full;
  ASSERT_TRUE(full.open("/dev/full"));
  const std::vector<char> block(100000, 'x');  // more than the buffer holds
  EXPECT_FALSE(full.write(block.data(), block.size()));
  EXPECT_EQ(full.error(), "cannot write /dev/full: No space left on device");
  EXPECT_FALSE(full.write("x", 1));  // the first error stays
  // The commit repeats the earlier failure, so a caller that ignores the results of write() still
  // learns of it here.
  EXPECT_FALSE(full.commit());
}

TEST_F(OutputFiles, TwoNamesOfOneFileAreFoundBeforeAnythingIsWritten) {
  put("exists.wav", "x");
  fs::create_hard_link(dir_ / "exists.wav", dir_ / "hard.wav");
  fs::create_symlink("exists.wav", dir_ / "soft.wav");
  fs::create_directories(dir_ / "sub");
  struct Case {
    std::vector<host::OutputName> names;
    // For a numbered pattern the line gives the concrete file it would hit, such as f12.png;
    // otherwise it gives the later of the two paths as it was typed, with any ".." or "%%" left
    // in.
    std::string shared;  // the line, empty when none is shared
  };
  const std::string d = dir_.string();
  // a.wav does not exist, so its two spellings can be matched by path alone, while the hard link
  // has a different path and matches by file identity. %d needs at least one digit and the pattern
  // must cover the whole name: f12.png matches f%d.png, f.png and f12.png.wav do not. "%%" stands
  // for a single percent sign. /dev/null may be named any number of times, but /dev/stdout and
  // descriptor 1 are one stream.
  const Case cases[] = {
      {{{"--wav", d + "/a.wav"}, {"--vgm", d + "/b.vgm"}}, ""},
      {{{"--wav", d + "/a.wav"}, {"--vgm", d + "/sub/../a.wav"}},
       "--wav and --vgm name the same file: " + d + "/sub/../a.wav"},
      {{{"--wav", d + "/exists.wav"}, {"--vgm", d + "/hard.wav"}},
       "--wav and --vgm name the same file: " + d + "/hard.wav"},
      {{{"--text", d + "/soft.wav"}, {"--wav", d + "/exists.wav"}},
       "--text and --wav name the same file: " + d + "/exists.wav"},
      {{{"--wav", d + "/f12.png"}, {"--png", d + "/f%d.png", true}},
       "--wav and --png name the same file: " + d + "/f12.png"},
      {{{"--wav", d + "/f.png"}, {"--png", d + "/f%d.png", true}}, ""},
      {{{"--wav", d + "/f12.png.wav"}, {"--png", d + "/f%d.png", true}}, ""},
      {{{"--wav", d + "/sub/f3.png"}, {"--png", d + "/sub/../sub/f%d.png", true}},
       "--wav and --png name the same file: " + d + "/sub/f3.png"},
      {{{"--wav", d + "/100%.png"}, {"--png", d + "/100%%.png", true}},
       "--wav and --png name the same file: " + d + "/100%%.png"},
      {{{"--wav", "/dev/null"}, {"--vgm", "/dev/null"}, {"--opl-log", "/dev/null"}}, ""},
      {{{"--wav", "/dev/stdout"}, {"--opl-log", "/proc/self/fd/1"}},
       "--wav and --opl-log name the same file: /proc/self/fd/1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.back().path);
    EXPECT_EQ(host::find_shared_output(c.names), c.shared);
  }
}

// The files a run reads, noted as it opens them: every name of one of them, a link, another
// hard link, a --png pattern that matches it, is refused as an output, before anything is
// written and by OutputFile::open itself; a pipe read is not noted.
TEST_F(OutputFiles, AnInputNotedIsNoOutput) {
  put("a.toml", "advert");
  put("g.rad", "tune");
  put("f7.png", "tune");
  fs::create_hard_link(dir_ / "g.rad", dir_ / "hard.rad");
  fs::create_symlink("a.toml", dir_ / "soft.toml");
  host::InputFile advert, tune, frame_tune, pipe;
  ASSERT_TRUE(advert.open(path("a.toml"), "the advert file"));
  ASSERT_TRUE(tune.open(path("g.rad"), "the tune"));
  ASSERT_TRUE(frame_tune.open(path("f7.png"), "the tune"));
  ASSERT_TRUE(pipe.open("/dev/null", "the capture"));
  const std::string d = dir_.string();
  // f%d.png with 7 gives the tune's f7.png, whereas a.%d yields names like a.7 and cannot produce
  // a.toml. The paths without a message must also open as outputs.
  const struct {
    host::OutputName name;
    std::string shared;
  } cases[] = {
      {{"--text", d + "/a.toml"},
       "the advert file and --text name the same file: " + d + "/a.toml"},
      {{"--wav", d + "/soft.toml"},
       "the advert file and --wav name the same file: " + d + "/soft.toml"},
      {{"--vgm", d + "/hard.rad"}, "the tune and --vgm name the same file: " + d + "/hard.rad"},
      {{"--png", d + "/f%d.png", true}, "the tune and --png name the same file: " + d + "/f7.png"},
      {{"--png", d + "/a.%d", true}, ""},
      {{"--wav", d + "/b.toml"}, ""},
      {{"--wav", "/dev/null"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.path);
    EXPECT_EQ(host::find_shared_output({c.name}), c.shared);
    // A pattern stands for many files and is not itself a name to open, so it is put to the lookup
    // alone.
    if (c.name.pattern) continue;
    // Destroyed uncommitted on each pass, so b.toml, which opens, does not stay behind for later
    // cases.
    host::OutputFile f;
    EXPECT_EQ(f.open(c.name.path), c.shared.empty());
    if (!c.shared.empty()) {
      EXPECT_NE(f.error().find(", which this run reads"), std::string::npos) << f.error();
    }
  }
  EXPECT_EQ(slurp(path("a.toml")), "advert");
  // The notes are shared state outside the InputFile objects: advert is still in scope, yet its
  // name is free again afterwards. Clearing them also keeps them from later tests in the same
  // process.
  host::forget_inputs();
  EXPECT_EQ(host::find_shared_output({{"--text", d + "/a.toml"}}), "");
}

TEST_F(OutputFiles, AWriterWithAFileOfItsOwnGivesItItsNameOnClose) {
  put("a.vgm", "earlier");
  {
    host::VgmWriter w;
    ASSERT_TRUE(w.open(path("a.vgm")));
    w.write(100, 0x20, 0x01);
    EXPECT_EQ(slurp(path("a.vgm")), "earlier");
    // Opened by path, the writer owns its output file, so its close() also commits; no separate
    // commit() follows.
    ASSERT_TRUE(w.close(200)) << w.error();
  }
  EXPECT_EQ(slurp(path("a.vgm")).substr(0, 4), "Vgm ");
  {
    host::WavWriter w;
    ASSERT_TRUE(w.open(path("a.wav")));
    const std::int16_t s[2] = {1, 2};
    w.write(s, 2);
  }  // never closed: nothing under the name, nothing beside it
  EXPECT_EQ(files(), std::vector<std::string>{"a.vgm"});
  host::OplLogWriter log;
  EXPECT_FALSE(log.open(path("missing/a.log")));
  EXPECT_EQ(log.error(), "cannot write " + path("missing/a.log") + ": No such file or directory");
}

// --- WAV files of any length ----------------------------------------------------------------

std::vector<std::int16_t> ramp(std::size_t n) {
  std::vector<std::int16_t> s(n);
  // The product wraps into 16 bits, so index 5 gives 39595, stored as -25941. As 7919 is odd, the
  // values repeat only after 65536 samples, and a shift by any smaller distance shows.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<std::int16_t>(i * 7919);
  return s;
}

// Writes the samples in uneven pieces through a writer with the given limit.
std::string wav_with_limit(const std::string& file, const std::vector<std::int16_t>& samples,
                           std::uint64_t limit) {
  host::OutputFile f;
  EXPECT_TRUE(f.open(file));
  host::WavWriter w(limit);
  EXPECT_TRUE(w.open(f));
  // Pieces run 1, 2, 4, 8 and so on up to 32768, then vary below 40001. The added 1 keeps each
  // piece non-empty, so the loop ends.
  for (std::size_t at = 0; at < samples.size();) {
    const std::size_t n = std::min<std::size_t>(samples.size() - at, 1 + at % 40000);
    w.write(samples.data() + at, n);
    at += n;
  }
  // The writer borrows f here, so the order matters: close() completes the WAV, then commit()
  // gives it its name.
  EXPECT_TRUE(w.close()) << w.error();
  EXPECT_TRUE(f.commit()) << f.error();
  return slurp(file);
}

std::uint64_t le64(const std::string& s, std::size_t at) {
  // Low half first; the cast precedes the shift because a 32-bit value cannot be shifted by 32.
  return le32(s, at) | static_cast<std::uint64_t>(le32(s, at + 4)) << 32;
}

TEST_F(OutputFiles, AWavPastTheRiffLimitBecomesRf64WithTheSameSound) {
  // More than one megabyte of sound, so that it is moved in more than one piece.
  const std::vector<std::int16_t> samples = ramp(700001);
  const std::uint64_t bytes = 2 * samples.size();
  // Takes the samples as they lie in memory, which equals the WAV's byte order on a little-endian
  // host.
  const std::string sound(reinterpret_cast<const char*>(samples.data()), bytes);

  // The limit counts bytes of sound, not of the whole file, and is inclusive: 1400002 bytes under
  // a limit of 1400002 stay RIFF.
  const std::string riff = wav_with_limit(path("at.wav"), samples, bytes);  // just fits
  ASSERT_EQ(riff.size(), 44 + bytes);
  EXPECT_EQ(riff.substr(0, 4), "RIFF");
  EXPECT_EQ(le32(riff, 40), bytes);
  EXPECT_TRUE(riff.substr(44) == sound);

  const std::string rf64 = wav_with_limit(path("past.wav"), samples, bytes - 2);  // one too many
  // The header is 12 + 36 + 24 + 8 bytes, 36 more than RIFF's 44 for the ds64 chunk, so sound
  // already written has to move back by that much.
  ASSERT_EQ(rf64.size(), 80 + bytes);
  EXPECT_EQ(rf64.substr(0, 4), "RF64");
  // All ones in a 32-bit size field sends the reader to the 64-bit value in ds64.
  EXPECT_EQ(le32(rf64, 4), 0xFFFFFFFFu);
  EXPECT_EQ(rf64.substr(8, 8), "WAVEds64");
  EXPECT_EQ(le32(rf64, 16), 28u);
  EXPECT_EQ(le64(rf64, 20), rf64.size() - 8);               // RIFF size
  EXPECT_EQ(le64(rf64, 28), bytes);                         // data size
  EXPECT_EQ(le64(rf64, 36), samples.size());                // sample count
  EXPECT_EQ(le32(rf64, 44), 0u);                            // no table
  EXPECT_TRUE(rf64.substr(48, 24) == riff.substr(12, 24));  // the same format chunk
  EXPECT_EQ(rf64.substr(72, 4), "data");
  EXPECT_EQ(le32(rf64, 76), 0xFFFFFFFFu);
  EXPECT_TRUE(rf64.substr(80) == sound);

  // FFmpeg reads it as the same sound, where it is installed.
  if (test::shell("ffmpeg -version").code != 0) GTEST_SKIP() << "ffmpeg is not installed";
  const test::ShellResult decoded = test::shell("ffmpeg -v error -y -i '" + path("past.wav") +
                                                "' -f s16le '" + path("decoded.raw") + "'");
  ASSERT_EQ(decoded.code, 0) << decoded.output;
  EXPECT_TRUE(slurp(path("decoded.raw")) == sound);
}

TEST_F(OutputFiles, AStreamToldALengthPastTheLimitGetsAnRf64HeaderUpFront) {
  // A pipe cannot be rewound to mend the header, so the choice of format rests on the length given
  // to open().
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::FILE* out = ::fdopen(fds[1], "wb");
  const std::vector<std::int16_t> samples = ramp(6);
  // Six samples are 12 bytes, two past this limit of 10.
  host::WavWriter w(10);
  ASSERT_TRUE(w.open(out, "pipe", 6));
  w.write(samples.data(), 6);
  ASSERT_TRUE(w.close()) << w.error();
  // Closing flushes the stream and shuts the write end; without that the read loop below would
  // wait forever for the end of input. The 92 bytes fit in the pipe's buffer, so no reader is
  // needed earlier.
  std::fclose(out);
  std::string wav;
  char buf[256];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) wav.append(buf, n);
  ::close(fds[0]);
  ASSERT_EQ(wav.size(), 80u + 12);
  EXPECT_EQ(wav.substr(0, 4), "RF64");
  EXPECT_EQ(le64(wav, 28), 12u);
  // The second sample, 7919, sits two bytes into the sound, right after the 80-byte header.
  EXPECT_EQ(le16(wav, 80 + 2), static_cast<std::uint16_t>(samples[1]));
}

}  // namespace
