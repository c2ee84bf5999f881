// The file toolkit: owners, the write loop, appends, the safe replace, the
// line readers and tree removal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "framework/lib/io.h"

namespace fs = std::filesystem;

namespace {

// scratch - a directory of this test's own, gone at the end
struct scratch {
    // Made by the constructor and removed by the destructor, so the object has to outlive every
    // use of a path taken from it.
    fs::path dir;
    scratch()
    {
        char tmpl[] = "/tmp/fendra-io-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    // remove_all deletes a symbolic link itself and does not follow it, which matters because
    // several tests leave links in here.
    ~scratch() { fs::remove_all(dir); }
    std::string path(const char* name) const { return (dir / name).string(); }
};

// slurp - a file's whole content
std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// entries - the names in a directory
std::vector<std::string> entries(const fs::path& dir)
{
    std::vector<std::string> names;
    // The iterator leaves out "." and ".." but promises no order, so a caller that compares
    // several names has to sort them first.
    for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
}

TEST(FdOwner, ClosesWhatItHolds)
{
    int fd = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    {
        fd_owner a(fd);
        // The move leaves a empty, so only b closes the descriptor when the block ends. If both
        // still held it, the number would be closed twice.
        fd_owner b(std::move(a));
        EXPECT_FALSE(a);
        EXPECT_EQ(b.get(), fd);
    }
    // fcntl fails on a closed number, which shows the close without reading from it. Nothing may
    // open a file between the block and this line, as the number could then be in use again.
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
    fd_owner c(::open("/dev/null", O_RDONLY));
    // After release the owner no longer closes the descriptor, so the test has to do it by hand.
    int kept = c.release();
    EXPECT_GE(fcntl(kept, F_GETFD), 0);
    ::close(kept);
}

TEST(WriteAll, EveryByteThroughAPipeInPieces)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    // One MiB is more than a pipe holds by default, so a single write cannot place it all at once
    // and the child has to drain the pipe meanwhile.
    std::string big(1 << 20, 'x');
    pid_t child = fork();
    if (child == 0) {
        ::close(p[1]);
        // The child has just closed its own copy of the write end. With that still open,
        // read_whole would never see the end of the data, even after the parent closes its copy.
        std::string got;
        read_whole(p[0], got);
        // _exit skips the exit handlers and the stdio buffers copied from the parent; the exit
        // status is the child's only report.
        _exit(got == big ? 0 : 1);
    }
    ::close(p[0]);
    EXPECT_EQ(write_all(p[1], big), 1);
    ::close(p[1]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // A descriptor that cannot be written gives 0 where full success gives 1.
    EXPECT_EQ(write_all(-1, "x"), 0);
}

TEST(FileAppend, AddsAndCreatesWithItsMode)
{
    scratch s;
    std::string f = s.path("log");
    // The first call creates the file with the given mode; the second finds it and adds at the
    // end.
    EXPECT_EQ(file_append(f, "a\n", 0600), 1);
    EXPECT_EQ(file_append(f, "b\n", 0600), 1);
    EXPECT_EQ(slurp(f), "a\nb\n");
    struct stat st;
    ASSERT_EQ(stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    fs::create_symlink(f, s.dir / "link");
    // With O_NOFOLLOW the open fails on a link, so the call returns 0 and the file behind the link
    // keeps its two lines.
    EXPECT_EQ(file_append(s.path("link"), "c", 0600, O_NOFOLLOW), 0);
    EXPECT_EQ(slurp(f), "a\nb\n");
}

TEST(FileReplace, NewContentWholeAndNoTemporaryLeft)
{
    // flushed to disk, and a file the next request can do without
    for (bool flush : {true, false}) {
        scratch s;
        std::string f = s.path("user.dat");
        std::ofstream(f) << "old";
        replace_spec spec;
        spec.flush = flush;
        EXPECT_EQ(file_replace(f, "new content", spec), REPLACE_DONE);
        EXPECT_EQ(slurp(f), "new content");
        // The only name left is the target, so the temporary file was renamed and not copied.
        EXPECT_EQ(entries(s.dir), std::vector<std::string>{"user.dat"});
        struct stat st;
        ASSERT_EQ(stat(f.c_str(), &st), 0);
        // The old file was made by an ofstream, which does not ask for this mode; 0600 comes with
        // the new file that took its place.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

// A pair of files killed at each step of its replace: once recovered, both
// are old or both are new, never one of each, and nothing staged is left.
int pair_kill_at = 0;
// Passed to file_pair_replace, which calls it with the number of each step. _exit runs no
// destructors and no cleanup, so the files stay just as a kill would leave them.
void pair_kill_here(int step)
{
    if (step == pair_kill_at) _exit(9);
}

TEST(FilePairReplace, KilledAtEachStepTheTwoStillAgree)
{
    // Round 0 lets the replace run to its end; rounds 1 to 5 stop it at that step.
    for (int kill = 0; kill <= 5; kill++) {
        scratch s;
        std::string a = s.path("spell.dat"), b = s.path("spell.msg"), mark = s.path("spell.pair");
        std::ofstream(a) << "dat 1";
        std::ofstream(b) << "msg 1";
        pid_t k = fork();
        if (k == 0) {
            // Set in the child only, so the parent's copy stays 0 and each round starts clean.
            pair_kill_at = kill;
            _exit(file_pair_replace(mark, a, "dat 2", b, "msg 2", pair_kill_here) ? 0 : 1);
        }
        int st = 0;
        waitpid(k, &st, 0);
        // Recovery runs after waitpid, when the child can no longer touch the files. It also runs
        // after a replace that finished, and must leave that result alone.
        file_pair_recover(mark, a, b);
        std::string da = slurp(a), db = slurp(b);
        EXPECT_EQ(da.back(), db.back()) << "kill at " << kill << ": " << da << " / " << db;
        // The last character is the version digit. A kill at step 1 or 2 ends with both files old;
        // from step 3 on the replace counts as made and recovery completes it, so both end in 2.
        EXPECT_EQ(da.back(), kill == 0 || kill >= 3 ? '2' : '1') << kill;
        std::vector<std::string> names = entries(s.dir);
        std::sort(names.begin(), names.end());
        // Neither the mark file nor a staged copy may remain, whichever way recovery went.
        EXPECT_EQ(names, (std::vector<std::string>{"spell.dat", "spell.msg"})) << kill;
    }
}

TEST(FileReplace, AFailedRenameKeepsTheOldFile)
{
    scratch s;
    // A directory in the target's place cannot be renamed over.
    fs::create_directory(s.dir / "target");
    std::ofstream(s.dir / "target/inside") << "kept";
    replace_spec spec;
    // Few tries and a wait of one millisecond keep the sure failure short.
    spec.rename_tries = 3;
    spec.retry_ms = 1;
    EXPECT_EQ(file_replace(s.path("target"), "x", spec), REPLACE_RENAME_FAILED);
    EXPECT_EQ(slurp(s.path("target/inside")), "kept");
    // The temporary file is removed after a failed rename, so the directory is the only entry.
    EXPECT_EQ(entries(s.dir), std::vector<std::string>{"target"});
    // With no directory to hold it, the temporary file cannot be created, which has a result code
    // of its own.
    EXPECT_EQ(file_replace(s.path("none/f"), "x", replace_spec{}), REPLACE_NO_TEMP);
}

TEST(FileReplace, ALinkInPlaceIsReplacedNotFollowed)
{
    scratch s;
    std::ofstream(s.dir / "elsewhere") << "theirs";
    fs::create_symlink(s.dir / "elsewhere", s.dir / "dump.env");
    // The name of the temporary file is a link too. Writing through either link would change
    // "elsewhere", so its unchanged text covers both.
    fs::create_symlink(s.dir / "elsewhere", s.dir / "mine.tmp");
    replace_spec spec;
    spec.tmp = s.path("mine.tmp");
    EXPECT_EQ(file_replace(s.path("dump.env"), "ours", spec), REPLACE_DONE);
    EXPECT_EQ(slurp(s.path("elsewhere")), "theirs");
    EXPECT_FALSE(fs::is_symlink(s.dir / "dump.env"));
    EXPECT_EQ(slurp(s.path("dump.env")), "ours");
}

TEST(FileReplace, WithoutRenameTheTemporaryFileIsTheRecord)
{
    scratch s;
    std::ofstream(s.dir / "user.dat") << "old";
    replace_spec spec;
    spec.tmp = s.path("user_1.dat");
    // Without the rename the target is never touched, and the temporary file stays behind as the
    // result, so its name has to be chosen by the caller.
    spec.rename = false;
    EXPECT_EQ(file_replace(s.path("user.dat"), "new", spec), REPLACE_DONE);
    EXPECT_EQ(slurp(s.path("user.dat")), "old");
    EXPECT_EQ(slurp(s.path("user_1.dat")), "new");
}

// batch_of - replace jobs for the named files of a scratch directory
std::vector<replace_job> batch_of(const scratch& s, const std::vector<const char*>& names)
{
    // Each job starts with a default spec, which a test can then change for one file alone.
    std::vector<replace_job> jobs(names.size());
    for (size_t i = 0; i < names.size(); i++) jobs[i].path = s.path(names[i]);
    return jobs;
}

TEST(ReplaceBatch, AFailedRenameKeepsThatOldFileAndTheOthersAreReplaced)
{
    scratch s;
    std::ofstream(s.dir / "a") << "old a";
    fs::create_directory(s.dir / "b");  // a directory cannot be renamed over
    std::ofstream(s.dir / "b/inside") << "kept";
    std::ofstream(s.dir / "c") << "old c";
    std::vector<replace_job> jobs = batch_of(s, {"a", "b", "c"});
    // Only the job that must fail gets the short retry; the other two keep their defaults.
    jobs[1].spec.rename_tries = 2;
    jobs[1].spec.retry_ms = 1;
    for (replace_job& j : jobs) EXPECT_EQ(replace_stage(j, "new"), REPLACE_DONE);
    // Staged only: every target still holds its old content.
    EXPECT_EQ(slurp(s.path("a")), "old a");
    // The failing job sits in the middle, so the new content of "c" shows that the commit goes on
    // after a failure.
    replace_commit(jobs);
    EXPECT_EQ(jobs[0].result, REPLACE_DONE);
    EXPECT_EQ(jobs[1].result, REPLACE_RENAME_FAILED);
    // The system error is kept in the job along with the result code.
    EXPECT_NE(jobs[1].err, 0);
    EXPECT_EQ(jobs[2].result, REPLACE_DONE);
    EXPECT_EQ(slurp(s.path("a")), "new");
    EXPECT_EQ(slurp(s.path("b/inside")), "kept");
    EXPECT_EQ(slurp(s.path("c")), "new");
    std::vector<std::string> names = entries(s.dir);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(ReplaceBatch, AFailedWriteKeepsThatOldFileAndLeavesNoTemporary)
{
    scratch s;
    std::ofstream(s.dir / "big") << "old big";
    std::ofstream(s.dir / "small") << "old small";
    // The size limit holds for the whole process, and a lowered hard limit cannot normally be
    // raised again, so it is set in a child.
    pid_t child = fork();
    if (child == 0) {
        // Files may grow to 8 bytes only: the long record cannot be written.
        signal(SIGXFSZ, SIG_IGN);
        // The first text has 26 bytes and goes past the limit, while "new" has 3 and fits. With
        // the signal ignored, the write fails with EFBIG instead of ending the process.
        struct rlimit lim = {8, 8};
        setrlimit(RLIMIT_FSIZE, &lim);
        std::vector<replace_job> jobs = batch_of(s, {"big", "small"});
        int staged = replace_stage(jobs[0], "far too long for the limit");
        replace_stage(jobs[1], "new");
        // The commit runs over both jobs, yet the failed one keeps its write error and its old
        // file.
        replace_commit(jobs);
        _exit(staged == REPLACE_WRITE_FAILED && jobs[0].result == REPLACE_WRITE_FAILED &&
                      jobs[0].err == EFBIG && jobs[1].result == REPLACE_DONE
                  ? 0
                  : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(slurp(s.path("big")), "old big");
    EXPECT_EQ(slurp(s.path("small")), "new");
    // Two entries mean that the half-written temporary file is gone.
    EXPECT_EQ(entries(s.dir).size(), 2u);
}

// At most one carriage return is dropped, and only right before the newline or the end of the
// text. So "a\r\r\n" gives "a\r", "a\rb" stays whole and "last\r" gives "last". A final newline
// does not start another line: "\n\n" is two empty lines, not three.
TEST(LineReaders, OneCarriageReturnRule)
{
    struct {
        const char* text;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"a\nb\n", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\r\r\n", {"a\r"}},
        {"a\rb\n", {"a\rb"}},
        {"last\r", {"last"}},
        {"\n\n", {"", ""}},
        {"no end", {"no end"}},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        std::vector<std::string> from_memory, from_file;
        std::string_view line;
        // next_line moves pos past each line and returns false at the end, so the loop needs no
        // step of its own.
        for (size_t pos = 0; next_line(text, pos, line);) from_memory.emplace_back(line);
        FILE* f = fmemopen(text.data(), text.size(), "r");
        // fmemopen may refuse a buffer of size zero, so the empty case reads from the null device
        // instead.
        if (text.empty()) f = std::fopen("/dev/null", "r");
        ASSERT_NE(f, nullptr);
        file_owner owner(f);
        for (std::string l; read_line(f, l);) from_file.push_back(l);
        EXPECT_EQ(from_memory, c.lines) << text;
        EXPECT_EQ(from_file, c.lines) << text;
    }
}

TEST(LineReaders, ALongLineArrivesWhole)
{
    std::string text(5 << 20, 'y');
    // The first line is 5 MiB long and the second has no newline, so had_end must change from true
    // to false.
    text += "\nz";
    FILE* f = fmemopen(text.data(), text.size(), "r");
    file_owner owner(f);
    std::string line;
    bool had_end = false;
    ASSERT_TRUE(read_line(f, line, &had_end));
    EXPECT_EQ(line.size(), (size_t)5 << 20);
    EXPECT_TRUE(had_end);
    // The same string is used again, so the long first line must be replaced, not added to.
    ASSERT_TRUE(read_line(f, line, &had_end));
    EXPECT_EQ(line, "z");
    EXPECT_FALSE(had_end);
}

TEST(DirRemoveTree, RemovesTheTreeButNotWhatALinkPointsTo)
{
    scratch s;
    fs::create_directories(s.dir / "tree/a/b");
    std::ofstream(s.dir / "tree/a/b/f") << "x";
    std::ofstream(s.dir / "tree/g") << "y";
    fs::create_directory(s.dir / "outside");
    std::ofstream(s.dir / "outside/keep") << "z";
    fs::create_directory_symlink(s.dir / "outside", s.dir / "tree/link");
    // The link inside the tree goes, but the directory it points to keeps its file.
    EXPECT_EQ(dir_remove_tree((s.dir / "tree").string()), 1);
    EXPECT_FALSE(fs::exists(s.dir / "tree"));
    EXPECT_TRUE(fs::exists(s.dir / "outside/keep"));
    // A path that does not exist gives 0, not success.
    EXPECT_EQ(dir_remove_tree((s.dir / "none").string()), 0);
}

TEST(DirRemoveTree, HiddenAndDeepEntriesGoALinkGivenGoesItself)
{
    scratch s;
    // Names that start with a dot and several nested levels must go as well; one entry left over
    // would keep the directories above it from being removed.
    fs::create_directories(s.dir / "tree/.hidden/a/b/c/d");
    std::ofstream(s.dir / "tree/.hidden/a/b/c/d/.f") << "x";
    std::ofstream(s.dir / "tree/.dot") << "y";
    EXPECT_EQ(dir_remove_tree((s.dir / "tree").string()), 1);
    EXPECT_FALSE(fs::exists(s.dir / "tree"));
    fs::create_directory(s.dir / "outside");
    std::ofstream(s.dir / "outside/keep") << "z";
    fs::create_directory_symlink(s.dir / "outside", s.dir / "user");
    // When the path given is itself a link, the link alone is removed and the call still returns
    // 1.
    EXPECT_EQ(dir_remove_tree((s.dir / "user").string()), 1);
    EXPECT_FALSE(fs::is_symlink(s.dir / "user"));
    EXPECT_EQ(slurp(s.path("outside/keep")), "z");
}

}  // namespace
